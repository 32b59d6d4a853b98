// Reads the desktop service's settings file.
#include "Settings/HallomirSettings.h"

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace zu {

namespace fs = std::filesystem;

namespace {

// Finds and reads the service's INI file into one settings structure. HallomirSettingsPath picks
// the file, and LoadHallomirSettings fills in the default product path first, then whatever the
// file gives. Relative paths are resolved against the file's own folder, and missing keys read as
// empty text.
std::string InterPath(const boost::property_tree::ptree& tree, const char* key, const fs::path& base) {
  const std::string value = tree.get<std::string>(key, "");
  // With base /etc/app, "../log" gives /etc/log, while an absolute value replaces the base. An
  // empty value stays empty, or it would turn into the base folder itself.
  return value.empty() ? value : (base / value).lexically_normal().string();
}

std::vector<std::string> InterWords(const std::string& text) {
  std::string spaced = text;
  // Commas count as spaces, so "a, b,,c" gives a, b and c without empty words.
  for (char& c : spaced)
    if (c == ',')
      c = ' ';
  std::istringstream in(spaced);
  std::vector<std::string> words;
  for (std::string word; in >> word;)
    words.push_back(word);
  return words;
}

}  // namespace

std::string HallomirSettingsPath() {
  // A variable that is set but empty counts as not set.
  if (const char* path = std::getenv("HALLOMIR_INI"); path && *path)
    return path;
  std::error_code error;
  // If the link can't be read the path is empty, which leaves "Hallomir.ini" in the working
  // directory.
  return (fs::read_symlink("/proc/self/exe", error).parent_path() / "Hallomir.ini").string();
}

Tavro_HallomirSettings LoadHallomirSettings(const std::string& path, const std::string& appPath) {
  Tavro_HallomirSettings settings;
  // Set before the early returns, so it holds without a usable file too. An appPath of
  // /opt/Hallomir.app gives /opt/Orlinde.app/Contents/MacOS/Orlinde.
  settings.productExecutable =
      (fs::path(appPath).parent_path() / "Orlinde.app" / "Contents" / "MacOS" / "Orlinde").string();
  std::error_code error;
  // A missing file is no error: the defaults are returned with the error text untouched.
  if (!fs::exists(path, error))
    return settings;
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::ini_parser::read_ini(path, tree);
  } catch (const boost::property_tree::ini_parser_error& e) {
    settings.error = e.message() + " at line " + std::to_string(e.line());
    return settings;
  }
  const fs::path base = fs::absolute(path, error).parent_path();
  // An empty or missing key keeps the default set above.
  if (std::string product = InterPath(tree, "Launch.ProductExecutable", base); !product.empty())
    settings.productExecutable = product;
  settings.helperExecutable = InterPath(tree, "Launch.HelperExecutable", base);
  settings.allowedOrigins = InterWords(tree.get<std::string>("Service.AllowedOrigins", ""));
  settings.logFolder = InterPath(tree, "Log.Folder", base);
  Tavro_CommProductInfo& p = settings.product;
  // The number in the section name matches kProductId in LaunchInfo.h; the two must change
  // together.
  p.identify = tree.get<std::string>("Product169.Identify", "");
  p.localizedName = tree.get<std::string>("Product169.LocalizedName", "");
  p.urlHome = tree.get<std::string>("Product169.UrlHome", "");
  p.urlOrder = tree.get<std::string>("Product169.UrlOrder", "");
  p.urlSupport = tree.get<std::string>("Product169.UrlSupport", "");
  p.urlFAQ = tree.get<std::string>("Product169.UrlFAQ", "");
  p.urlForum = tree.get<std::string>("Product169.UrlForum", "");
  p.urlProduct = tree.get<std::string>("Product169.UrlProduct", "");
  settings.iTunesPageUrl = tree.get<std::string>("Urls.iTunesPageUrl", "");
  settings.iTunesDownloadUrl = tree.get<std::string>("Urls.iTunesDownloadUrl", "");
  return settings;
}

}  // namespace zu
