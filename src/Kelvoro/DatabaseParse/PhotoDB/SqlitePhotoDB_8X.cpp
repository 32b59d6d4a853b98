// The iOS 8 and later asset and album readers.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_8X.h"

#include <iterator>
#include <map>
#include <string>

#include <boost/algorithm/string/replace.hpp>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"

namespace {

// The album query; its variants differ in the number of the join table (also in its album column's name) and in
// the number of its asset column, which stand as {JOIN} and {ASSETS}.
const char kAlbumsSql[] =
    "SELECT   A.Z_PK ,  A.ZKIND ,   A.ZTITLE ,   A.ZUUID ,   B.Z_{ASSETS}ASSETS ,   C.ZDATECREATED FROM   "
    "[ZGENERICALBUM] AS A LEFT JOIN   [Z_{JOIN}ASSETS] AS B ON A.Z_PK = B.Z_{JOIN}ALBUMS LEFT JOIN   [ZGENERICASSET] "
    "AS C ON C.Z_PK = B.Z_{ASSETS}ASSETS WHERE   A.ZKIND IN (       2 ,       1000 ,       1504 ,       1550 ,     "
    "  1552 ,1602,       1603 ,       1604, 1615    , 4001, 3572) and A.ZTRASHEDSTATE =0 ORDER BY   A.Z_PK "
    "ASC ,   C.ZDATECREATED DESC ;";

// The asset query, in two parts: the capturing camera's column, read from iOS 10 on, stands between them.
const char kItemsSqlHead[] =
    "SELECT   A.Z_PK ,   A.ZSAVEDASSETTYPE ,  A.ZDATECREATED , A.ZMODIFICATIONDATE ,   A.ZDIRECTORY ,  "
    "A.ZFILENAME ,  A.ZTHUMBNAILINDEX ,  A.ZUUID ,A.ZTRASHEDSTATE ,A.ZDURATION, B.ZORIGINALFILESIZE, "
    "C.ZKIND, A.ZAVALANCHEUUID, A.ZWIDTH, A.ZHEIGHT, B.ZORIGINALORIENTATION,A.ZKINDSUBTYPE,A.ZVISIBILITYSTATE,";
const char kItemsSqlCamera[] = "B.ZCAMERACAPTUREDEVICE,";
const char kItemsSqlTail[] =
    "A.ZLOCATIONDATA,A.ZFAVORITE,B.ZEXIFTIMESTAMPSTRING FROM  [ZGENERICASSET] AS A LEFT JOIN  "
    "[ZADDITIONALASSETATTRIBUTES] AS B ON A.ZADDITIONALATTRIBUTES = B.Z_PK AND (  A.ZSAVEDASSETTYPE = 0 OR "
    "A.ZSAVEDASSETTYPE = 3 OR A.ZSAVEDASSETTYPE = 256 ) LEFT JOIN [ZGENERICALBUM] AS C ON A.ZKINDSUBTYPE = C.Z_PK "
    "WHERE  A.ZTHUMBNAILINDEX >= 0 ORDER BY   A.Z_PK;";

// The album query's numbers by version integer, from the top; the first row whose lower bound holds wins.
const struct {
  int from;
  const char* join;
  const char* assets;
} kAlbumVariants[] = {
    {1030, "20", "27"}, {1010, "19", "26"}, {1000, "18", "25"}, {920, "15", "22"},
    {900, "16", "23"},  {830, "17", "24"},  {0, "16", "23"},
};

// The text of the album query for the version; the last row also serves versions below every bound.
std::string InterAlbumsSql(int version) {
  const auto* chosen = std::end(kAlbumVariants) - 1;
  for (const auto& variant : kAlbumVariants) {
    if (version >= variant.from) {
      chosen = &variant;
      break;
    }
  }
  std::string sql = kAlbumsSql;
  boost::algorithm::replace_all(sql, "{JOIN}", chosen->join);
  boost::algorithm::replace_all(sql, "{ASSETS}", chosen->assets);
  return sql;
}

// From iOS 10 on the attributes carry the capturing camera, and the virtual albums of iOS 10 exist.
constexpr int kIOS10 = 1000;

// The virtual albums: id (also the kind, but for the camera roll's 0), title, and whether only iOS 10 has it.
const struct {
  int id;
  int kind;
  const char* title;
  bool fromIOS10;
} kVirtualAlbums[] = {
    {10000, 0, "$CameraRoll$", true},         {10001, 10001, "$BurstPhoto$", true},
    {10002, 10002, "$SelfPhoto$", true},      {10005, 10005, "$SlomoPhoto$", true},
    {10006, 10006, "$LocationPhoto$", true},  {10004, 10004, "$TimelapsePhoto$", false},
    {10007, 10007, "$FavoritePhoto$", false},
};

}  // namespace

bool CSqlitePhotoDB_8X::LoadItems() {
  const bool camera = OSVersion() >= kIOS10;
  CSqliteOperator op(Database);
  if (op.PrepareSQL(std::string(kItemsSqlHead) + (camera ? kItemsSqlCamera : "") + kItemsSqlTail) == nullptr)
    return false;
  // A burst counts as located through its highest member with location data.
  std::map<std::string, int> bursts;
  while (op.Next()) {
    boost::shared_ptr<IOSPhotoItem> item(new IOSPhotoItem);
    std::string directory, uuid, burst;
    long long size = 0;
    CVariant location;
    op >> item->AssetID >> item->SavedAssetType >> item->DateCreated >> item->ModificationDate >> directory >>
        item->FileName >> item->ThumbnailIndex >> uuid >> item->TrashedState >> item->Duration >> size >>
        item->AlbumKind >> burst >> item->Width >> item->Height >> item->Orientation >> item->KindSubtype >>
        item->VisibilityState;
    if (camera)
      op >> item->CameraCaptureDevice;
    op >> location >> item->Favorite >> item->ExifTimestamp;
    item->Size = size > 0 ? static_cast<unsigned long long>(size) : 0;
    item->Path = "/" + directory + "/" + item->FileName;
    item->IsBurst = !burst.empty();
    if (location.m_nBufLen > 0) {
      if (item->IsBurst)
        bursts[burst] = item->AssetID;
      else
        item->HasLocation = true;
    }
    CGUIDHelp::ConvertStringToBinGUID(uuid, item->UUID);
    InterStoreItem(item);
  }
  if (zu::db::ReadFailed(op, "photos"))
    return false;
  for (const auto& burst : bursts) {
    auto item = Items.find(burst.second);
    if (item != Items.end())
      item->second->HasLocation = true;
  }
  return true;
}

bool CSqlitePhotoDB_8X::LoadAlbums() {
  if (!InterLoadAlbumRows(InterAlbumsSql(OSVersion()).c_str(), true))
    return false;
  InterAddVirtualAlbums();
  return true;
}

void CSqlitePhotoDB_8X::InterAddVirtualAlbums() {
  for (const auto& virtualAlbum : kVirtualAlbums) {
    if (virtualAlbum.fromIOS10 && OSVersion() < kIOS10)
      continue;
    boost::shared_ptr<IOSPhotoAlbumItem> album(new IOSPhotoAlbumItem);
    album->AlbumID = virtualAlbum.id;
    album->Kind = virtualAlbum.kind;
    album->ShowName = virtualAlbum.title;
    Albums[album->AlbumID] = album;
  }
}
