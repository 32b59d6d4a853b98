// Scripted MobileSync phones for the module tests: batches, read sessions, and a phone that answers write sessions
// of a data class as they go.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ScriptedPhone.h"
#include "Variant.h"

namespace sync_test {

using Items = std::vector<CVariant>;
using Dict = std::map<std::string, CVariant>;

const Items& ItemsOf(const CVariant& value);
// The texts of an array.
std::vector<std::string> Texts(const CVariant& array);
CVariant Date(double seconds);
CVariant Data(const std::string& bytes);
// ["SDMessageProcessChanges", class, records, more, {}]
CVariant Batch(const std::string& dataClass, const Dict& records, bool more);
CVariant ReadyMarker(const std::string& dataClass, const char* text);
// The phone's side of a good session start.
void QueueStart(FakeServiceConnection& fake, const std::string& dataClass);
// A start, one reply per batch and the ready marker.
void QueueRead(FakeServiceConnection& fake, const std::string& dataClass, const std::vector<Dict>& batches);
// The first element of every message sent.
std::vector<std::string> SentNames(const FakeServiceConnection& fake);
// A data_sync domain keeping the named class in iCloud.
CVariant ICloud(const char* name);
// True for the form of a new record's key: 36 upper-case hexadecimal digits and hyphens, 8-4-4-4-12.
bool IsNewKey(const std::string& key);

// A phone answering write sessions of its data class as they go: starts, changes (each new key gets the next id
// "P1", "P2", ...) and finishes. `fault` may replace the answer to the n-th change message (from 1): true with
// the answer, or with an empty one for none at all; `refuseSession` refuses the n-th session start (from 1).
struct WritePhone {
  explicit WritePhone(std::string dataClass) : dataClass(std::move(dataClass)) {}
  std::string dataClass;
  int changes = 0;
  int sessions = 0;
  int next = 1;
  bool refuse = false;
  bool dropAfterStart = false;  // every send after the first session's start fails
  std::function<bool(int n, const CVariant& message, CVariant& answer)> fault;
  std::function<bool(int n)> refuseSession;
  // Installs the phone's answers on the fake connection (after any read queued before).
  void Install(FakeServiceConnection& fake);
  // The change messages sent, and the element of each that holds the records (empty when none).
  static std::vector<CVariant> Changes(const FakeServiceConnection& fake);
  static const Dict& Records(const CVariant& changes);
};

}  // namespace sync_test
