// The photo library of one phone: the interface its three schema versions implement, and the loaded library.
// External synchronization required: every call, and every read of the records handed out, is made under the
// device's photo-library lock. Plain record pointers handed out stay valid until the next load (those of a
// listing until the next listing that makes the same record again).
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
  // The photos of an album: replaces the list with a sorted collection, appends, or leaves it for an unknown id.
  virtual void GetPhoto(int albumId, std::list<IOSPhotoItem*>& photos) = 0;
  // A new album of kind 1550 (with the bundle's default picture when there is one); null when refused.
  virtual void AddPhotoAlbum(const std::string& name, boost::shared_ptr<IOSPhotoAlbumItem>& album) = 0;
  // A photo of the computer imported into the album and the library album; null when nothing was added.
  virtual void AddPhoto(const std::string& path, int albumId, IOSPhotoItem*& photo) = 0;
  // Writes the photo-sync property list; false (and no file) when it cannot be built or written.
  virtual bool SavePlist(const std::string& path) = 0;
  virtual bool DeleteAlbum(int albumId) = 0;
  virtual bool DeletePhoto(int assetId) = 0;
  // Takes back a photo that AddPhoto added and no sync has carried yet (from the library and its albums); nothing
  // for any other id.
  virtual void WithdrawPhoto(int assetId) = 0;
  virtual bool UpdateAlbumName(int albumId, const std::string& name) = 0;
  // Appends the photos added since the load, highest AssetID first.
  virtual void GetAddPhoto(std::list<IOSPhotoItem*>& photos) = 0;
  // Writes a square thumbnail of the asset, edge pixels wide, to path; false (and no file at path) when none
  // could be made.
  virtual bool CreatePhotoThumbnail(int assetId, int edge, const std::string& path) = 0;
  // Appends the added photos the plist builds gathered.
  virtual void GetAddPhotoList(std::list<boost::shared_ptr<IOSPhotoItem>>& photos) = 0;
  // The first album of kind 1504, 1000 or 0, or -1.
  virtual int GetCameraPhotoAlbumID() = 0;
  // The loaded synced asset or the added photo of the UUID text; false leaves item as it was.
  virtual bool GetPhotoByUUID(const std::string& uuid, boost::shared_ptr<IOSPhotoItem>& item) = 0;
  // Parse after a pause of one second.
  virtual bool Reset() = 0;
  // Refreshes the computer copy of the phone's database and copies the synced photos not held yet.
  virtual bool GetDataBaseNew() { return false; }
  // Uploads the assets' copies and then the repaired database.
  virtual void CopyNewPhotoDataAndSqliteToIos(const std::list<std::string>& /*uuids*/) {}
  // The computer and device paths of an asset of RepairItems; unchanged for an unknown UUID.
  virtual void GetPhotoItemByPID(std::string& /*localPath*/, std::string& /*devicePath*/, const std::string& /*uuid*/) {
  }
  // Adds the prepared rows of the assets to a copy of the phone's database and writes it back.
  virtual void RepairPhotoData(const std::list<std::string>& /*uuids*/) {}
  // Turns the added photos into ordinary ones.
  virtual void ClearAddPhoto() {}
  // The highest "IMG_" number on the phone, where the schema version tracks it.
  virtual int GetPhotoLastFileNumber() { return 0; }

  ItemMap Items;            // every loaded asset, and the assets added for import
  AlbumMap Albums;          // loaded, virtual and new albums
  UuidItemMap SyncedItems;  // loaded assets synced from a computer (saved type 256), by UUID text
  UuidItemMap RepairItems;  // assets whose file lies on the computer, by UUID text
  ItemMap ListedItems;      // records made by the camera-roll listing
};
