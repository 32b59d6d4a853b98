// The photo library on the iOS 6 schema, and everything the iOS 7 and iOS 8 libraries share with it: loading
// from a read-only local copy of the phone's database, the album fix-up, the listings, the edits in memory, the
// photo-sync property list and the database repair. External synchronization required.
#pragma once

#include <list>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/PhotoThumbnail.h"
#include "Kelvoro/DatabaseParse/PhotoDB/RepairRecords.h"
#include "Sqlite3/SqliteOperator.h"
#include "filesystem/scoped_tmp.h"

class CIOSDevice;
class CIOSFileSystem;

class CSqlitePhotoDB_6X : public ISqlitePhotoDB {
 public:
  // The library of a device (not owned) whose iOS version integer is `version`; its file system runs on the
  // device's media AFC connection, which stays the device's.
  CSqlitePhotoDB_6X(CIOSDevice* device, int version);
  ~CSqlitePhotoDB_6X() override;
  CSqlitePhotoDB_6X(const CSqlitePhotoDB_6X&) = delete;
  CSqlitePhotoDB_6X& operator=(const CSqlitePhotoDB_6X&) = delete;

  bool Parse() override;
  void GetPhotoAlbums(std::list<IOSPhotoAlbumItem*>& albums) override;
  void GetPhoto(int albumId, std::list<IOSPhotoItem*>& photos) override;
  // Edits are refused (null or false) on a library whose load failed; album deletion and renaming act only on
  // albums of kind 1550.
  void AddPhotoAlbum(const std::string& name, boost::shared_ptr<IOSPhotoAlbumItem>& album) override;
  void AddPhoto(const std::string& path, int albumId, IOSPhotoItem*& photo) override;
  bool SavePlist(const std::string& path) override;
  bool DeleteAlbum(int albumId) override;
  bool DeletePhoto(int assetId) override;
  void WithdrawPhoto(int assetId) override;
  bool UpdateAlbumName(int albumId, const std::string& name) override;
  void GetAddPhoto(std::list<IOSPhotoItem*>& photos) override;
  // The phone's V2 picture of the photo is tried first (whatever cache files the library lists), then the cache
  // file NearestThumbnailCache names. Edges outside 1..kMaxThumbnailEdge are refused.
  bool CreatePhotoThumbnail(int assetId, int edge, const std::string& path) override;
  void GetAddPhotoList(std::list<boost::shared_ptr<IOSPhotoItem>>& photos) override;
  int GetCameraPhotoAlbumID() override;
  bool GetPhotoByUUID(const std::string& uuid, boost::shared_ptr<IOSPhotoItem>& item) override;
  bool Reset() override;
  bool GetDataBaseNew() override;
  void CopyNewPhotoDataAndSqliteToIos(const std::list<std::string>& uuids) override;
  void GetPhotoItemByPID(std::string& localPath, std::string& devicePath, const std::string& uuid) override;
  void RepairPhotoData(const std::list<std::string>& uuids) override;
  void ClearAddPhoto() override;

  // The entries of the photo-sync list, appended to `entries`; false when a listed record has no UUID.
  bool Create_Operations(CVariant& entries);

  // The steps of Parse, in the order it runs them: GetDataBase, LoadLibraryUUID, LoadItems, LoadAlbums,
  // DealPhotoLibrary, LoadIDs. The readers answer false when their query does not prepare or its rows end in
  // an error.
  virtual void LoadLibraryUUID();
  virtual bool GetDataBase(const std::string& folder);
  virtual bool LoadItems();
  virtual bool LoadAlbums();
  virtual bool LoadIDs();
  virtual void DealPhotoLibrary();

  // The first cache file of Thumbnails whose format's width lies nearest to the edge, or null when none lies
  // within 10000 pixels.
  CPhotoThumbnail* NearestThumbnailCache(int edge) const;

  // True once a Parse has loaded the library, false after a failed one.
  bool IsLoaded() const { return m_bLoaded; }
  int OSVersion() const { return m_nVersion; }

