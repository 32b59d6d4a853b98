// Scripted contact reads and writes for the contacts tests: contact records and the phone of the contacts class.
#pragma once

#include <string>
#include <vector>

#include "SyncScript.h"

namespace contact_test {

using sync_test::Data;
using sync_test::Date;
using sync_test::Dict;
using sync_test::IsNewKey;
using sync_test::Items;
using sync_test::ItemsOf;
using sync_test::SentNames;
using sync_test::Texts;

// A record dictionary of the entity ("com.apple.contacts." + short name) with the keys.
CVariant Record(const std::string& entity, Dict keys);
// An item record owned by the contacts.
CVariant Item(const std::string& entity, std::vector<std::string> owners, Dict keys);
// ["SDMessageProcessChanges", "com.apple.Contacts", records, more, {}]
CVariant Batch(const Dict& records, bool more = true);
CVariant ReadyMarker(const char* text = "SDMessageDeviceReadyToReceiveChanges");
void QueueStart(FakeServiceConnection& fake);
void QueueRead(FakeServiceConnection& fake, const std::vector<Dict>& batches);
// A data_sync domain keeping contacts in iCloud.
CVariant ICloudContacts();

// The write phone of the contacts class.
struct WritePhone : sync_test::WritePhone {
  WritePhone() : sync_test::WritePhone("com.apple.Contacts") {}
};

}  // namespace contact_test
