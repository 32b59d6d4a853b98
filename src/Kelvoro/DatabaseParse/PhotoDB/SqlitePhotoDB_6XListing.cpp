// The listing by album: the camera roll of iOS 10 and later read from the database copy, the albums held in
// memory, the virtual albums' marks and the movie files of live photos; the look-up of synced assets by UUID.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

#include <algorithm>

#include <boost/algorithm/string/replace.hpp>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/DatabaseParse/PhotoDB/CameraRoll.h"
#include "Kelvoro/DatabaseParse/PhotoDB/MovieExtension.h"
#include "filesystem/path_utility.h"

namespace pu = zu::filesystem::path_utility;

namespace {

// The camera-roll query; its variants differ in the join table and its columns, the attributes' entity column
// and the burst column, which stand as {JOIN}, {ASSETS}, {ALBUMS}, {ENTITY} and {BURST}.
const char kCameraRollSql[] =
    "SELECT   A.Z_PK ,   A.ZSAVEDASSETTYPE ,  A.ZDATECREATED , A.ZMODIFICATIONDATE ,   A.ZDIRECTORY ,  "
    "A.ZFILENAME ,  A.ZTHUMBNAILINDEX ,  A.ZUUID ,A.ZTRASHEDSTATE ,A.ZDURATION, B.ZORIGINALFILESIZE, "
    "B.ZORIGINALFILENAME, A.ZWIDTH, A.ZHEIGHT, B.ZORIGINALORIENTATION{BURST}FROM  [ZGENERICASSET] AS A LEFT "
    "JOIN  [ZADDITIONALASSETATTRIBUTES] AS B ON A.ZADDITIONALATTRIBUTES = B.Z_PK AND (  A.ZSAVEDASSETTYPE = "
    "0 OR A.ZSAVEDASSETTYPE = 3 OR A.ZSAVEDASSETTYPE = 256 ) WHERE  A.ZTHUMBNAILINDEX >= 0 AND A.Z_PK IN "
    "(select ZASSET from (select ZADDITIONALASSETATTRIBUTES.ZASSET , "
    "ZADDITIONALASSETATTRIBUTES.ZORIGINALFILESIZE, ZADDITIONALASSETATTRIBUTES.ZASSET from "
    "ZADDITIONALASSETATTRIBUTES, ZGENERICASSET where ZADDITIONALASSETATTRIBUTES.[{ENTITY}] = (select Z_ENT "
    "from Z_PRIMARYKEY where Z_NAME='Asset') and ZADDITIONALASSETATTRIBUTES.ZASSET=ZGENERICASSET.Z_PK and "
    "(ZGENERICASSET.[ZSAVEDASSETTYPE] = 3 or ZGENERICASSET.[ZSAVEDASSETTYPE] = 0 or "
    "ZGENERICASSET.[ZSAVEDASSETTYPE] = 6)) sql1 left join (select {JOIN}.[{ASSETS}], "
    "ZGENERICALBUM.[ZTITLE],ZGENERICALBUM.[ZUUID] albumuuid,ZGENERICALBUM.[ZKEYASSET] from {JOIN} left join "
    "ZGENERICALBUM on {JOIN}.[{ALBUMS}]=ZGENERICALBUM.[Z_PK] where ZGENERICALBUM.[Z_ENT] = (select Z_ENT "
    "from Z_PRIMARYKEY where Z_NAME='Album') and ZKIND < 3500 and ZTITLE ='' and "
    "ZGENERICALBUM.[ZKEYASSET]=(select Z_ENT from Z_PRIMARYKEY where Z_NAME='GenericAsset')) sql2 on "
    "sql1.ZASSET=sql2.[{ASSETS}]) ORDER BY   A.Z_PK;";

// Rows must stay ordered from the newest version down, because the first one whose start is not
// above the version is taken: 1020 skips 1030 and uses the 1010 row.
const struct {
  int from;
  const char* join;
  const char* assets;
  const char* albums;
  const char* entity;
  const char* burst;
} kCameraRollVariants[] = {
    {1030, "Z_20ASSETS", "Z_27ASSETS", "Z_20ALBUMS", "Z27_ASSET", ", A.ZAVALANCHEUUID,B.ZEXIFTIMESTAMPSTRING  "},
    {1010, "Z_19ASSETS", "Z_26ASSETS", "Z_19ALBUMS", "Z26_ASSET", ",B.ZEXIFTIMESTAMPSTRING "},
    {1000, "Z_18ASSETS", "Z_25ASSETS", "Z_18ALBUMS", "Z25_ASSET", ",B.ZEXIFTIMESTAMPSTRING "},
};

// From which iOS versions the database query serves the camera roll's album ids.
constexpr int kQueryFrom = 1000;
// Must agree with the variants above: only the row from 1030 on selects ZAVALANCHEUUID, and the
// reader fetches one more column from this version on.
constexpr int kQueryWithBursts = 1030;
// Album kinds the camera roll from memory is made of; the library album's members are counted under its kind.
const int kCameraRollKinds[] = {1000, 1504, kLibraryAlbumKind};
const int kLibraryAlbumKinds[] = {kLibraryAlbumKind};
constexpr int kLivePhotoKind = 3572;
// Virtual albums whose members carry a mark.
constexpr int kBurstAlbum = 10001;
constexpr int kSelfieAlbum = 10002;
constexpr int kLocationAlbum = 10006;
constexpr int kFavoriteAlbum = 10007;

// The extension of a live photo's still and the one of its movie.
const struct {
  const char* still;
  const char* movie;
} kMovieExtensions[] = {{"jpg", "mov"}, {"JPG", "MOV"}, {"png", "mov"}, {"PNG", "MOV"}};

// The text of the variant for the version (1000 or more).
std::string InterCameraRollSql(int version) {
  for (const auto& variant : kCameraRollVariants) {
    if (version < variant.from)
      continue;
    std::string sql = kCameraRollSql;
    // The placeholders for the join table and its columns occur several times in the text, so
    // every occurrence is replaced, not just the first.
    boost::algorithm::replace_all(sql, "{JOIN}", variant.join);
    boost::algorithm::replace_all(sql, "{ASSETS}", variant.assets);
    boost::algorithm::replace_all(sql, "{ALBUMS}", variant.albums);
    boost::algorithm::replace_all(sql, "{ENTITY}", variant.entity);
    boost::algorithm::replace_all(sql, "{BURST}", variant.burst);
    return sql;
  }
  // Reached only below the oldest variant; GetPhoto asks for the query from kQueryFrom on, which
  // is that same version.
  return std::string();
}

// The text with the extension of its file name switched to the movie's; other texts stay.
std::string InterMovieName(const std::string& text) {
  // IMG_0007.JPG has 12 characters and an extension of 3, so the first 9, dot included, are kept
  // and MOV is added. The comparison is case-sensitive: "Jpg" matches no pair and the text comes
  // back unchanged.
  const std::string ext = pu::get_file_ext(text.c_str());
  for (const auto& pair : kMovieExtensions) {
    if (ext == pair.still)
      return text.substr(0, text.size() - ext.size()) + pair.movie;
  }
  return text;
}

// The map serves as an ordered set. When the comparer finds two keys equal, emplace keeps the
// first, so whatever is collected earlier wins over a later entry for the same photo.
void InterCollect(const boost::shared_ptr<IOSPhotoItem>& item, std::map<PhotoStruct, int, MyCompare2<PhotoStruct>>& c) {
  PhotoStruct key;
  key.AssetID = item->AssetID;
  key.Item = item;
  c.emplace(key, item->AssetID);
}

// Ordinary album ids match no case and give false, which lets GetPhoto run this test for each
// album it lists from memory.
bool InterHasMark(int albumId, const IOSPhotoItem& item) {
  switch (albumId) {
    case kBurstAlbum:
      return item.IsBurst;
    case kSelfieAlbum:
      return item.CameraCaptureDevice != 0;
    case kLocationAlbum:
      return item.HasLocation;
    case kFavoriteAlbum:
      return item.Favorite != 0;
    default:
      return false;
  }
}

}  // namespace

