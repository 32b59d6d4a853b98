// The settings of the desktop service, read from "Hallomir.ini" beside the program or the file HALLOMIR_INI names.
#pragma once

#include "RIZozeviVovov/UtilityRecords.h"

#include <string>
#include <vector>

struct Tavro_HallomirSettings {
  std::string productExecutable;            // launched at every socket opening
  std::string helperExecutable;             // launched when the product cannot be; empty: none
  std::vector<std::string> allowedOrigins;  // web origins that may open a socket; empty: none
  std::string logFolder;          // where the log goes and the only folder feedback attaches from; empty: stderr
  Tavro_CommProductInfo product;  // this product's catalogue texts; empty texts are not given
  std::string iTunesPageUrl;
  std::string iTunesDownloadUrl;
  std::string error;  // why the file could not be read; the other fields then hold the defaults
};

namespace zu {

// HALLOMIR_INI when set, else "Hallomir.ini" in the folder of the running program.
std::string HallomirSettingsPath();

// Reads the file; a missing file gives the defaults. Relative paths count from the file's folder; the product
// program defaults to "Orlinde.app/Contents/MacOS/Orlinde" beside the application bundle `appPath`.
Tavro_HallomirSettings LoadHallomirSettings(const std::string& path, const std::string& appPath);

}  // namespace zu
