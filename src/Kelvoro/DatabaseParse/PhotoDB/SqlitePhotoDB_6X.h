// The photo library on the iOS 6 schema, and everything the iOS 7 and iOS 8 libraries share with it: loading
// from a read-only local copy of the phone's database and the album fix-up. External synchronization required.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/PhotoThumbnail.h"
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
  int GetCameraPhotoAlbumID() override;
  bool Reset() override;

  // The steps of Parse, in the order it runs them: GetDataBase, LoadLibraryUUID, LoadItems, LoadAlbums,
  // DealPhotoLibrary, LoadIDs. The readers answer false when their query does not prepare.
  virtual void LoadLibraryUUID();
  virtual bool GetDataBase(const std::string& folder);
  virtual bool LoadItems();
  virtual bool LoadAlbums();
  virtual void LoadIDs();
  virtual void DealPhotoLibrary();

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
  std::unique_ptr<CIOSFileSystem> FileSystem;
  int DeviceThumbnailFormat = 0;

 protected:
  // Album rows (album id, kind, title, UUID, member asset id, member date): the first row of an album stores it,
  // each row adds its member. The UUID is a 16-byte blob, or text from iOS 8 on.
  bool InterLoadAlbumRows(const char* sql, bool textUuid);
  // The file-number scan over rows of (directory, greatest name); with `highest` it also raises HighestFileNumber.
  void InterScanFileNumbers(const char* sql, bool highest);
  // Enters a loaded asset in Items and, when synced from a computer, in SyncedItems.
  void InterStoreItem(const boost::shared_ptr<IOSPhotoItem>& item);
  // Copies a phone file to the computer: the copy's result; a failed copy leaves no file.
  int InterCopyFromPhone(const std::string& phonePath, const std::string& localPath);

 private:
  // Empties the loaded records and sets the counters back.
  void InterClearLibrary();
  // Closes the database copy and removes its folder.
  void InterCloseCopy();
  int InterReadThumbnailFormat();

  int m_nVersion;
  bool m_bLoaded = false;
  std::unique_ptr<zu::filesystem::scoped_tmp_dir> m_pCopyDir;  // folder of the open database copy
};
