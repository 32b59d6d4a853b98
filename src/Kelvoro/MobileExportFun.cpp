// Entry-point table: construction, filling from the linked layers and the iTunes version.
#include "Kelvoro/MobileExportFun.h"

#include "Kelvoro/CoreFoundation.h"
#include "Variant.h"

namespace {
const char kiTunesVersionPlist[] = "/Applications/iTunes.app/Contents/version.plist";
}

CMobileExportFun* CMobileExportFun::get_instance() {
  // Built on the first call. The constructor fills only the device tables; the entry pointers stay
  // null until Init has run.
  static CMobileExportFun instance;
  return &instance;
}

CMobileExportFun::CMobileExportFun() { InterFillDeviceTables(); }

CMobileExportFun::~CMobileExportFun() = default;

bool CMobileExportFun::Init() {
// Functions and address entries store where the symbol lives, while value entries copy what it
// holds at the time of this call.
#define TAVRO_ENTRY_FN(name) name = &::name;
#define TAVRO_ENTRY_VALUE(name) name = ::name;
#define TAVRO_ENTRY_ADDRESS(name) name = &::name;
  TAVRO_MOBILE_EXPORT_ENTRIES(TAVRO_ENTRY_FN, TAVRO_ENTRY_VALUE, TAVRO_ENTRY_ADDRESS)
#undef TAVRO_ENTRY_FN
#undef TAVRO_ENTRY_VALUE
#undef TAVRO_ENTRY_ADDRESS

  CVariant version;
  CCoreFoundation::ManagedPropertyListFromXMLData(std::string(kiTunesVersionPlist), &version);
  // When the plist yields no dictionary or lacks the key, m_striTunesVersion stays as it was and
  // Init still succeeds.
  if (version.m_vType == VariantType_Dict) {
    auto* dict = version.GetP<std::map<std::string, CVariant>>();
    auto it = dict->find("CFBundleVersion");
    if (it != dict->end())
      m_striTunesVersion = it->second.ToString();
  }
  return true;
}
