// Info.Plist reader and the text of property-list values.
#include "Kelvoro/DatabaseParse/Backup/BackupInfoPlist.h"

#include <map>

#include "Kelvoro/CoreFoundation.h"
#include "TavroAssert.h"
#include "TimeCovert.h"

namespace {

// The text of a top-level value; with wide set, booleans and integers of every width as well.
bool ValueText(const CVariant& dict, const std::string& key, std::string& value, bool wide) {
  const auto* members = dict.GetP<std::map<std::string, CVariant>>();
  // A root of another kind gives no members to search, so the check has to come before the
  // look-up.
  TAVRO_ASSERT(dict.m_vType == VariantType_Dict && members != nullptr);
  const auto it = members->find(key);
  if (it == members->end())
    return false;
  const CVariant& item = it->second;
  switch (item.m_vType) {
    case VariantType_String:
      value = item.Get();
      return true;
    case VariantType_Date:
      value = CTimeCovert::iTunesTimeSpanToString_2001(item.Get<double>(), 0);
      return true;
    case VariantType_Bool:
    case VariantType_UInt8:  // the property-list reader's booleans
      if (!wide)
        return false;
      // Nonzero values collapse to "1", so an 8-bit 5 gives "1" and not "5". Without this case
      // such values would reach the default branch and be printed as numbers.
      value = item.ToInt() != 0 ? "1" : "0";
      return true;
    default:
      // Reals, arrays and nested dictionaries end here with value untouched; with wide set, an
      // integer 42 becomes "42".
      if (!wide || !item.IsInteger())
        return false;
      value = std::to_string(item.ToInt());
      return true;
  }
}

}  // namespace

bool CBackupInfoPlist::Load(const std::string& path) {
  // Cleared first, so that a file that cannot be parsed does not pass the type test with the
  // previous file's dictionary.
  m_result.Clear();
  CCoreFoundation::ManagedPropertyListFromXMLData(path, &m_result);
  return m_result.m_vType == VariantType_Dict;
}

bool CBackupInfoPlist::GetVariantValue(const std::string& key, std::string& value) {
  return ValueText(m_result, key, value, false);
}

bool GetVariantValue2(CVariant& dict, const std::string& key, std::string& value) {
  return ValueText(dict, key, value, true);
}
