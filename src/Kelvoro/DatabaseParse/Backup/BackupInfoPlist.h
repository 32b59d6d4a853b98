// A backup's "Info.Plist" read into a variant, and the rule that turns property-list values into text.
// External synchronization required: one object belongs to one thread at a time.
#pragma once

#include <string>

#include "Variant.h"

class CBackupInfoPlist {
 public:
  CBackupInfoPlist() = default;

  // Parses the file (XML or binary); true when its root is a dictionary.
  bool Load(const std::string& path);
  // A top-level text or date as text; false, value unchanged, for a missing key or another kind.
  // Only after Load returned true.
  bool GetVariantValue(const std::string& key, std::string& value);
  bool GetDeviceName(std::string& value) { return GetVariantValue("Device Name", value); }
  bool GetBackupDate(std::string& value) { return GetVariantValue("Last Backup Date", value); }
  bool GetProductType(std::string& value) { return GetVariantValue("Product Type", value); }
  bool GetUniqueIdentify(std::string& value) { return GetVariantValue("Unique Identifier", value); }
  bool GetOSVersion(std::string& value) { return GetVariantValue("Product Version", value); }

  CVariant m_result;
};

// As CBackupInfoPlist::GetVariantValue, with booleans (kinds 11 and 2, which the property-list reader makes of
// them) as "1"/"0" and integers of every width as decimal text too.
bool GetVariantValue2(CVariant& dict, const std::string& key, std::string& value);
