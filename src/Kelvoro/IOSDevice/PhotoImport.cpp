// Device object: photos and videos imported into an album, through the companion app for the camera roll over
// USB, through the photo sync for every other album.
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "GUIDHelp.h"
#include "JsonCovert.h"
#include "TestWait.h"
#include "TextUtility.h"
#include "TimeCovert.h"
#include "WriteLog.h"
#include "Kelvoro/DatabaseParse/Catalogue/CatalogueFiles.h"
#include "Kelvoro/DatabaseParse/PhotoDB/CameraRoll.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/LeadingNumber.h"
#include "Kelvoro/DatabaseParse/PhotoDB/MovieExtension.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/PhotoRecord.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace {

// Imports local files into an album by one of two routes. ImportPhoto checks the request and the
// free space, then picks the route from the connection and the album. The app route copies each
// file to a drop folder, announces it and waits for the reply before the next one; the sync route
// adds the whole batch to the photo library and runs one sync. Both then look the new photos up in
// the library and return their records as JSON. The app route guards its socket with
// m_mutexAppChannel, and both use m_mutexPhoto for the library.
constexpr int kRetryWaitSeconds = 3;
const char kCameraVideo[] = "ID_CameraVideo";
const char kDropFolder[] = "/Documents/USBDownloadFile/";

typedef zu::text::string_utility_t<char> Text;

void InterLog(const char* line) { CWriteLog::Get()->WriteIOSLog(line); }

// The name a video goes to the app under: "IMG_" and its number of at least four digits.
std::string InterVideoName(int number, const std::string& ext) {
  char digits[16];
  // Four digits is a minimum: 7 gives "IMG_0007" and 12345 gives "IMG_12345". The longest int
  // takes 11 characters and a terminator, which fits in the buffer.
  std::snprintf(digits, sizeof digits, "%04d", number);
  return std::string("IMG_") + digits + "." + ext;
}

// A name the app's drop folder can take as it is: a plain name with no backslash and no "..".
bool InterPlainName(const std::string& name) {
  return zu::catalogue::IsPlainName(name) && name.find('\\') == std::string::npos &&
         name.find("..") == std::string::npos;
}

// The summed sizes of the local files; a file that cannot be measured adds -1.
long long InterTotalSize(const CommonPathParamList& items) {
  long long total = 0;
  for (const auto& item : items)
    total += zu::filesystem::file_utility::get_filesize(item->Path.c_str());
  return total;
}

// The announcement of the item under its name on the phone; false when the text is too long.
bool InterAnnouncement(const std::string& name, int index, int count, std::string& text) {
  const bool video = Text::find_nocase(name.c_str(), ".mov") || Text::find_nocase(name.c_str(), ".mp4");
  return app_channel::RequestText(video ? app_channel::kVideoFile : app_channel::kPhotoFile, name,
                                  app_channel::TotalProgress(index, count), text);
}

}  // namespace

int CIOSDevice::ImportPhoto(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                            std::string& result) {
  InterLog("ImportPhoto begin");
  CommonPathParamList items;
  if (!CJsonConvert::JsonConvert(files, items))
    return ios_result::kBadJson;
  for (const auto& item : items) {
    if (item->HasNul())
      return ios_result::kBadJson;
  }
  // The camera-video id carries no album number, so it goes on as 0 and is recognised by its text
  // below.
  const int album = albumId == kCameraVideo ? 0 : LeadingNumber(albumId);
  bool cameraRoll = false;
  {
    // The lock covers just this lookup. Both routes take the same mutex again, and it is not
    // recursive, so holding it across those calls would block this thread on itself.
    boost::mutex::scoped_lock lock(m_mutexPhoto);
    ISqlitePhotoDB* library = GetPhotoLibrary();
    if (!library)
      return NoPhotoLibraryCode();
    cameraRoll = albumId == kCameraVideo || camera_roll::ListsCameraRoll(*library, album);
  }
  const long long totalBytes = InterTotalSize(items);
  long long freeBytes = 0;
  long long phoneBytes = 0;
  GetDiskSpace(&freeBytes, &phoneBytes);
  // The files must be strictly smaller than the free space: an exact fit is refused, and with 0
  // bytes free even an empty request is.
  if (!(totalBytes < freeBytes)) {
    InterLog("ImportPhoto InsufficientStorage");
    return ios_result::kNoSpace;
  }
  // Over the network the camera roll goes by the sync route too, since the app route is taken only
  // on other connections.
  if (m_eConnectMode != Tavro_ConnectMode_Network &&
      (album == camera_roll::kCameraRollId || album == camera_roll::kAllPhotosId || cameraRoll))
    return InterImportByApp(items, totalBytes, progress, cancel, result);
  return InterImportBySync(items, album, progress, cancel, result);
}

