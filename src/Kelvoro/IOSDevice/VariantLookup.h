// Typed look-ups in property lists converted to CVariant (an entry counts only with the kind asked for), and dates.
#pragma once

#include <map>
#include <string>

#include "Variant.h"

namespace zu {

// The 32-bit value of an integer of any kind; false for any other kind.
inline bool VariantInteger(const CVariant& item, int* out) {
  switch (item.m_vType) {
    case VariantType_UInt8:
    case VariantType_Int16:
    case VariantType_Int32:
    case VariantType_Int64:
      *out = static_cast<int>(item.ToInt());
      return true;
    default:
      return false;
  }
}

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

// Copies an integer entry of any width (16, 32 or 64 bits) into the target; anything else leaves it as it was.
inline bool VariantWideInteger(const CVariant& dict, const std::string& key, int64_t& target) {
  for (int kind : {VariantType_Int64, VariantType_Int32, VariantType_Int16}) {
    if (const CVariant* entry = VariantEntry(dict, key, kind)) {
      target = entry->ToInt();
      return true;
    }
  }
  return false;
}

// A boolean entry (either kind) or an integer one: true when non-zero; false when missing or of another kind.
inline bool VariantFlag(const CVariant& dict, const std::string& key) {
  int64_t value = 0;
  for (int kind : {VariantType_UInt8, VariantType_Bool}) {
    if (const CVariant* entry = VariantEntry(dict, key, kind))
      return kind == VariantType_Bool ? entry->Get<bool>() : entry->Get<unsigned char>() != 0;
  }
  return VariantWideInteger(dict, key, value) && value != 0;
}

// A date value (kind 15) of seconds since 2001-01-01 00:00:00 UTC.
inline CVariant VariantDate(double seconds) {
  CVariant date(seconds);
  date.m_vType = VariantType_Date;
  return date;
}

}  // namespace zu
