// The photo library on the iOS 7 schema: its own album join table and a file-number scan over file names.
// External synchronization required.
#pragma once

#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

class CSqlitePhotoDB_7X : public CSqlitePhotoDB_6X {
 public:
  CSqlitePhotoDB_7X(CIOSDevice* device, int version) : CSqlitePhotoDB_6X(device, version) {}

  bool LoadAlbums() override;
  // Also finds the highest file number of any folder.
  bool LoadIDs() override;
};
