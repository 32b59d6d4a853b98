// The readers of the iOS 6 schema (assets, albums, the next import numbers) and the row handling the later
// schemas share.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/DatabaseParse/PhotoDB/LeadingNumber.h"
#include "filesystem/path_utility.h"

namespace {

// The left join keeps assets that have no matching attributes row. LoadItems reads the columns by
// position, so both must change together.
const char kItemsSql[] =
    "SELECT   A.Z_PK ,   A.ZSAVEDASSETTYPE ,  A.ZDATECREATED , A.ZMODIFICATIONDATE ,  A.ZDIRECTORY ,  "
    "A.ZFILENAME ,   A.ZTHUMBNAILINDEX ,    A.ZUUID ,   B.ZDURATION ,  B.ZORIGINALFILESIZE FROM  "
    "[ZGENERICASSET] AS A LEFT JOIN  [ZADDITIONALASSETATTRIBUTES] AS B ON A.ZADDITIONALATTRIBUTES = B.Z_PK "
    "AND (  A.ZSAVEDASSETTYPE = 0 OR A.ZSAVEDASSETTYPE = 3 OR A.ZSAVEDASSETTYPE = 256 ) WHERE  "
    "A.ZTHUMBNAILINDEX >= 0 ORDER BY   A.ZMODIFICATIONDATE DESC;";

// Gives one row for each pair of album and member, and a single row for an album without members,
// thanks to the left joins. InterLoadAlbumRows relies on this shape.
const char kAlbumsSql[] =
    "SELECT   A.Z_PK , A.ZKIND ,   A.ZTITLE ,   A.ZUUID ,   B.Z_14ASSETS ,   C.ZDATECREATED FROM   "
    "[ZGENERICALBUM] AS A LEFT JOIN   [Z_8ASSETS] AS B ON A.Z_PK = B.Z_8ALBUMS LEFT JOIN   [ZGENERICASSET] "
    "AS C ON C.Z_PK = B.Z_14ASSETS WHERE   A.ZKIND IN     (       2 ,       1000 ,       1504 ,       1550 , "
    "      1552 ,    1602,  1603 ,      1604     ) ORDER BY   A.Z_PK ASC ,   C.ZDATECREATED DESC ;";

// The maximum is a text comparison. It matches the order of the numbers because they are padded to
// four digits: IMG_0099 sorts before IMG_0100.
const char kIDsSql[] =
    "select ZDIRECTORY, max(ZTITLE) as ZTITLE from [ZGENERICASSET]  where ZTITLE is not null and ZDIRECTORY "
    "is not null  group by ZDIRECTORY;";

const char kSyncFolderSuffix[] = "SYNCD";
// As long as the suffix, so the position computed for the suffix comparison cannot fall below
// zero.
constexpr size_t kShortestFolderName = 5;
// Equal to the offset of the number, since substr throws when it starts beyond the end; a name of
// exactly four characters just yields an empty text.
constexpr size_t kShortestFileName = 4;
// The file number stands in the four characters after "IMG_".
constexpr size_t kFileNumberAt = 4;
constexpr size_t kFileNumberLength = 4;

}  // namespace

// Besides storing the item, this keeps MaxAssetID at the highest id seen, from which AddPhoto
// numbers new photos. Every loader has to store through here, or a new photo could take an id
// already in use.
void CSqlitePhotoDB_6X::InterStoreItem(const boost::shared_ptr<IOSPhotoItem>& item) {
  Items[item->AssetID] = item;
  if (item->SavedAssetType == kSyncedAssetType)
    SyncedItems[CGUIDHelp::ConvertBinGUIDToString(item->UUID)] = item;
  if (item->AssetID > MaxAssetID)
    MaxAssetID = item->AssetID;
}