int CIOSDevice::InterImportByApp(CommonPathParamList& items, long long totalBytes, TavroProgress progress, int* cancel,
                                 std::string& result) {
  InterLog("import by app begin");
  // Every name and its announcement are checked before anything reaches the phone.
  std::string text;
  for (const auto& item : items) {
    const std::string ext = zu::filesystem::path_utility::get_file_ext(item->ID.c_str());
    // A movie is announced under a generated name, so that form is tested here. Its real number is
    // not known until the channel is open, and 0 stands in for it.
    const std::string announced = IsMovieExtension(ext) ? InterVideoName(0, ext) : item->ID;
    if (!InterPlainName(item->ID) || !InterAnnouncement(announced, 1, 1, text))
      return ios_result::kBadJson;
  }
  const int count = static_cast<int>(items.size());
  std::vector<std::string> names;
  int code = 0;
  {
    // Held for the whole batch, so another request cannot put its messages between an announcement
    // and its reply.
    boost::mutex::scoped_lock channel(m_mutexAppChannel);
    const int opened = OpenAppChannel();
    if (opened == ios_result::kGeneralFailure)
      InterLog("SendMsgToApp error");
    else if (opened == app_channel::kRefused)
      InterLog("NotUnAuthorizedIOSApp error");
    if (opened != 0)
      return opened;
    // Zero means no number has been set yet. If the library's last file number is 41, counting
    // starts at 42; without a library it starts at 1. The photo lock is taken here inside the
    // channel lock, so code that needs both must keep that order or risk a deadlock.
    if (m_nAppFileCounter == 0) {
      boost::mutex::scoped_lock lock(m_mutexPhoto);
      ISqlitePhotoDB* library = GetPhotoLibrary();
      m_nAppFileCounter = (library ? library->GetPhotoLastFileNumber() : 0) + 1;
    }
    // One record serves the whole batch: the item count and total bytes stay fixed, while the
    // index and the offset move on with each file. The copies hold a plain pointer to it, so it
    // must outlive them.
    ProgressCallbackParam record;
    record.m_iType = count;
    record.m_fScale = static_cast<float>(totalBytes);
    for (const auto& item : items) {
      ++record.m_iIndex;
      const std::string ext = zu::filesystem::path_utility::get_file_ext(item->ID.c_str());
      // The item takes its new name before the announcement and the copy are built, so both use
      // the same one.
      if (IsMovieExtension(ext))
        item->ID = InterVideoName(m_nAppFileCounter, ext);
      InterAnnouncement(item->ID, record.m_iIndex, count, text);  // fits: measured above at its longest
      boost::shared_ptr<CopyFileParam> copy(new CopyFileParam);
      copy->m_strSrcPath = item->Path;
      copy->m_strDstDir = kDropFolder;
      copy->m_strDstName = item->ID;
      copy->m_pCancel = cancel;
      copy->m_pProgressParam = &record;
      copy->m_pCallback = progress;
      const int copied = m_pAppFileSystem->CopyFileToDevice(copy);
      // A failure leaves the loop without returning, so photos the app has already named are still
      // looked up and reported along with the error code.
      if (copied != 0) {
        InterLog("CopyFileToDevice fail");
        app_channel::Disconnect(&m_appSocket.fd);
        code = copied;
        break;
      }
      record.m_fOffset += static_cast<float>(zu::filesystem::file_utility::get_filesize(item->Path.c_str()));
      // Counted once the copy is done, even if the announcement then fails, so the next movie does
      // not reuse the number. Starting at 42, a photo followed by a movie makes the movie
      // "IMG_0043".
      ++m_nAppFileCounter;  // photos use up numbers too
      if (!SendMsgToApp(&m_appSocket.fd, text)) {
        code = ios_result::kSendFailed;
        break;
      }
      std::string reply;
      if (!app_channel::RecvReply(&m_appSocket.fd, TestWaitMs(app_channel::kAnnouncementWaitSeconds * 1000), reply)) {
        code = ios_result::kReceiveFailed;
        break;
      }
      Json::Value answer;
      // A reply without a text "photoname" adds an empty name, which the lookup below skips; the
      // import itself goes on.
      const bool named = app_channel::ReplyObject(reply, answer) && answer["photoname"].isString();
      names.push_back(named ? answer["photoname"].asString() : std::string());
    }
  }
  InterLog("return import data");
  Tavro_PhotoInfoList photos;
  {
    boost::mutex::scoped_lock lock(m_mutexPhoto);
    // The library is read again because the app, not this library object, added the photos.
    if (ISqlitePhotoDB* library = GetPhotoLibrary(true)) {
      CIOSFileSystem phone(MediaAfc());
      const int offset = CTimeCovert::PhoneOffset(TimeZoneOffset());
      for (const std::string& name : names) {
        // The table runs from the highest id down: the newest photo of that name is met first.
        for (const auto& entry : library->Items) {
          if (name.empty() || zu::filesystem::path_utility::get_file_name(entry.second->Path.c_str()) != name)
            continue;
          boost::shared_ptr<Tavro_PhotoInfo> photo = MakePhotoRecord(*entry.second, phone, offset);
          photo->Duration = 0;
          photos.push_back(photo);
          break;
        }
      }
    }
  }
  CJsonConvert::JsonConvert(photos, result);
  InterLog("ImportPhoto end");
  return code;
}

