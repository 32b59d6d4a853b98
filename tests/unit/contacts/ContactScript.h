// Scripted contact reads for the contacts tests: records, batches and a whole read session of the phone.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedPhone.h"
#include "Variant.h"

namespace contact_test {

using Items = std::vector<CVariant>;
using Dict = std::map<std::string, CVariant>;

const Items& ItemsOf(const CVariant& value);
// The texts of an array.
std::vector<std::string> Texts(const CVariant& array);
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
// True for the form of a new record's key: 36 upper-case hexadecimal digits and hyphens, 8-4-4-4-12.
bool IsNewKey(const std::string& key);

// A phone answering write sessions as they go: starts, changes (each new key gets the next id "P1", "P2",
// ...) and finishes. `fault` may replace the answer to the n-th change message (from 1): true with the answer,
// or with an empty one for none at all.
struct WritePhone {
  int changes = 0;
  int next = 1;
  bool refuse = false;
  bool dropAfterStart = false;  // every send after the first session's start fails
  std::function<bool(int n, const CVariant& message, CVariant& answer)> fault;
  // Installs the phone's answers on the fake connection (after any read queued before).
  void Install(FakeServiceConnection& fake);
  // The change messages sent, and the element of each that holds the records (empty when none).
  static std::vector<CVariant> Changes(const FakeServiceConnection& fake);
  static const Dict& Records(const CVariant& changes);
};

}  // namespace contact_test
