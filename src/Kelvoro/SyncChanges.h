// One MobileSync process-changes batch of a data class: the records by key, the records whose ids the phone's
// answer sets, and the changes that apply only once the phone accepted the batch.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Variant.h"

class CSyncChanges {
 public:
  // The batch's data class, and the code of an answer of another shape than three elements (or a cancellation).
  CSyncChanges(const char* dataClass, int badAnswer);

  // A record under its key; a key already in the batch keeps its first record.
  void Put(const std::string& key, const CVariant& record);
  // A deletion: the id under itself.
  void Delete(const std::string& id);
  // The id the phone's answer gives the key goes to `assign` (a later call for the key replaces an earlier
  // one). With `required`, a key the answer gives no id (none, not text, or empty) makes the exchange 9.
  void Remap(const std::string& key, std::function<void(const std::string&)> assign, bool required);
  // A change made once the phone accepted the batch, before the ids are given out.
  void OnAccepted(std::function<void()> change);
  bool Empty() const { return m_records.m_vType == VariantType_Empty; }

  // Sends the batch of the entity (without records when empty) and takes one answer; when it is an array of
  // three elements that is no cancellation, applies the changes and the ids. 0; 3001 not sent; 3002 not
  // answered; the bad-answer code for another answer; 9 a required id missing (the rest applied).
  int Exchange(long long connection, const char* entity);

 private:
  std::string m_strDataClass;
  int m_nBadAnswer;
  CVariant m_records;
  std::map<std::string, std::function<void(const std::string&)>> m_mapRemaps;
  std::set<std::string> m_setRequired;
  std::vector<std::function<void()>> m_vecAccepted;
};
