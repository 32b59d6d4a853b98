// The photo library on the schemas of iOS 8 and later: UUIDs as text, the asset attributes, the album join table
// by release and the virtual albums. External synchronization required.
#pragma once

#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_7X.h"

class CSqlitePhotoDB_8X : public CSqlitePhotoDB_7X {
 public:
  CSqlitePhotoDB_8X(CIOSDevice* device, int version) : CSqlitePhotoDB_7X(device, version) {}

  int GetPhotoLastFileNumber() override { return HighestFileNumber; }
  bool LoadItems() override;
  bool LoadAlbums() override;

 private:
  void InterAddVirtualAlbums();
};
