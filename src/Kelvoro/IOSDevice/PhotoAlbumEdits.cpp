// Device object: the album edits (add, rename, delete) made in the photo library and handed to the phone by one
// photo sync each, under the photo-library lock.
#include <functional>
#include <string>

#include "GUIDHelp.h"
#include "JsonCovert.h"
#include "TextUtility.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/LeadingNumber.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/MediaRecords.h"
#include "Kelvoro/IOSDevice/OperationLog.h"

namespace {

constexpr int kEmptyAlbumId = 104;

}  // namespace

int CIOSDevice::AddPhotoAlbum(std::string& name, std::string& result) {
  CIOSOperationLog log("AddPhotoAlbum");
  boost::mutex::scoped_lock lock(m_mutexPhoto);
  ISqlitePhotoDB* library = GetPhotoLibrary();
  if (!library)
    return NoPhotoLibraryCode();
  boost::shared_ptr<IOSPhotoAlbumItem> added;
  library->AddPhotoAlbum(name, added);
  const int code = SyncPhotoLibrary(*library, boost::shared_ptr<IProgressCallback>(), nullptr);
  if (code != 0 || !added)
    return code;
  // The sync end read the library again: the album is found by its GUID under the id the phone gave it.
  const std::string guid = CGUIDHelp::ConvertBinGUIDToString(added->UUID);
  for (const auto& entry : library->Albums) {
    if (guid.empty() || zu::text::string_utility_t<char>::compare_nocase(
                            CGUIDHelp::ConvertBinGUIDToString(entry.second->UUID).c_str(), guid.c_str()) != 0)
      continue;
    boost::shared_ptr<Tavro_PhotoAlbum> album = zu::media::FixedAlbum(std::to_string(entry.first), added->ShowName);
    album->CanDelete = 1;
    album->Count = 1;
    CJsonConvert::JsonConvert(album, result);
    break;
  }
  return code;
}

int CIOSDevice::DeletePhotoAlbum(std::string& albumId) {
  CIOSOperationLog log("DeletePhotoAlbum");
  return InterEditPhotoAlbum(albumId, [](ISqlitePhotoDB& library, int id) { library.DeleteAlbum(id); });
}

int CIOSDevice::UpdatePhotoAlbum(std::string& albumId, std::string& name) {
  CIOSOperationLog log("UpdatePhotoAlbum");
  return InterEditPhotoAlbum(albumId, [&name](ISqlitePhotoDB& library, int id) { library.UpdateAlbumName(id, name); });
}

int CIOSDevice::InterEditPhotoAlbum(const std::string& albumId, const std::function<void(ISqlitePhotoDB&, int)>& edit) {
  boost::mutex::scoped_lock lock(m_mutexPhoto);
  ISqlitePhotoDB* library = GetPhotoLibrary();
  if (!library)
    return NoPhotoLibraryCode();
  if (albumId.empty())
    return kEmptyAlbumId;
  edit(*library, LeadingNumber(albumId));  // an id that names no album marks nothing; the sync runs all the same
  return SyncPhotoLibrary(*library, boost::shared_ptr<IProgressCallback>(), nullptr);
}
