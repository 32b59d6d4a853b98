// Photo libraries by iOS version.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDBManager.h"

#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_8X.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

constexpr int kIOS6 = 600;
constexpr int kIOS7 = 700;
constexpr int kIOS8 = 800;

}  // namespace

CSqlitePhotoDBManager* CSqlitePhotoDBManager::get_instance() {
  static CSqlitePhotoDBManager instance;
  return &instance;
}

ISqlitePhotoDB* CSqlitePhotoDBManager::CreateInstance(CIOSDevice* device) {
  // A null device counts as version 0, which lies below 600 and so yields null.
  return CreateInstance(device, device ? device->OSVersion() : 0);
}

ISqlitePhotoDB* CSqlitePhotoDBManager::CreateInstance(CIOSDevice* device, int version) {
  // Tested from the newest schema down, since each test has only a lower bound: 712 fails 800,
  // passes 700 and gets the iOS 7 library.
  if (version >= kIOS8)
    return new CSqlitePhotoDB_8X(device, version);
  if (version >= kIOS7)
    return new CSqlitePhotoDB_7X(device, version);
  return version >= kIOS6 ? new CSqlitePhotoDB_6X(device, version) : nullptr;
}

// The interface's virtual destructor lets this delete run the concrete library's own, which closes
// its database copy.
void CSqlitePhotoDBManager::DestroyInstance(ISqlitePhotoDB* library) { delete library; }
