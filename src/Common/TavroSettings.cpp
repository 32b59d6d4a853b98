// Reading the host's settings file.
#include "TavroSettings.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "filesystem/path_utility.h"

// Parses the file afresh on every call, so an edit shows at the next read, and looks the key up in
// the parsed tree.
std::string ReadTavroSetting(const std::string& workDir, const char* key) {
  boost::property_tree::ptree settings;
  try {
    boost::property_tree::ini_parser::read_ini(zu::filesystem::path_utility::combine(workDir.c_str(), "Tavro.ini", "/"),
                                               settings);
  } catch (const boost::property_tree::ptree_error&) {
    return std::string();
  }
  // The dot separates tree levels, so a key containing a dot would be sought one level deeper.
  return settings.get<std::string>(std::string("Tavro.") + key, std::string()).substr(0, kMaxTavroSetting);
}
