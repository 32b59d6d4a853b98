// Scripted contact reads for the contacts tests.
#include "ContactScript.h"

#include <cstring>

namespace contact_test {

const Items& ItemsOf(const CVariant& value) { return *value.GetP<Items>(); }

CVariant Date(double seconds) {
  CVariant date(seconds);
  date.m_vType = VariantType_Date;
  return date;
}

CVariant Data(const std::string& bytes) {
  CVariant data;
  data.SetBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
  return data;
}

CVariant Record(const std::string& entity, Dict keys) {
  keys["com.apple.syncservices.RecordEntityName"] = CVariant("com.apple.contacts." + entity);
  return CVariant(keys);
}

CVariant Item(const std::string& entity, std::vector<std::string> owners, Dict keys) {
  CVariant list(Items{});
  for (const std::string& owner : owners)
    list.Add(CVariant(owner));
  keys["contact"] = list;
  return Record(entity, keys);
}

CVariant Batch(const Dict& records, bool more) {
  return CVariant(Items{"SDMessageProcessChanges", "com.apple.Contacts", CVariant(records), more, CVariant(Dict{})});
}

CVariant ReadyMarker(const char* text) { return CVariant(Items{text, "com.apple.Contacts"}); }

void QueueStart(FakeServiceConnection& fake) {
  fake.QueueMessage(CVariant(Items{"DLMessageVersionExchange", 300, 100}), false);
  fake.QueueMessage(CVariant(Items{"DLMessageDeviceReady"}), false);
  fake.QueueMessage(
      CVariant(Items{"SDMessageSyncDataClassWithComputer", "com.apple.Contacts", "---", "a", "SDSyncTypeSlow", 106}),
      false);
}

void QueueRead(FakeServiceConnection& fake, const std::vector<Dict>& batches) {
  QueueStart(fake);
  for (size_t i = 0; i < batches.size(); ++i)
    fake.QueueMessage(Batch(batches[i], i + 1 < batches.size()), false);
  fake.QueueMessage(ReadyMarker(), false);
}

std::vector<std::string> SentNames(const FakeServiceConnection& fake) {
  std::vector<std::string> names;
  for (const CVariant& message : fake.SentMessages())
    names.push_back(ItemsOf(message)[0].Get());
  return names;
}

CVariant ICloudContacts() {
  CVariant contacts;
  contacts.Add("Sources", CVariant(Items{"iCloud"}));
  CVariant domain;
  domain.Add("Contacts", contacts);
  return domain;
}

}  // namespace contact_test
