// The iOS library's module object: the host's working folder, its settings and the texts stripped from phone numbers.
// m_vecNumberStrip is read-only after load; m_strWorkDir is written once by the monitor's Init, before
// the library starts any thread, and read without a lock afterwards.
#pragma once

#include <string>
#include <vector>

#include "TavroSettings.h"

class CKelvoroModule {
 public:
  CKelvoroModule();

  // The value of a key of section "Tavro" in the work folder's Tavro.ini (at most kMaxSetting bytes), or "".
  static constexpr size_t kMaxSetting = kMaxTavroSetting;
  std::string GetSetting(const char* key) const;

  // Removed from a number, entry by entry in this order, before numbers are compared.
  std::vector<std::string> m_vecNumberStrip;
  std::string m_strWorkDir;
};

extern CKelvoroModule _AtlModuleIOS;
