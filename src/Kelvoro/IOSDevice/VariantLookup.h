// Typed look-ups in property lists converted to CVariant: an entry counts only with the kind asked for.
#pragma once

#include <map>
#include <string>

#include "Variant.h"

namespace zu {

// The dictionary's entry under the key when the dictionary is one and the entry has the kind; else null.
inline const CVariant* VariantEntry(const CVariant& dict, const std::string& key, int kind) {
  const auto* entries = dict.m_vType == VariantType_Dict ? dict.GetP<std::map<std::string, CVariant>>() : nullptr;
  if (!entries)
    return nullptr;
  auto found = entries->find(key);
  return found != entries->end() && found->second.m_vType == kind ? &found->second : nullptr;
}

// Copies a text entry into the target; anything else leaves the target as it was.
inline void VariantText(const CVariant& dict, const std::string& key, std::string& target) {
  if (const CVariant* entry = VariantEntry(dict, key, VariantType_String))
    target = entry->Get();
}

// Copies a 64-bit integer entry into the target; anything else leaves the target as it was.
inline void VariantInt64(const CVariant& dict, const std::string& key, int64_t& target) {
  if (const CVariant* entry = VariantEntry(dict, key, VariantType_Int64))
    target = entry->ToInt();
}

}  // namespace zu
