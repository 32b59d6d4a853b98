// The host-facing Android file system over the device object's command channel and file transfers.
#include "Vestrel/AndroidFileSystem/TavroAndroidFileSystem.h"

#include <algorithm>
#include <map>

#include <json/json.h>

#include "CopyFileParam.h"
#include "FolderRecord.h"
#include "JsonCovert.h"
#include "JsonText.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/AndroidFileSystem/AndroidFileSystem.h"
#include "WriteLog.h"
#include "filesystem/path_utility.h"

namespace {

// The "Deep" of a listing of the whole tree.
constexpr int kWholeTree = 128;
// The app's answer to a download of a file it does not have: HTTP 404.
constexpr int kNoSuchFileStatus = 404;

// A null flag means that the call cannot be cancelled. The atomic load lets another thread set the
// flag meanwhile; relaxed is enough because no other data is passed along with it.
bool InterCancelled(const int* cancel) { return cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; }

using zu::filesystem::path_utility::has_nul;

// True when an item of the list names a path or file with a NUL.
bool InterAnyNul(const CommonPathParamList& items) {
  return std::any_of(items.begin(), items.end(),
                     [](const boost::shared_ptr<CommonPathParam>& item) { return item->HasNul(); });
}

}  // namespace

int CTavroAndroidFileSystem::CreateDir(std::string& parent, std::string& name, std::string& answer) {
  // combine below takes C strings, which end at the first NUL: a name of "a", NUL, "b" would
  // create the folder "a".
  if (has_nul(parent) || has_nul(name))
    return kBadRequest;
  // The locked pointer keeps the device alive until the method returns; CAndroidFileSystem gets
  // only the raw pointer.
  boost::shared_ptr<CTavroAndroidDevice> device = m_pDevice.lock();
  if (!device)
    return kDeviceGone;
  const std::string path = zu::filesystem::path_utility::combine(parent.c_str(), name.c_str(), "/");
  const int code = CAndroidFileSystem(device.get()).CreateDirTree(path);
  if (code != 0)
    return code;
  // The answer is written only after success; on the error returns above it keeps what the caller
  // passed in.
  WriteNewFolderRecord(path, answer);
  return 0;
}

int CTavroAndroidFileSystem::GetFileType(std::string& path, Tavro_FileType* type) {
  if (has_nul(path))
    return kBadRequest;
  boost::shared_ptr<CTavroAndroidDevice> device = m_pDevice.lock();
  if (!device)
    return kDeviceGone;
  Tavro_FileInfo info;
  const int code = CAndroidFileSystem(device.get()).GetFileInfo(path, info);
  // type may be null, and then the caller learns only the code. After a failure *type is left as
  // it was.
  if (code == 0 && type)
    *type = info.FileType;
  return code;
}

int CTavroAndroidFileSystem::GetFileInfo(std::string& path, std::string& answer) {
  if (has_nul(path))
    return kBadRequest;
  boost::shared_ptr<CTavroAndroidDevice> device = m_pDevice.lock();
  if (!device)
    return kDeviceGone;
  boost::shared_ptr<Tavro_FileInfo> record(new Tavro_FileInfo);
  const int code = CAndroidFileSystem(device.get()).GetFileInfo(path, *record);
  if (code == 0)
    CJsonConvert::JsonConvert(record, answer);
  return code;
}

int CTavroAndroidFileSystem::GetFileList(std::string& dir, int recursive, std::string& answer) {
  if (has_nul(dir))
    return kBadRequest;
  boost::shared_ptr<CTavroAndroidDevice> device = m_pDevice.lock();
  if (!device)
    return kDeviceGone;
  Json::Value data(Json::objectValue);
  // Any non-zero value, negative ones too, asks for the whole tree; 0 gives a depth of 0.
  data["Deep"] = recursive != 0 ? kWholeTree : 0;
  data["Path"] = dir;
  std::string reply;
  const int code = device->SendJsonCommand(CommandType_GetFileList, zu::toSimpleString(data), reply);
  // A reply is handed over even when the code is not 0, so callers must check the code first. An
  // empty reply leaves the caller's text untouched.
  if (!reply.empty())
    answer = reply;
  return code;
}

