// Process-wide table of the MobileDevice, AirTrafficHost and CoreFoundation entries the library
// calls, with the installed iTunes version and the device model and screen tables.
#pragma once

#include "AirTrafficHost/AirTrafficHost.h"
#include "CoreFoundation/CoreFoundation.h"
#include "Kelvoro/MobileExportEntries.h"
#include "MobileDevice/MobileDevice.h"

#include <map>
#include <type_traits>
#include <string>

class CMobileExportFun {
 public:
  static CMobileExportFun* get_instance();

  CMobileExportFun();
  ~CMobileExportFun();
  CMobileExportFun(const CMobileExportFun&) = delete;
  CMobileExportFun& operator=(const CMobileExportFun&) = delete;

  // Fills every entry and reads the iTunes version; always true.
  bool Init();

#define TAVRO_ENTRY_FN(name) decltype(&::name) name = nullptr;
#define TAVRO_ENTRY_VALUE(name) std::remove_const<decltype(::name)>::type name = nullptr;
#define TAVRO_ENTRY_ADDRESS(name) decltype(&::name) name = nullptr;
  TAVRO_MOBILE_EXPORT_ENTRIES(TAVRO_ENTRY_FN, TAVRO_ENTRY_VALUE, TAVRO_ENTRY_ADDRESS)
#undef TAVRO_ENTRY_FN
#undef TAVRO_ENTRY_VALUE
#undef TAVRO_ENTRY_ADDRESS

  std::string m_striTunesVersion;
  std::map<std::string, std::string> m_mapDeviceName;  // ProductType -> marketing name
  std::map<std::string, std::string> m_mapResolution;  // ProductType -> "WIDTHxHEIGHT"

 private:
  void InterFillDeviceTables();
};
