// Scripted contact records and sessions for the contacts tests.
#include "ContactScript.h"

namespace contact_test {

namespace {
// The data class of the sync messages has a capital C, while the entity names start with
// "com.apple.contacts." in lower case.
const char kContacts[] = "com.apple.Contacts";
}  // namespace

CVariant Record(const std::string& entity, Dict keys) {
  keys["com.apple.syncservices.RecordEntityName"] = CVariant("com.apple.contacts." + entity);
  return CVariant(keys);
}

CVariant Item(const std::string& entity, std::vector<std::string> owners, Dict keys) {
  // Starting from an empty list keeps "contact" a list even for an item without owners. Owners go
  // in as given, repeats and unknown ids included, and replace a "contact" already in keys.
  CVariant list(Items{});
  for (const std::string& owner : owners)
    list.Add(CVariant(owner));
  keys["contact"] = list;
  return Record(entity, keys);
}

CVariant Batch(const Dict& records, bool more) { return sync_test::Batch(kContacts, records, more); }

CVariant ReadyMarker(const char* text) { return sync_test::ReadyMarker(kContacts, text); }

void QueueStart(FakeServiceConnection& fake) { sync_test::QueueStart(fake, kContacts); }

void QueueRead(FakeServiceConnection& fake, const std::vector<Dict>& batches) {
  sync_test::QueueRead(fake, kContacts, batches);
}

CVariant ICloudContacts() { return sync_test::ICloud("Contacts"); }

}  // namespace contact_test