// Gathers the members of all albums of the given kinds. Member ids without an item in Items are
// skipped, as an album may refer to a photo that was not loaded.
void CSqlitePhotoDB_6X::InterCollectAlbums(const int* kinds, size_t count, Collection& collected) {
  for (const auto& entry : Albums) {
    const IOSPhotoAlbumItem& album = *entry.second;
    if (std::find(kinds, kinds + count, album.Kind) == kinds + count)
      continue;
    for (const auto& member : album.AssetIDs) {
      auto item = Items.find(member.first);
      if (item == Items.end())
        continue;
      // This changes the shared item itself, so the library kind remains on it after the listing
      // is done.
      if (album.Kind == kLibraryAlbumKind)
        item->second->AlbumKind = kLibraryAlbumKind;
      InterCollect(item->second, collected);
    }
  }
}

// Builds new items from the rows instead of using those in Items. ListedItems owns them, which
// keeps the raw pointers GetPhoto hands out valid; a later query replaces entries with the same
// id, so older pointers should not be kept.
void CSqlitePhotoDB_6X::InterCameraRollQuery(Collection& collected) {
  const int version = OSVersion();
  const bool bursts = version >= kQueryWithBursts;
  CSqliteOperator op(Database);
  if (op.PrepareSQL(InterCameraRollSql(version)) != nullptr) {
    while (op.Next()) {
      boost::shared_ptr<IOSPhotoItem> item(new IOSPhotoItem);
      std::string directory, uuid, burst;
      long long size = 0;
      // Values are taken by position, so this order has to follow the SELECT list exactly, with
      // the optional burst column between the orientation and the EXIF time.
      op >> item->AssetID >> item->SavedAssetType >> item->DateCreated >> item->ModificationDate >> directory >>
          item->FileName >> item->ThumbnailIndex >> uuid >> item->TrashedState >> item->Duration >> size >>
          item->Extra >> item->Width >> item->Height >> item->Orientation;
      if (bursts)
        op >> burst;
      op >> item->ExifTimestamp;
      // A negative size would become a huge number in the unsigned field, so it is stored as 0.
      item->Size = size > 0 ? static_cast<unsigned long long>(size) : 0;
      item->Path = "/" + directory + "/" + item->FileName;
      if (IsMovieExtension(pu::get_file_ext(item->Path.c_str())))
        item->Param = "CameraVideo";
      // Below 1030 the burst text is never read and stays empty, so no row counts as a burst
      // there.
      item->IsBurst = !burst.empty();
      CGUIDHelp::ConvertStringToBinGUID(uuid, item->UUID);
      auto loaded = Items.find(item->AssetID);
      if (loaded != Items.end())
        item->Operator = loaded->second->Operator;  // a pending change stays visible
      ListedItems[item->AssetID] = item;
      InterCollect(item, collected);
    }
    if (zu::db::ReadFailed(op, "camera roll"))
      collected.clear();  // as a query that does not run: the albums' members only
  }
  // Runs whether or not the query worked, so synced photos held in memory are still listed. Coming
  // second, they do not replace rows already collected under an equal key.
  InterCollectAlbums(kLibraryAlbumKinds, 1, collected);
}

