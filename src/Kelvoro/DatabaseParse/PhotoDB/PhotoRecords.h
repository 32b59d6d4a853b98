// Photo-library records: one photo or video, one album, the listing key and the orders of the library's maps.
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Records/TavroBaseItem.h"
#include "Variant.h"

// Saved asset type of a photo synced from a computer; album kinds of the synced-library album and of the albums a
// computer made and keeps in sync.
constexpr int kSyncedAssetType = 256;
constexpr int kLibraryAlbumKind = 1552;
constexpr int kComputerAlbumKind = 1550;

// Orders a map from the greatest key down.
template <typename T>
struct MyCompare {
  bool operator()(const T& a, const T& b) const { return a > b; }
};

// One photo or video. Of the base records: Operator (the pending change), ShowName, Path ("/" + directory + "/" +
// file name), Size, Param (the listing's "CameraVideo" mark) and Extra (the asset's original file name).
class IOSPhotoItem : public Tavro_MediaBase {
 public:
  IOSPhotoItem() { MediaType = MediaFileType_Photo; }

  int AssetID = 0;                // Z_PK of ZGENERICASSET
  int SavedAssetType = 0;         // 0 and 3 the phone's own, 256 synced from a computer
  int AlbumKind = 0;              // kind of the album the asset is counted under
  double DateCreated = 0.0;       // seconds since 2001-01-01 00:00:00 UTC
  double ModificationDate = 0.0;  // seconds since 2001-01-01 00:00:00 UTC
  double Duration = 0.0;
  int ThumbnailIndex = 0;
  CVariant UUID;  // 16-byte buffer
  int TrashedState = 0;
  int Orientation = 1;
  std::string LocalPath;      // computer file of a photo being imported
  std::string LocalCopyPath;  // computer copy of the phone's file
  std::string FileName;
  int Width = 0;
  int Height = 0;
  bool IsBurst = false;
  int KindSubtype = 0;
  int VisibilityState = 0;
  int CameraCaptureDevice = 0;  // non-zero for the front camera
  bool HasLocation = false;
  int Favorite = 0;
  std::string ExifTimestamp;
};

// One album (ShowName its title); virtual albums 10000 to 10007 have no UUID value.
class IOSPhotoAlbumItem : public Tavro_BaseItem {
 public:
  int AlbumID = 0;
  int Kind = 0;
  std::map<int, bool, MyCompare<int>> AssetIDs;
  CVariant UUID;  // 16-byte buffer
};

// Sort key of an album listing: by the item's creation second, then by AssetID.
struct PhotoStruct {
  int AssetID = 0;
  boost::shared_ptr<IOSPhotoItem> Item;

  bool operator<(const PhotoStruct& other) const;
};

// The upper-case 8-4-4-4-12 text of a record's UUID; false when it holds no 16-byte value.
bool PhotoUuidText(const CVariant& uuid, std::string& text);

// Seconds cut to a whole number toward zero; times outside the 64-bit range (or not a number) are held at its ends
// (or 0), so that phone data never makes the cut undefined.
long long PhotoWholeSeconds(double seconds);

// Reverses T's ordering: a listing keyed by it runs newest first, within a second from the highest AssetID down.
template <typename T>
struct MyCompare2 {
  bool operator()(const T& a, const T& b) const { return b < a; }
};
