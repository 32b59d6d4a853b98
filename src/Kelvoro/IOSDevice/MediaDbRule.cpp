// When the bundle's blank iTunes database may replace what a phone holds.
#include "Kelvoro/IOSDevice/MediaDbRule.h"

#include "MobileDevice/MobileDevice.h"

namespace zu {

bool NeedsBlankMediaDb(int infoResult, long long size) {
  return infoResult == kAMDNotFoundError || (infoResult == 0 && size == 0);
}

bool BlankMediaDbUsable(const std::string& path, std::string& why) {
  // The project has no iTunes database reader yet, so no file can be shown to be a real blank database.
  why = "no iTunes database reader has accepted " + (path.empty() ? std::string("the bundle's file") : path);
  return false;
}

}  // namespace zu
