// When the bundle's blank iTunes database may replace what a phone holds.
#include "Kelvoro/IOSDevice/MediaDbRule.h"

#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "MobileDevice/MobileDevice.h"
#include "filesystem/bundle_utility.h"

namespace zu {

bool NeedsBlankMediaDb(int infoResult, long long size) {
  // With infoResult 0, a size of 0 gives true but the -1 of a missing size gives false.
  return infoResult == kAMDNotFoundError || (infoResult == 0 && size == 0);
}

bool BlankMediaDbUsable(const std::string& path, std::string& why) {
  const std::string name = path.empty() ? std::string("the bundle's file") : path;
  if (!zu::filesystem::bundle_utility::IsTrustedBundleFile(path, why)) {
    // why still holds the reason the bundle check wrote, so it is read here before being
    // overwritten with the full sentence.
    why = name + " is " + why;
    return false;
  }
  // A throwaway database with no device: only whether Read accepts the bytes counts.
  CITunesCDB blank(nullptr);
  CBinaryReader reader;
  reader.LoadFile(path);
  if (!blank.Read(reader)) {
    why = name + " is not a database the iTunes database reader accepts";
    return false;
  }
  return true;
}

}  // namespace zu
