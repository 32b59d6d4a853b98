// The photo library of one phone: the interface its three schema versions implement, and the loaded library.
// External synchronization required: every call, and every read of the records handed out, is made under the
// device's photo-library lock. Plain record pointers handed out stay valid until the next load.
#pragma once

#include <list>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/PhotoDB/PhotoRecords.h"

class ISqlitePhotoDB {
 public:
  typedef std::map<int, boost::shared_ptr<IOSPhotoItem>, MyCompare<int>> ItemMap;
  typedef std::map<int, boost::shared_ptr<IOSPhotoAlbumItem>> AlbumMap;
  typedef std::map<std::string, boost::shared_ptr<IOSPhotoItem>> UuidItemMap;

  virtual ~ISqlitePhotoDB() = default;

  // Loads the library from a fresh copy of the phone's database; false leaves it empty.
  virtual bool Parse() = 0;
  // Appends every album, lowest AlbumID first.
  virtual void GetPhotoAlbums(std::list<IOSPhotoAlbumItem*>& albums) = 0;
  // The first album of kind 1504, 1000 or 0, or -1.
  virtual int GetCameraPhotoAlbumID() = 0;
  // Parse after a pause of one second.
  virtual bool Reset() = 0;
  // The highest "IMG_" number on the phone, where the schema version tracks it.
  virtual int GetPhotoLastFileNumber() { return 0; }

  ItemMap Items;            // every loaded asset
  AlbumMap Albums;          // loaded, virtual and new albums
  UuidItemMap SyncedItems;  // loaded assets synced from a computer (saved type 256), by UUID text
  UuidItemMap RepairItems;  // assets whose file lies on the computer, by UUID text
  ItemMap ListedItems;      // records made by the camera-roll listing
};
