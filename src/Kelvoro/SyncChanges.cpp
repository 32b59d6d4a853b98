// One process-changes exchange and what the phone's acceptance applies.
#include "Kelvoro/SyncChanges.h"

#include <strings.h>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"

namespace {

// Exchange reads element 2 of the answer without a further check, relying on this size.
constexpr size_t kAnswerElements = 3;

// True for an array of three elements that does not cancel the session.
bool Accepted(const CVariant& answer) {
  const auto* items = answer.m_vType == VariantType_Array ? answer.GetP<std::vector<CVariant>>() : nullptr;
  if (!items || items->size() != kAnswerElements)
    return false;
  const CVariant& name = items->front();
  // The comparison ignores case, and a first element that is not text counts as accepted.
  return name.m_vType != VariantType_String || strcasecmp(name.Get().c_str(), "SDMessageCancelSession") != 0;
}

}  // namespace

CSyncChanges::CSyncChanges(const char* dataClass, int badAnswer) : m_strDataClass(dataClass), m_nBadAnswer(badAnswer) {}

void CSyncChanges::Put(const std::string& key, const CVariant& record) { m_records.Add(key, record); }

void CSyncChanges::Delete(const std::string& id) { m_records.Add(id, CVariant(id)); }

// Only registers; `assign` runs inside Exchange. A key once marked required stays so, even if a
// later call for it passes false.
void CSyncChanges::Remap(const std::string& key, std::function<void(const std::string&)> assign, bool required) {
  m_mapRemaps[key] = std::move(assign);
  if (required)
    m_setRequired.insert(key);
}

void CSyncChanges::OnAccepted(std::function<void()> change) { m_vecAccepted.push_back(std::move(change)); }

// Keeps the records and callbacks afterwards, so a second call sends the same batch and applies
// the same changes again.
int CSyncChanges::Exchange(long long connection, const char* entity) {
  CVariant message;
  CIOSDevice::CreateMessage({entity}, m_strDataClass, m_records, message);
  if (!CIOSDevice::AMDSendMessage(connection, message))
    return ios_result::kSendFailed;
  CVariant answer;
  if (!CIOSDevice::AMDRecvMessage(connection, answer))
    return ios_result::kReceiveFailed;
  if (!Accepted(answer))
    return m_nBadAnswer;
  // Runs before the ids are examined, so these changes stay applied even when the result becomes
  // 9.
  for (const auto& change : m_vecAccepted)
    change();
  // The third element maps the keys sent to the phone's ids; anything else gives none.
  const CVariant& ids = (*answer.GetP<std::vector<CVariant>>())[2];
  int result = 0;
  // Goes through the keys in sorted order and does not stop at a missing one. With "a" and "b"
  // required and only "b" answered, the assignment of "b" still runs and the result is 9.
  for (const auto& remap : m_mapRemaps) {
    const CVariant* id = zu::VariantEntry(ids, remap.first, VariantType_String);
    if (id && !id->Get().empty())
      remap.second(id->Get());
    else if (m_setRequired.count(remap.first))
      result = ios_result::kBadReply;
  }
  return result;
}
