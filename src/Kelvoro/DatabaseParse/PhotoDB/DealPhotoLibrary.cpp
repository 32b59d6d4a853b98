// The album fix-up after loading: members of the albums the join table leaves empty, and the library album's UUID.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"

#include <map>

#include "GUIDHelp.h"

namespace {

// The synced-library album, and the id its fixed UUID is made of.
constexpr int kLibraryUuidId = 100;

// The album kinds besides the library album that receive members, and which item goes where: the first rule whose
// condition holds decides.
const int kFilledKinds[] = {1602, 1615, 4001, 3572, 10004, 10005};

int InterTargetKind(const IOSPhotoItem& item) {
  const bool kept = item.TrashedState == 0;
  if (kept && item.KindSubtype == 10)
    return 1615;  // screenshots
  if (kept && item.KindSubtype == 1)
    return 4001;  // panoramas and scenes
  if (kept && item.KindSubtype == 101)
    return 10005;  // slow motion
  if (kept && item.KindSubtype == 102)
    return 10004;  // time-lapse
  if ((item.SavedAssetType == 3 && item.AlbumKind == 3572) || (kept && item.KindSubtype == 2))
    return 3572;  // live photos
  if (item.SavedAssetType == kSyncedAssetType)
    return kLibraryAlbumKind;
  if (item.SavedAssetType == 2)
    return 1602;  // photo stream
  return 0;
}

}  // namespace

IOSPhotoAlbumItem* CSqlitePhotoDB_6X::InterLibraryAlbum() {
  IOSPhotoAlbumItem* library = nullptr;
  for (const auto& entry : Albums) {
    if (entry.second->Kind == kLibraryAlbumKind)
      library = entry.second.get();
  }
  return library;
}

void CSqlitePhotoDB_6X::DealPhotoLibrary() {
  // Of several albums of one kind the last one met, the highest AlbumID, receives.
  std::map<int, IOSPhotoAlbumItem*> byKind;
  for (const auto& entry : Albums) {
    for (int kind : kFilledKinds) {
      if (entry.second->Kind == kind)
        byKind[kind] = entry.second.get();
    }
  }
  if (IOSPhotoAlbumItem* library = InterLibraryAlbum()) {
    CGUIDHelp::CreateGUIDByID(kLibraryUuidId, library->UUID);
    byKind[kLibraryAlbumKind] = library;
  }
  for (const auto& entry : Items) {
    auto album = byKind.find(InterTargetKind(*entry.second));
    if (album != byKind.end())
      album->second->AssetIDs[entry.first] = true;
  }
}
