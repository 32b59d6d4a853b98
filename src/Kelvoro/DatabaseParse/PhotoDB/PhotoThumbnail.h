// One thumbnail cache file ("ithmb") of a phone, with the format its name gives. External synchronization
// required (it lives in a photo library).
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "SqliteManager.h"

class CIOSDevice;

class CPhotoThumbnail {
 public:
  explicit CPhotoThumbnail(CIOSDevice* device) : CacheDevice(device) {}
  virtual ~CPhotoThumbnail() = default;

  // Would write the picture of thumbnail `index` of this cache file at the edge length to path; cache files
  // are not decoded, so it answers false and writes nothing.
  bool CreatePhotoThumbnail(int index, int edge, const std::string& path);

  std::string CachePath;                      // device path, as the folder listing gives it
  boost::shared_ptr<FormatInfo> CacheFormat;  // the table's row at the time of listing; never changed
  CIOSDevice* CacheDevice;                    // not owned
};
