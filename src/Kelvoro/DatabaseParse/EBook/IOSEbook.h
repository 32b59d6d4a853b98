// The e-books of one phone: the books of "/Books/Books.plist" and "/Books/Purchases/Purchases.plist" by persistent
// id, books queued for import (into the catalogue's own iTunes database) or removal, and Sync, which carries them
// out with the phone's database and both lists rewritten. External synchronization required; the database work
// holds the device's media-library lock.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Kelvoro/DatabaseParse/iTunesCDB/IOSMediaRecords.h"
#include "Ostrana/ITavroCallback.h"

class CIOSDevice;
class CIOSFileSystem;
class CITunesCDB;
class CVariant;
struct CopyFileParam;

class CIOSEbook {
 public:
  // The two lists: 0 the books the user brought, 1 the purchased ones.
  static constexpr int kListCount = 2;
  static constexpr char kBooksFolder[] = "/Books/";
  static constexpr char kPurchasesFolder[] = "/Books/Purchases/";
  static constexpr const char* kListPaths[kListCount] = {"/Books/Books.plist", "/Books/Purchases/Purchases.plist"};
  // Depth of the folder walk that sizes an EPUB book.
  static constexpr int kBookDepth = 128;

  // The device (not owned) outlives the catalogue; nothing is read until Parse.
  explicit CIOSEbook(CIOSDevice* device);
  ~CIOSEbook();
  CIOSEbook(const CIOSEbook&) = delete;
  CIOSEbook& operator=(const CIOSEbook&) = delete;

  // Reads both lists into the map; 1. A list that could not be read (other than being absent) adds no books and
  // is never rewritten by this catalogue. The iTunes database is read when a book is first added.
  int Parse();
  // Queues the local EPUB (by its extension) or PDF file: 1 with the new record (owned by the map) in *book, or 0
  // with *book untouched when no track could be made from it.
  int AddEBook(const std::string& path, IOSTrackInfo** book);
  // Drops a book AddEBook queued that no sync has placed yet; any other id is left alone.
  void WithdrawEBook(long long syncId);
  // Queues the book for removal: 1, or 0 for an unknown id and for a book whose "Path" is no plain file name.
  int DeleteEBook(long long syncId);
  // Uploads the added books (an EPUB unpacked into its folder) with the cancel flag (may be null), applies them
  // and the removals to the phone's iTunes database read afresh, replaces it, rewrites the lists, removes the
  // deleted books and ends with Reset. A book whose unpacking or upload failed or was cancelled is left out of
  // its list and the database. 1 only when every step succeeded; when the database could not be read, saved or
  // replaced, the uploaded books go again and the phone's lists stay as they were. Reports no progress.
  int Sync(boost::shared_ptr<IProgressCallback> progress, int* cancel);
  // Drops the books marked deleted, clears the other marks.
  void Reset();

  std::map<long long, boost::shared_ptr<IOSTrackInfo>> m_mapEBookBySyncID;

 private:
  // How a book was read from a list, so that it goes back where it came from.
  struct Origin {
    int list = 0;
    bool hasPath = false;
    std::string path;  // the "Path" value as read
  };

  // Adds the books of one local list copy; false when it is not a dictionary with an array under "Books".
  bool InterParsePlist(int list, const std::string& localPath);
  // The catalogue's database, read on first need; null when the phone's could not be read.
  CITunesCDB* InterDatabase();
  // True when the book's location may be written or removed.
  bool InterTargetable(const IOSTrackInfo& book) const;
  int InterListOf(const IOSTrackInfo& book) const;
  CVariant InterEntry(const IOSTrackInfo& book) const;
  // Uploads one added book; false when it could not be placed whole (nothing of it is left then).
  bool InterUpload(CIOSFileSystem& files, const IOSTrackInfo& book, const boost::shared_ptr<CopyFileParam>& param);
  void InterRemove(CIOSFileSystem& files, const IOSTrackInfo& book);
  // The database work of Sync: read, changes applied, saved and replaced; false when any of it failed.
  bool InterSyncDatabase(CIOSFileSystem& files, const std::set<long long>& placed);

  CIOSDevice* m_pDevice;
  std::unique_ptr<CITunesCDB> m_iTunesCDB;
  bool m_bParsed = false;
  bool m_bListWritable[kListCount] = {false, false};  // read, or absent on the phone
  std::map<long long, Origin> m_mapOrigin;            // the books read from a list
  std::set<long long> m_setUnplaced;                  // added books not yet on the phone
};
