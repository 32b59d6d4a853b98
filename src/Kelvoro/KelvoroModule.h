// The iOS library's module object: the host's working folder and the texts stripped from phone numbers.
// m_vecNumberStrip is read-only after load; m_strWorkDir is written once by the monitor's Init, before
// the library starts any thread, and read without a lock afterwards.
#pragma once

#include <string>
#include <vector>

class CKelvoroModule {
 public:
  CKelvoroModule();

  // Removed from a number, entry by entry in this order, before numbers are compared.
  std::vector<std::string> m_vecNumberStrip;
  std::string m_strWorkDir;
};

extern CKelvoroModule _AtlModuleIOS;
