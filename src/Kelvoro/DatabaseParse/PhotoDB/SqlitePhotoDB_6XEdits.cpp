// Album and photo edits in memory: new albums with the bundle's default picture, imports with their device names,
// deletions and renames as pending changes, and the lists of added photos.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

#include <sys/stat.h>

#include <climits>
#include <cstdio>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/PhotoDB/MovieExtension.h"
#include "TimeCovert.h"
#include "filesystem/bundle_utility.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace {

// The albums the computer made and keeps in sync.
const char kDefaultPicture[] = "default.jpg";
// Imports go to /PhotoData/Sync/<folder>SYNCD/IMG_<number>, numbers 1 to 999 in each folder.
constexpr int kFileNumbersPerFolder = 1000;
// The duration given to every imported video.
constexpr double kImportedVideoDuration = 1.0;

// The text GUID is kept as its binary form; code that needs the text, such as the RepairItems key,
// converts it back from there.
void InterNewUuid(CVariant& uuid) { CGUIDHelp::ConvertStringToBinGUID(CGUIDHelp::CreateGUID_D(), uuid); }

// Adds the photo to the album; an album made in this session stays new, any other is changed.
void InterAddMember(IOSPhotoAlbumItem& album, int assetId) {
  album.AssetIDs[assetId] = true;
  if (album.Operator != Tavro_OperationType_Add)
    album.Operator = Tavro_OperationType_Modify;
}

}  // namespace

// The result stays empty when the database is not loaded or the ids are used up. Otherwise the
// caller gets the album even if the default picture is missing or cannot be added, because the
// outcome of AddPhoto is not checked.
void CSqlitePhotoDB_6X::AddPhotoAlbum(const std::string& name, boost::shared_ptr<IOSPhotoAlbumItem>& album) {
  album.reset();
  if (!m_bLoaded || MaxAlbumID == INT_MAX)
    return;
  boost::shared_ptr<IOSPhotoAlbumItem> made(new IOSPhotoAlbumItem);
  made->AlbumID = ++MaxAlbumID;
  made->Kind = kComputerAlbumKind;
  made->ShowName = name;
  made->Operator = Tavro_OperationType_Add;
  InterNewUuid(made->UUID);
  // The album has to be stored before the picture is added, since AddPhoto looks its target up in
  // Albums by id.
  Albums[made->AlbumID] = made;
  album = made;
  const std::string picture = zu::filesystem::bundle_utility::get_resource_path(kDefaultPicture);
  if (!picture.empty() && zu::filesystem::file_utility::is_file_exist(picture.c_str())) {
    IOSPhotoItem* photo = nullptr;
    AddPhoto(picture, made->AlbumID, photo);
  }
}

// On success the pointer refers to an item that Items owns, so the caller must not delete it. It
// is null when the database is not loaded, the album or the library album is missing, or the
// source file cannot be read.
void CSqlitePhotoDB_6X::AddPhoto(const std::string& path, int albumId, IOSPhotoItem*& photo) {
  photo = nullptr;
  auto target = Albums.find(albumId);
  IOSPhotoAlbumItem* library = InterLibraryAlbum();
  struct stat source {};
  if (!m_bLoaded || target == Albums.end() || library == nullptr || stat(path.c_str(), &source) != 0)
    return;
  // After 998 the next number is 999 in the same folder; after 999 the test gives 1000 >= 1000, so
  // the folder number goes up and counting restarts at 1.
  const bool nextFolder = LastFileNumber + 1 >= kFileNumbersPerFolder;
  // Both limits are tested before anything changes, so a refused photo uses up no number and
  // enters no album.
  if (MaxAssetID == INT_MAX || (nextFolder && SyncDirNumber == INT_MAX))
    return;  // no id or folder number left
  boost::shared_ptr<IOSPhotoItem> item(new IOSPhotoItem);
  item->Operator = Tavro_OperationType_Add;
  item->LocalPath = path;
  item->SavedAssetType = kSyncedAssetType;
  InterNewUuid(item->UUID);
  item->AssetID = ++MaxAssetID;
  item->DateCreated = CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(static_cast<double>(source.st_mtime), 0);
  item->ModificationDate = item->DateCreated;
  InterAddMember(*target->second, item->AssetID);
  if (library != target->second.get())
    InterAddMember(*library, item->AssetID);
  if (nextFolder) {
    ++SyncDirNumber;
    LastFileNumber = 1;
  } else {
    ++LastFileNumber;
  }
  const std::string ext = zu::filesystem::path_utility::get_file_ext(path.c_str());
  // Folder 101 and number 7 give /PhotoData/Sync/101SYNCD/IMG_0007.JPG. A movie keeps its own
  // extension, while every other file is named JPG whatever its source is called.
  const bool video = IsMovieExtension(ext);
  char name[64];
  std::snprintf(name, sizeof(name), "/PhotoData/Sync/%dSYNCD/IMG_%04d.%s", SyncDirNumber, LastFileNumber,
                video ? ext.c_str() : "JPG");
  item->Path = name;
  if (video)
    item->Duration = kImportedVideoDuration;
  Items[item->AssetID] = item;
  RepairItems[CGUIDHelp::ConvertBinGUIDToString(item->UUID)] = item;
  photo = item.get();
}