// The copy leaves the still's own names as they are. It keeps the still's AssetID, and
// m_mapMovieItems owns it under that id, so listing the same photo again replaces the earlier
// copy.
IOSPhotoItem* CSqlitePhotoDB_6X::InterMovieOfLivePhoto(const boost::shared_ptr<IOSPhotoItem>& still) {
  boost::shared_ptr<IOSPhotoItem> movie(new IOSPhotoItem(*still));
  movie->Path = InterMovieName(movie->Path);
  movie->ShowName = InterMovieName(movie->ShowName);
  movie->FileName = InterMovieName(movie->FileName);
  m_mapMovieItems[movie->AssetID] = movie;
  return movie.get();
}

// Results take one of two ways: plain, live photo and marked items are appended straight to the
// list, while camera roll and library items go through the collection, which replaces the list at
// the end. The pointers stay owned by this object.
void CSqlitePhotoDB_6X::GetPhoto(int albumId, std::list<IOSPhotoItem*>& photos) {
  Collection collected;
  if ((albumId == camera_roll::kCameraRollId || albumId == camera_roll::kAllPhotosId) && OSVersion() >= kQueryFrom) {
    InterCameraRollQuery(collected);
  } else {
    auto found = Albums.find(albumId);
    // Only the all-photos id may lack an album; it then goes on with a null album and is put
    // together from the camera roll kinds.
    if (found == Albums.end() && albumId != camera_roll::kAllPhotosId)
      return;
    const IOSPhotoAlbumItem* album = found == Albums.end() ? nullptr : found->second.get();
    if (album == nullptr || album->Kind == 1000 || album->Kind == 1504) {
      InterCollectAlbums(kCameraRollKinds, sizeof(kCameraRollKinds) / sizeof(kCameraRollKinds[0]), collected);
    } else {
      for (const auto& member : album->AssetIDs) {
        auto item = Items.find(member.first);
        if (item == Items.end())
          continue;
        if (album->Kind == kLivePhotoKind)
          photos.push_back(InterMovieOfLivePhoto(item->second));
        else if (album->Kind == kLibraryAlbumKind)
          InterCollect(item->second, collected);
        else
          photos.push_back(item->second.get());
      }
    }
    // A virtual album gets its marked items here, in addition to stored members. It still needs an
    // entry in Albums, or the check above has already returned.
    for (const auto& entry : Items) {
      if (InterHasMark(albumId, *entry.second))
        photos.push_back(entry.second.get());
    }
  }
  // With nothing collected, the list keeps what was appended above as well as anything the caller
  // had in it.
  if (collected.empty())
    return;
  photos.clear();
  for (const auto& entry : collected)
    photos.push_back(entry.first.Item.get());
}

// SyncedItems holds only items read from the database. Photos added later are not in it, so they
// are found by converting the UUID of each pending addition to text. Without a match the output
// item is left unchanged.
bool CSqlitePhotoDB_6X::GetPhotoByUUID(const std::string& uuid, boost::shared_ptr<IOSPhotoItem>& item) {
  auto found = SyncedItems.find(uuid);
  if (found != SyncedItems.end()) {
    item = found->second;
    return true;
  }
  for (const auto& entry : Items) {
    std::string text;
    if (entry.second->Operator == Tavro_OperationType_Add && PhotoUuidText(entry.second->UUID, text) && text == uuid) {
      item = entry.second;
      return true;
    }
  }
  return false;
}
