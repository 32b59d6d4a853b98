// The iOS library's module object.
#include "Kelvoro/KelvoroModule.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "filesystem/path_utility.h"

CKelvoroModule _AtlModuleIOS;

CKelvoroModule::CKelvoroModule()
    : m_vecNumberStrip{"-", " ", "+86", "+886", "+1", "+33", "+349", "+39", "+34", "+351", "+81", "+31"} {}

std::string CKelvoroModule::GetSetting(const char* key) const {
  boost::property_tree::ptree settings;
  try {
    boost::property_tree::ini_parser::read_ini(
        zu::filesystem::path_utility::combine(m_strWorkDir.c_str(), "Tavro.ini", "/"), settings);
  } catch (const boost::property_tree::ptree_error&) {
    return std::string();
  }
  return settings.get<std::string>(std::string("Tavro.") + key, std::string()).substr(0, kMaxSetting);
}