// The album is only marked and stays in Albums; Create_Operations then leaves it out of the list.
// Its photos are not touched.
bool CSqlitePhotoDB_6X::DeleteAlbum(int albumId) {
  auto album = Albums.find(albumId);
  if (!m_bLoaded || album == Albums.end() || album->second->Kind != kComputerAlbumKind)
    return false;
  album->second->Operator = Tavro_OperationType_Delete;
  return true;
}

bool CSqlitePhotoDB_6X::DeletePhoto(int assetId) {
  auto item = Items.find(assetId);
  if (!m_bLoaded || item == Items.end())
    return false;
  item->second->Operator = Tavro_OperationType_Delete;
  return true;
}

// Takes back a photo that is still pending as added; others are left alone. Unlike DeletePhoto it
// removes the entry itself, so raw pointers from AddPhoto or GetAddPhoto must not be used
// afterwards. The file number is not given back.
void CSqlitePhotoDB_6X::WithdrawPhoto(int assetId) {
  auto item = Items.find(assetId);
  if (item == Items.end() || item->second->Operator != Tavro_OperationType_Add)
    return;
  // The key comes from the item, so this has to happen before the item leaves Items.
  RepairItems.erase(CGUIDHelp::ConvertBinGUIDToString(item->second->UUID));
  for (auto& album : Albums)
    album.second->AssetIDs.erase(assetId);
  Items.erase(item);
}

bool CSqlitePhotoDB_6X::UpdateAlbumName(int albumId, const std::string& name) {
  auto album = Albums.find(albumId);
  if (!m_bLoaded || album == Albums.end() || album->second->Kind != kComputerAlbumKind)
    return false;
  album->second->ShowName = name;
  album->second->Operator = Tavro_OperationType_Modify;
  return true;
}

void CSqlitePhotoDB_6X::GetAddPhoto(std::list<IOSPhotoItem*>& photos) {
  for (const auto& entry : Items) {
    if (entry.second->Operator == Tavro_OperationType_Add)
      photos.push_back(entry.second.get());
  }
}

// Reads AddedItems, which Create_Operations fills, so photos added since then appear in
// GetAddPhoto but not here. The shared pointers keep the items alive for the caller.
void CSqlitePhotoDB_6X::GetAddPhotoList(std::list<boost::shared_ptr<IOSPhotoItem>>& photos) {
  photos.insert(photos.end(), AddedItems.begin(), AddedItems.end());
}

// Once the mark is gone, WithdrawPhoto no longer removes these photos; they stay in Items and in
// their albums.
void CSqlitePhotoDB_6X::ClearAddPhoto() {
  for (const auto& entry : Items) {
    if (entry.second->Operator == Tavro_OperationType_Add)
      entry.second->Operator = Tavro_OperationType_None;
  }
  AddedItems.clear();
}
