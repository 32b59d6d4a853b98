// Whole files between the computer and the phone as media items: downloads of what the app makes, uploads of a
// list of files, deletions of a list of items, and the phone's file-system object.
#include <map>

#include "AppUtility.h"
#include "CopyFileParam.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/AndroidFileSystem/AndroidFileSystem.h"
#include "Vestrel/AndroidFileSystem/MediaKinds.h"
#include "Vestrel/AndroidFileSystem/TavroAndroidFileSystem.h"
#include "XNetCore/XNetCore.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace {

// The answer once the cancel flag is seen set between two files.
constexpr int kCancelled = 1;

// A null flag means the request cannot be cancelled. The atomic read makes each check look at the
// flag afresh, as another thread may set it during the import.
bool InterCancelled(const int* cancel) { return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; }

// A local file whose size cannot be read counts 0 bytes; it fails on its own turn.
unsigned long long InterLocalSize(const std::string& path) {
  const long long size = zu::filesystem::file_utility::get_filesize(path.c_str());
  // Without the test a size of -1 would become 18446744073709551615 and ruin the progress total.
  return size > 0 ? static_cast<unsigned long long>(size) : 0;
}

}  // namespace

// The request travels twice: encoded in the query, and as it stands in the "type" and "data"
// headers.
int CTavroAndroidDevice::InterHttpFile(int type, const std::string& data, const std::string& file) {
  std::string encoded;
  CAppUtil::URLEncode(data, encoded);
  const std::string url = GetAppAddress() + "/file?type=" + std::to_string(type) + "&data=" + encoded;
  std::map<std::string, std::string> headers{{"type", std::to_string(type)}, {"data", data}};
  return AndroidTransferResult(NetCore_DownloadFile(url, file, nullptr, nullptr, nullptr, 0, &headers));
}

// Files go up one by one, and an ordinary failure does not stop the rest. If the second of three
// fails with 5007, the third is still sent, result holds two records and 5007 is returned.
int CTavroAndroidDevice::InterImportFile(MediaFileType kind, const std::string& items, const std::string& folder,
                                         boost::shared_ptr<IProgressCallback> progress, int* cancel,
                                         std::string& result, const std::string& albumId) {
  result.clear();
  if (!IsMediaKind(kind))
    return kAndroidNotSupported;
  CAndroidFileSystem files(this);
  const CommonPathParamList list = ReadRequestItems(items);
  ProgressCallbackParam context;
  context.m_iType = static_cast<int>(list.size());
  // Summed before the first upload, so the scale stays the same for every file.
  unsigned long long total = 0;
  for (const auto& item : list)
    total += InterLocalSize(item->Path);

  MediaRecordList stored;
  int code = 0;
  for (const auto& item : list) {
    if (InterCancelled(cancel)) {
      code = kCancelled;
      break;
    }
    context.m_iIndex += 1;
    context.m_fScale = static_cast<float>(total);
    context.m_pText = &item->ParamText;
    boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
    param->m_strSrcPath = item->Path;
    param->m_strDstName = zu::filesystem::path_utility::combine(folder.c_str(), item->ID.c_str(), "/");
    param->m_pCancel = cancel;
    param->m_pProgressParam = &context;
    param->m_pCallback = progress;
    // Each file needs its own record, since stored keeps the pointers until the end.
    param->m_pMedia = NewMediaRecord(kind);
    param->m_iMediaType = kind;
    param->m_strAlbumID = albumId;
    const int copied = files.CopyFileToDevice(param);
    if (copied == 0 && param->m_pMedia)
      stored.push_back(param->m_pMedia);
    if (copied != 0 && code == 0)
      code = copied;
    // These two end the request, but code keeps an earlier file's failure if there was one.
    if (copied == CAndroidFileSystem::kRefused || copied == CAndroidFileSystem::kRejected)
      break;
    // A copy that fails with the flag set counts as cancelled, replacing any earlier code.
    if (copied != 0 && InterCancelled(cancel)) {
      code = kCancelled;
      break;
    }
    // Failed files advance the offset too: sizes 100 and 300 put the third file's start 400
    // further on.
    context.m_fOffset += static_cast<float>(InterLocalSize(item->Path));
  }
  // Reached after every break as well, so files stored before a stop are still reported.
  WriteMediaRecords(kind, stored, result);
  return code;
}

int CTavroAndroidDevice::DeleteMediaFile(MediaFileType kind, const std::string& items) {
  CAndroidFileSystem files(this);
  for (const auto& item : ReadRequestItems(items)) {
    const int code = files.DeleteFile(kind, item->ID, item->Path);
    // Items deleted before the failing one stay deleted.
    if (code != 0)
      return code;
  }
  return 0;
}

boost::shared_ptr<ITavroFileSystem> CTavroAndroidDevice::GetFileSystemInstance(const std::string&) {
  boost::shared_ptr<CTavroAndroidFileSystem> files(new CTavroAndroidFileSystem);
  // The file-system object is given a weak pointer, which does not by itself keep the device
  // alive.
  files->SetDevice(weak_from_this());
  return files;
}
