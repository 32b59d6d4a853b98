// Device object: the photo albums read afresh from the phone's photo library under the photo-library lock, with
// the special albums under their fixed names and the camera roll's views before each camera roll.
#include <list>
#include <string>

#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/OperationLog.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

namespace {

// Phones whose camera roll also shows a trash.
constexpr int kTrashAbove = 799;
// Shared by the table and by GetPhotoAlbum, which leaves this album out when it has no assets.
constexpr int kLivePhotoKind = 3572;

// How an album row counts its photos.
enum class Counted { Assets, NotCounted, PresentFiles, Listed };

// One rule for presenting an album: the kind it matches, the name shown, what the host may do with
// it, how it is counted and whether the camera roll's views go before it.
struct AlbumRow {
  int kind;
  const char* name;  // null: the entry's own name
  int canImport, canDeleteChild, canDeleteAlbum;
  Counted count;
  bool cameraRoll;
};

const AlbumRow kRows[] = {
    {0, "$CameraRoll$", 1, 1, 0, Counted::NotCounted, true},
    {1000, "$CameraRoll$", 1, 1, 0, Counted::NotCounted, true},
    {1504, "$CameraRoll$", 1, 1, 0, Counted::NotCounted, true},
    {1602, "$PhotoStream$", 0, 0, 0, Counted::PresentFiles, false},
    {1552, "$PhotoLibrary$", 1, 1, 0, Counted::Assets, false},
    {1615, "$ScreenShot$", 0, 1, 0, Counted::Assets, false},
    {4001, "$MUL_AllScene$", 0, 1, 0, Counted::Assets, false},
    {kLivePhotoKind, "$MUL_LivePhoto$", 0, 1, 0, Counted::Assets, false},
    {10001, "$BurstPhoto$", 0, 0, 0, Counted::Listed, false},
    {10002, "$SelfPhoto$", 0, 0, 0, Counted::Listed, false},
    {10006, "$LocationPhoto$", 0, 0, 0, Counted::Listed, false},
    {10007, "$FavoritePhoto$", 0, 0, 0, Counted::Listed, false},
    {2, nullptr, 0, 1, 0, Counted::Assets, false},
};
// Stands for any kind the table lacks: the entry keeps its own name and may be imported into and
// deleted. Kind 2 also keeps its own name but has its own row, because it allows neither.
const AlbumRow kUserAlbum = {-1, nullptr, 1, 1, 1, Counted::Assets, false};

const AlbumRow& InterRow(int kind) {
  for (const AlbumRow& row : kRows) {
    if (row.kind == kind)
      return row;
  }
  return kUserAlbum;
}

boost::shared_ptr<Tavro_PhotoAlbum> InterAlbum(const std::string& id, const std::string& name, int canImport,
                                               int canDeleteChild, int canDeleteAlbum, int count) {
  boost::shared_ptr<Tavro_PhotoAlbum> album(new Tavro_PhotoAlbum);
  album->ID = id;
  album->ShowName = name;
  album->CanImport = canImport;
  album->CanDeleteChild = canDeleteChild;
  album->CanDelete = canDeleteAlbum;
  album->Count = count;
  return album;
}

// Returns -1 for an album left uncounted, which differs from 0 for an empty one. Asset counts come
// from the entry itself, while the other two ways fetch the photo list. PresentFiles then asks the
// phone about each file, so five listed photos with three files present give 3.
int InterCount(const AlbumRow& row, IOSPhotoAlbumItem& album, ISqlitePhotoDB& library, CIOSFileSystem& files) {
  if (row.count == Counted::Assets)
    return static_cast<int>(album.AssetIDs.size());
  if (row.count == Counted::NotCounted)
    return -1;
  std::list<IOSPhotoItem*> photos;
  library.GetPhoto(album.AlbumID, photos);
  if (row.count == Counted::Listed)
    return static_cast<int>(photos.size());
  int present = 0;
  for (const IOSPhotoItem* photo : photos)
    present += files.FileExist(photo->Path) ? 1 : 0;
  return present;
}

}  // namespace

int CIOSDevice::GetPhotoAlbum(std::string& json) {
  CIOSOperationLog log("GetPhotoAlbum");
  boost::mutex::scoped_lock lock(m_mutexPhoto);
  ISqlitePhotoDB* library = GetPhotoLibrary(true);
  if (!library)
    return NoPhotoLibraryCode();
  std::list<IOSPhotoAlbumItem*> entries;
  library->GetPhotoAlbums(entries);
  CIOSFileSystem files(MediaAfc());
  Tavro_PhotoAlbumList albums;
  for (IOSPhotoAlbumItem* entry : entries) {
    const AlbumRow& row = InterRow(entry->Kind);
    // The test comes before the count and the append, so an empty album of this kind leaves no
    // trace in the list.
    if (row.kind == kLivePhotoKind && entry->AssetIDs.empty())
      continue;
    const int count = InterCount(row, *entry, *library, files);
    // On version 800 a camera roll yields three albums: videos, trash, then the roll itself. On
    // 799 the trash is left out. The part of these ids after the underscore is the view name
    // GetPhoto selects by.
    if (row.cameraRoll) {
      albums.push_back(InterAlbum("ID_CameraVideo", "$CameraVideo$", 1, 1, 0, -1));
      if (OSVersion() > kTrashAbove)
        albums.push_back(InterAlbum("ID_Trashed", "$Trashed$", 0, 0, 0, -1));
    }
    albums.push_back(InterAlbum(std::to_string(entry->AlbumID), row.name ? row.name : entry->ShowName, row.canImport,
                                row.canDeleteChild, row.canDeleteAlbum, count));
  }
  // This fixed album closes the list, but only when some other album was listed; an empty library
  // gives an empty list.
  if (!albums.empty())
    albums.push_back(InterAlbum("10003", "$MyPhoto$", 1, 1, 0, -1));
  json = "[]";
  CJsonConvert::JsonConvert(albums, json);
  return 0;
}