int CIOSDevice::InterImportBySync(const CommonPathParamList& items, int album, TavroProgress progress, int* cancel,
                                  std::string& result) {
  boost::mutex::scoped_lock lock(m_mutexPhoto);
  ISqlitePhotoDB* library = GetPhotoLibrary();
  if (!library)
    return NoPhotoLibraryCode();
  library->GetDataBaseNew();
  std::vector<int> added;
  std::vector<std::string> pending;
  for (const auto& item : items) {
    IOSPhotoItem* photo = nullptr;
    library->AddPhoto(item->Path, album, photo);
    if (!photo) {
      // Nothing of a request that cannot be imported whole stays for a later sync.
      for (int id : added)
        library->WithdrawPhoto(id);
      return ios_result::kGeneralFailure;
    }
    photo->Param = item->ParamText;
    added.push_back(photo->AssetID);
    // The UUID is kept as text because the photos are looked up by it after the sync, when the
    // library may have been read again.
    pending.push_back(CGUIDHelp::ConvertBinGUIDToString(photo->UUID));
  }
  const int synced = SyncPhotoLibrary(*library, progress, cancel);
  if (synced != 0) {
    InterLog("ImportPhoto end");
    return synced;
  }
  CIOSFileSystem phone(MediaAfc());
  const int offset = CTimeCovert::PhoneOffset(TimeZoneOffset());
  Tavro_PhotoInfoList photos;
  // If the first pass finds two of three photos, the third alone waits three seconds for the
  // second pass. One still absent then is left out of the result, and the code stays 0.
  for (int pass = 0; pass < 2 && !pending.empty(); ++pass) {
    if (pass == 1) {
      // Other photo calls can run during the wait. A disconnect may release the library meanwhile,
      // so the pointer is fetched again once the lock is back.
      lock.unlock();
      std::this_thread::sleep_for(std::chrono::milliseconds(TestWaitMs(kRetryWaitSeconds * 1000)));
      lock.lock();
      library = GetPhotoLibrary(true);  // read again: the phone may have taken the photos in since
      if (!library)
        break;
    }
    std::vector<std::string> missing;
    for (const std::string& uuid : pending) {
      boost::shared_ptr<IOSPhotoItem> entry;
      if (!library->GetPhotoByUUID(uuid, entry) || !entry) {
        missing.push_back(uuid);
        continue;
      }
      boost::shared_ptr<Tavro_PhotoInfo> photo = MakePhotoRecord(*entry, phone, offset, false);
      photo->Width = photo->Height = 0;
      photo->Duration = 0;
      photos.push_back(photo);
    }
    pending.swap(missing);
  }
  CJsonConvert::JsonConvert(photos, result);
  InterLog("ImportPhoto end");
  return 0;
}
