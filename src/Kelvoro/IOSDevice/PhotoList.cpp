// Device object: the photos of an album, its camera videos or its trash a page at a time, and a photo's thumbnail,
// from the kept photo library under the photo-library lock.
#include <string>
#include <vector>

#include "TextUtility.h"
#include "TimeCovert.h"
#include "Kelvoro/DatabaseParse/PhotoDB/CameraRoll.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/LeadingNumber.h"
#include "Kelvoro/DatabaseParse/PhotoDB/MovieExtension.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaPage.h"
#include "Kelvoro/IOSDevice/PhotoRecord.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "WriteLog.h"
#include "filesystem/path_utility.h"

namespace {

constexpr int kInTrash = 1;
const char kCameraVideo[] = "CameraVideo";
const char kTrashed[] = "Trashed";

// Whether the photo belongs to the view; the camera-video view marks the camera roll's movie files first.
bool InterInView(const std::string& view, IOSPhotoItem& photo) {
  if (view.empty())
    return photo.TrashedState != kInTrash;
  if (view == kTrashed)
    return photo.TrashedState == kInTrash;
  if (view != kCameraVideo)
    return false;
  if (IsMovieExtension(zu::filesystem::path_utility::get_file_ext(photo.Path.c_str())) &&
      photo.Path.find("/DCIM") != std::string::npos)
    photo.Param = kCameraVideo;
  return photo.Param == kCameraVideo && photo.TrashedState != kInTrash && photo.Operator != Tavro_OperationType_Delete;
}

}  // namespace

int CIOSDevice::GetPhoto(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) {
  CWriteLog::Get()->WriteIOSLog("GetPhoto begin");
  CWriteLog::Get()->WriteIOSLog(albumId.c_str());
  std::vector<std::string> pieces;
  const int found = zu::text::string_utility_t<char>::split_string(albumId, "_", pieces, false);
  if (found == 0 || found > 2)
    return ios_result::kBadJson;
  bool made = false;
  {
    boost::mutex::scoped_lock lock(m_mutexPhoto);
    made = static_cast<bool>(m_pPhotoLibrary);
  }
  std::string scratch;
  const int read = made ? 0 : GetPhotoAlbum(scratch);
  if (read != 0)
    return read;
  boost::mutex::scoped_lock lock(m_mutexPhoto);
  ISqlitePhotoDB* library = m_pPhotoLibrary.get();
  if (!library)  // disconnected since
    return NoPhotoLibraryCode();
  const int album = found == 2 ? library->GetCameraPhotoAlbumID() : LeadingNumber(pieces[0]);
  const std::string view = found == 2 ? pieces[1] : std::string();
  // A real album that lists the camera roll; the virtual ids are not counted as one.
  const bool cameraRoll = album != camera_roll::kCameraRollId && album != camera_roll::kAllPhotosId &&
                          camera_roll::ListsCameraRoll(*library, album);
  std::list<IOSPhotoItem*> photos;
  library->GetPhoto(album, photos);
  CIOSFileSystem files(MediaAfc());
  const int offset = CTimeCovert::PhoneOffset(TimeZoneOffset());
  CMediaPage<Tavro_PhotoInfo> page(start, count, list, user);
  for (IOSPhotoItem* photo : photos) {
    if (!InterInView(view, *photo))
      continue;
    if (photo->AlbumKind == kLibraryAlbumKind && (cameraRoll || album == camera_roll::kCameraRollId))
      continue;  // the synced library's photos show in the camera roll's own entries
    page.Add(MakePhotoRecord(*photo, files, offset));
    if (page.HandedOverFull())
      return 0;
  }
  page.Finish();
  CWriteLog::Get()->WriteIOSLog("GetPhoto end");
  return 0;
}

int CIOSDevice::GetPhotoShortcut(std::string& photoId, int width, std::string& picture, std::string&) {
  boost::mutex::scoped_lock lock(m_mutexPhoto);
  ISqlitePhotoDB* library = GetPhotoLibrary();
  if (!library)
    return NoPhotoLibraryCode();
  return library->CreatePhotoThumbnail(LeadingNumber(photoId), width, picture) ? 0 : -1;
}