// False means that the query could not be prepared or that reading broke off; items stored before
// a break stay in Items.
bool CSqlitePhotoDB_6X::LoadItems() {
  CSqliteOperator op(Database);
  if (op.PrepareSQL(kItemsSql) == nullptr)
    return false;
  while (op.Next()) {
    boost::shared_ptr<IOSPhotoItem> item(new IOSPhotoItem);
    std::string directory, file;
    long long size = 0;
    op >> item->AssetID >> item->SavedAssetType >> item->DateCreated >> item->ModificationDate >> directory >> file >>
        item->ThumbnailIndex >> item->UUID >> item->Duration >> size;
    item->Size = size > 0 ? static_cast<unsigned long long>(size) : 0;
    item->Orientation = 0;
    item->KindSubtype = 0;
    item->Path = "/" + directory + "/" + file;
    InterStoreItem(item);
  }
  return !zu::db::ReadFailed(op, "photos");
}

// The query must deliver album id, kind, title, UUID and member id in this order. The flag tells
// whether the UUID column holds text to convert or can be read directly.
bool CSqlitePhotoDB_6X::InterLoadAlbumRows(const char* sql, bool textUuid) {
  CSqliteOperator op(Database);
  if (op.PrepareSQL(sql) == nullptr)
    return false;
  while (op.Next()) {
    boost::shared_ptr<IOSPhotoAlbumItem> album(new IOSPhotoAlbumItem);
    op >> album->AlbumID >> album->Kind >> album->ShowName;
    if (textUuid) {
      std::string uuid;
      op >> uuid;
      CGUIDHelp::ConvertStringToBinGUID(uuid, album->UUID);
    } else {
      op >> album->UUID;
    }
    int member = 0;
    op >> member;
    // Only the first row of an album stores it. With members 5 and 9, the second row finds the
    // album already there and merely adds 9; a member id of 0 stands for none.
    auto stored = Albums.emplace(album->AlbumID, album);
    if (stored.second && album->AlbumID > MaxAlbumID)
      MaxAlbumID = album->AlbumID;
    if (member != 0)
      stored.first->second->AssetIDs[member] = true;
  }
  return !zu::db::ReadFailed(op, "photo albums");
}

bool CSqlitePhotoDB_6X::LoadAlbums() { return InterLoadAlbumRows(kAlbumsSql, false); }

// A query that cannot be prepared counts as success and leaves the counters as they were; only a
// failed read gives false.
bool CSqlitePhotoDB_6X::InterScanFileNumbers(const char* sql, bool highest) {
  CSqliteOperator op(Database);
  if (op.PrepareSQL(sql) == nullptr)
    return true;
  while (op.Next()) {
    std::string directory, greatest;
    op >> directory >> greatest;
    const std::string name = zu::filesystem::path_utility::get_file_name(directory.c_str());
    if (name.size() < kShortestFolderName || greatest.size() < kShortestFileName)
      continue;
    const int folder = LeadingNumber(name);
    const int file = LeadingNumber(greatest.substr(kFileNumberAt, kFileNumberLength));
    // For 101SYNCD the comparison starts at 8 - 5 = 3; sizeof counts the closing zero, hence the
    // minus one.
    if (name.compare(name.size() - (sizeof(kSyncFolderSuffix) - 1), std::string::npos, kSyncFolderSuffix) == 0) {
      // A higher folder brings its own file number, even a smaller one: 100SYNCD with 950 followed
      // by 101SYNCD with 12 gives 101 and 12, so the next import becomes 13.
      if (SyncDirNumber < folder) {
        SyncDirNumber = folder;
        LastFileNumber = file;
      } else if (file > LastFileNumber) {
        LastFileNumber = file;
      }
    }
    // Taken over all folders in the result, not just the synced ones.
    if (highest && file > HighestFileNumber)
      HighestFileNumber = file;
  }
  return !zu::db::ReadFailed(op, "photo file numbers");
}

bool CSqlitePhotoDB_6X::LoadIDs() { return InterScanFileNumbers(kIDsSql, false); }
