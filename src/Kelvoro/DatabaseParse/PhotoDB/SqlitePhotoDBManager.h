// Makes and releases photo libraries by the phone's iOS version. Safe for concurrent use (it keeps no state).
#pragma once

#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"

class CIOSDevice;

class CSqlitePhotoDBManager {
 public:
  static CSqlitePhotoDBManager* get_instance();

  // A new, not yet loaded library for the device's iOS version integer, owned by the caller: the iOS 8 one from
  // 800 on, the iOS 7 one from 700, the iOS 6 one from 600, null below.
  ISqlitePhotoDB* CreateInstance(CIOSDevice* device);
  // The same for a given version integer.
  ISqlitePhotoDB* CreateInstance(CIOSDevice* device, int version);
  // Deletes the library; null is ignored.
  void DestroyInstance(ISqlitePhotoDB* library);

 private:
  CSqlitePhotoDBManager() = default;
};