int CTavroAndroidFileSystem::DeleteFile(std::string& path) {
  if (has_nul(path))
    return kBadRequest;
  boost::shared_ptr<CTavroAndroidDevice> device = m_pDevice.lock();
  if (!device)
    return kDeviceGone;
  return CAndroidFileSystem(device.get()).DeleteFile(MediaFileType_File, "", path);
}

int CTavroAndroidFileSystem::CopyFileToDevice(std::string& items, std::string& targetDir, std::string& answer,
                                              int* cancel, boost::shared_ptr<IProgressCallback> progress) {
  // The items are parsed here only for the NUL check; the import below gets the original text.
  if (has_nul(targetDir) || InterAnyNul(ReadRequestItems(items)))
    return kBadRequest;
  boost::shared_ptr<CTavroAndroidDevice> device = m_pDevice.lock();
  if (!device)
    return kDeviceGone;
  return device->InterImportFile(MediaFileType_File, items, targetDir, progress, cancel, answer, "");
}

// Works in two passes: the first asks for the sizes to get a total for the progress, the second
// copies the files one after the other.
int CTavroAndroidFileSystem::CopyFileToLocal(std::string& items, int* cancel,
                                             boost::shared_ptr<IProgressCallback> progress) {
  const CommonPathParamList list = ReadRequestItems(items);
  if (InterAnyNul(list))
    return kBadRequest;
  boost::shared_ptr<CTavroAndroidDevice> device = m_pDevice.lock();
  if (!device)
    return kDeviceGone;
  CAndroidFileSystem files(device.get());
  // One context serves the whole batch: each copy gets a pointer to it, and its index and offset
  // carry on from file to file.
  ProgressCallbackParam context;
  context.m_iType = static_cast<int>(list.size());

  std::map<std::string, unsigned long long> sizes;
  unsigned long long total = 0;
  for (const auto& item : list) {
    if (InterCancelled(cancel))
      return kCancelled;
    Tavro_FileInfo info;
    // A file whose information cannot be read counts as 0 bytes. Its copy is still tried, and that
    // copy's code decides.
    const unsigned long long size = files.GetFileInfo(item->Path, info) == 0 ? info.Size : 0;
    // Keyed by path: a path listed twice has one entry here but is added twice to the total, just
    // as the copy loop adds it twice to the offset.
    sizes[item->Path] = size;
    total += size;
  }

  int result = 0;
  for (const auto& item : list) {
    if (InterCancelled(cancel))
      return kCancelled;
    context.m_iIndex += 1;
    context.m_fScale = static_cast<float>(total);
    // Points into the item, which the local list keeps alive for the whole loop.
    context.m_pText = &item->ParamText;
    boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
    param->m_strSrcPath = item->Path;
    param->m_strDstName = item->ID;
    param->m_pCancel = cancel;
    param->m_pCallback = progress;
    param->m_pProgressParam = &context;
    int code = files.CopyFileToComputer(param);
    // Gives a file missing on the phone its own code instead of the transfer layer's base plus
    // 404.
    if (code == kAndroidTransferBase + kNoSuchFileStatus)
      code = kAndroidNoPhoneFile;
    if (code != 0) {
      CWriteLog::Get()->WriteAndroidLog(
          ("android device CopyFileToComputer errorcode:" + std::to_string(code)).c_str());
      // A failed file does not stop the batch. The first failure is the one returned: codes 0, 12,
      // 0, 15 give 12.
      if (result == 0)
        result = code;
    }
    // Moves on after a failed copy too, so later files keep their place in the total. With files
    // of 100 and 300 bytes the offset grows by 100, then by 300, which makes up the total of 400.
    context.m_fOffset += static_cast<float>(sizes[item->Path]);
  }
  // A flag set during the last copy is seen only here, and it outranks an earlier file's error.
  return InterCancelled(cancel) ? kCancelled : result;
}
