// Scripted contact reads for the contacts tests: records, batches and a whole read session of the phone.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "ScriptedPhone.h"
#include "Variant.h"

namespace contact_test {

using Items = std::vector<CVariant>;
using Dict = std::map<std::string, CVariant>;

const Items& ItemsOf(const CVariant& value);
CVariant Date(double seconds);
CVariant Data(const std::string& bytes);
// A record dictionary of the entity ("com.apple.contacts." + short name) with the keys.
CVariant Record(const std::string& entity, Dict keys);
// An item record owned by the contacts.
CVariant Item(const std::string& entity, std::vector<std::string> owners, Dict keys);
// ["SDMessageProcessChanges", class, records, more, {}]
CVariant Batch(const Dict& records, bool more = true);
CVariant ReadyMarker(const char* text = "SDMessageDeviceReadyToReceiveChanges");
// The phone's side of a good session start.
void QueueStart(FakeServiceConnection& fake);
// A start, one reply per batch and the ready marker.
void QueueRead(FakeServiceConnection& fake, const std::vector<Dict>& batches);
// The first element of every message sent.
std::vector<std::string> SentNames(const FakeServiceConnection& fake);
// A data_sync domain keeping contacts in iCloud.
CVariant ICloudContacts();

}  // namespace contact_test