  int HighestFileNumber = 0;
  CSqliteDb Database;  // read-only, on the local copy of the last load
  std::string LibraryUUID;
  CIOSDevice* Device;  // not owned
  int MaxAlbumID = 1;
  int MaxAssetID = 1;
  int SyncDirNumber = 100;
  int LastFileNumber = 1;
  std::vector<boost::shared_ptr<CPhotoThumbnail>> Thumbnails;
  std::list<boost::shared_ptr<IOSPhotoItem>> AddedItems;
  std::string RepairDbPath, RepairShmPath, RepairWalPath;  // the repair folder's database copy
  std::unique_ptr<CIOSFileSystem> FileSystem;
  std::map<std::string, ZGENERICASSETS> RepairAssets;             // prepared rows by UUID text
  std::map<std::string, ZADDITIONALASSETATTRS> RepairAssetAttrs;  // prepared rows by UUID text
  int DeviceThumbnailFormat = 0;

  // The largest thumbnail edge asked of the library.
  static constexpr int kMaxThumbnailEdge = 4096;
  // How long the repair waits for the phone's database log, and how often it looks.
  static constexpr int kLogWaitMilliseconds = 10000;
  static constexpr int kLogPollMilliseconds = 250;

 protected:
  // The phone's photo database.
  static constexpr const char* kPhoneDb = "/PhotoData/Photos.sqlite";
  static constexpr const char* kPhoneShm = "/PhotoData/Photos.sqlite-shm";
  static constexpr const char* kPhoneWal = "/PhotoData/Photos.sqlite-wal";

  // Album rows (album id, kind, title, UUID, member asset id, member date): the first row of an album stores it,
  // each row adds its member. The UUID is a 16-byte blob, or text from iOS 8 on.
  bool InterLoadAlbumRows(const char* sql, bool textUuid);
  // The file-number scan over rows of (directory, greatest name); with `highest` it also raises HighestFileNumber.
  // False when its rows end in an error.
  bool InterScanFileNumbers(const char* sql, bool highest);
  // Enters a loaded asset in Items and, when synced from a computer, in SyncedItems.
  void InterStoreItem(const boost::shared_ptr<IOSPhotoItem>& item);
  // Copies a phone file to the computer: the copy's result; a failed copy leaves no file.
  int InterCopyFromPhone(const std::string& phonePath, const std::string& localPath);
  // The album that receives the synced photos: the last one of kind 1552, or null.
  IOSPhotoAlbumItem* InterLibraryAlbum();

 private:
  // Empties the loaded records and sets the counters back.
  void InterClearLibrary();
  // Closes the database copy and removes its folder.
  void InterCloseCopy();
  int InterReadThumbnailFormat();
  // CreatePhotoThumbnail without the removal of the output after a failure.
  bool InterMakeThumbnail(int assetId, int edge, const std::string& path);
  // Listing helpers (SqlitePhotoDB_6XListing.cpp).
  typedef std::map<PhotoStruct, int, MyCompare2<PhotoStruct>> Collection;
  void InterCameraRollQuery(Collection& collected);
  void InterCollectAlbums(const int* kinds, size_t count, Collection& collected);
  IOSPhotoItem* InterMovieOfLivePhoto(const boost::shared_ptr<IOSPhotoItem>& still);
  // Repair helpers (SqlitePhotoDB_6XRepair.cpp).
  // The phone's repair folder, made private, with the three database paths in it; false when it cannot be had.
  bool InterRepairFolder(std::string& folder);
  // Copies the phone's database files into the repair folder; false when the database itself did not arrive.
  bool InterFetchDatabase();
  // Inserts the prepared rows of the assets into the database file and merges its log; false on any failure or
  // when the file holds triggers.
  bool InterInsertRows(const std::string& database, const std::list<std::string>& uuids);

  int m_nVersion;
  bool m_bLoaded = false;
  std::unique_ptr<zu::filesystem::scoped_tmp_dir> m_pCopyDir;  // folder of the open database copy
  ItemMap m_mapMovieItems;  // the live-photo listing's records switched to their movie files
};
