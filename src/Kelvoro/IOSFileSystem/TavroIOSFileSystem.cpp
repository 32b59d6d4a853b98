// The host-facing iOS file system: listings, folders, deletions and batch copies over the root's AFC connection.
#include "Kelvoro/IOSFileSystem/TavroIOSFileSystem.h"

#include <algorithm>
#include <vector>

#include "FolderRecord.h"
#include "JsonCovert.h"
#include "TextUtility.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

namespace {

using zu::filesystem::path_utility::has_nul;

// False for a path with a ".." part, which could leave the root, and for one that is not valid UTF-8 (the
// phone would take another name for it).
bool InterBelowRoot(const std::string& path) {
  std::string cleaned = path;
  zu::text::transcode::clean_UTF8(cleaned);
  if (cleaned != path)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t end = path.find('/', start);
    if (path.compare(start, end == std::string::npos ? std::string::npos : end - start, "..") == 0)
      return false;
    if (end == std::string::npos)
      return true;
    start = end + 1;
  }
}

// Items of a request list; false when the text is not JSON or a path or name in it holds a NUL.
bool InterItems(const std::string& text, CommonPathParamList& items) {
  items.clear();
  if (!CJsonConvert::JsonConvert(text, items))
    return false;
  return std::none_of(items.begin(), items.end(),
                      [](const boost::shared_ptr<CommonPathParam>& item) { return item->HasNul(); });
}

// The size of every item and their sum; false when sizeOf cannot give one.
template <typename SizeOf>
bool InterSizes(const CommonPathParamList& items, SizeOf sizeOf, std::vector<unsigned long long>& sizes,
                unsigned long long& total) {
  total = 0;
  for (const auto& item : items) {
    unsigned long long size = 0;
    if (!sizeOf(*item, size))
      return false;
    sizes.push_back(size);
    total += size;
  }
  return true;
}

// Moves the batch context to the item and makes the item's copy from its "Path" to the target.
boost::shared_ptr<CopyFileParam> InterItemCopy(ProgressCallbackParam& context, unsigned long long total,
                                               const CommonPathParam& item, const std::string& target, int* cancel,
                                               const boost::shared_ptr<IProgressCallback>& progress) {
  context.m_iIndex += 1;
  context.m_fScale = static_cast<float>(total);
  context.m_pText = &item.ParamText;
  boost::shared_ptr<CopyFileParam> param(new CopyFileParam);
  param->m_strSrcPath = item.Path;
  param->m_strDstName = target;
  param->m_pCancel = cancel;
  param->m_pProgressParam = &context;
  param->m_pCallback = progress;
  return param;
}

}  // namespace

void CTavroIOSFileSystem::SetDevice(const std::string& root, const boost::weak_ptr<CIOSDevice>& device) {
  m_pDevice = device;
  m_strRoot = root;
  m_bDeviceRoot = root == "USER" || root == "SYSTEM";
  boost::shared_ptr<CIOSDevice> held = device.lock();
  if (held && !m_bDeviceRoot) {
    held->OpenFileSystemChannel(root, m_pContainer);
    m_dTimeOffset = held->TimeZoneOffset();
  }
}

std::unique_ptr<CIOSFileSystem> CTavroIOSFileSystem::InterFiles() {
  CIOSAfcChannelPtr channel = m_pContainer;
  double offset = m_dTimeOffset;
  if (m_bDeviceRoot) {
    boost::shared_ptr<CIOSDevice> device = m_pDevice.lock();
    if (!device)
      return nullptr;
    device->OpenFileSystemChannel(m_strRoot, channel);
    offset = device->TimeZoneOffset();
  }
  if (!channel || channel->IsClosed() || !CMobileExportFun::get_instance()->AFCConnectionIsValid(channel->Get()))
    return nullptr;
  return std::unique_ptr<CIOSFileSystem>(new CIOSFileSystem(channel, offset));
}

int CTavroIOSFileSystem::InterAnswer(CIOSFileSystem& files, int code) {
  return code != 0 && !files.IsConnected() ? kNoRoot : code;
}

bool CTavroIOSFileSystem::InterReadInfo(CIOSFileSystem& files, const std::string& path, Tavro_FileInfo& info) {
  return InterBelowRoot(path) && files.GetFileInfo(path, info);
}

int CTavroIOSFileSystem::CreateDir(std::string& parent, std::string& name, std::string& answer) {
  if (has_nul(parent) || has_nul(name))
    return kBadRequest;
  std::unique_ptr<CIOSFileSystem> files = InterFiles();
  if (!files)
    return kNoRoot;
  const std::string path = zu::filesystem::path_utility::combine(parent.c_str(), name.c_str(), "/");
  if (!InterBelowRoot(path) || !files->CreateDirTree(path))
    return InterAnswer(*files, kFailed);
  WriteNewFolderRecord(path, answer);
  return 0;
}

int CTavroIOSFileSystem::GetFileType(std::string& path, Tavro_FileType* type) {
  if (has_nul(path))
    return kBadRequest;
  std::unique_ptr<CIOSFileSystem> files = InterFiles();
  if (!files)
    return kNoRoot;
  Tavro_FileInfo info;
  if (!InterReadInfo(*files, path, info)) {
    *type = static_cast<Tavro_FileType>(0);
    return InterAnswer(*files, kMissing);
  }
  *type = info.FileType;
  return 0;
}

int CTavroIOSFileSystem::GetFileInfo(std::string& path, std::string& answer) {
  if (has_nul(path))
    return kBadRequest;
  std::unique_ptr<CIOSFileSystem> files = InterFiles();
  if (!files)
    return kNoRoot;
  boost::shared_ptr<Tavro_FileInfo> record(new Tavro_FileInfo);
  if (!InterReadInfo(*files, path, *record))
    return InterAnswer(*files, kMissing);
  CJsonConvert::JsonConvert(record, answer);
  return 0;
}

int CTavroIOSFileSystem::GetFileList(std::string& dir, int recursive, std::string& answer) {
  if (has_nul(dir))
    return kBadRequest;
  std::unique_ptr<CIOSFileSystem> files = InterFiles();
  if (!files)
    return kNoRoot;
  Tavro_FileInfoList list;
  unsigned long long total = 0;
  if (!InterBelowRoot(dir) || !files->EnumFileList(dir, 1, recursive ? CIOSFileSystem::kDeepestLevel : 1, &total, list))
    return InterAnswer(*files, list.size() >= CIOSFileSystem::kMostWalkEntries ? kTooMany : kMissing);
  CJsonConvert::JsonConvert(list, answer);
  return 0;
}

int CTavroIOSFileSystem::DeleteFile(std::string& path) {
  if (has_nul(path))
    return kBadRequest;
  std::unique_ptr<CIOSFileSystem> files = InterFiles();
  if (!files)
    return kNoRoot;
  Tavro_FileInfo info;
  if (!InterReadInfo(*files, path, info))
    return InterAnswer(*files, kMissing);
  const bool removed = info.FileType == Tavro_FileType_Directory ? files->DeleteDir(path) : files->DeleteFile(path);
  return InterAnswer(*files, removed ? 0 : kFailed);
}

int CTavroIOSFileSystem::CopyFileToDevice(std::string& items, std::string& targetDir, std::string& answer, int* cancel,
                                          boost::shared_ptr<IProgressCallback> progress) {
  if (has_nul(targetDir))
    return kBadRequest;
  std::unique_ptr<CIOSFileSystem> files = InterFiles();
  if (!files)
    return kNoRoot;
  CommonPathParamList requests;
  if (!InterItems(items, requests))
    return kBadRequest;
  // Without a name the target would be the folder itself.
  for (const auto& item : requests) {
    if (item->ID.empty())
      return kBadRequest;
  }
  std::vector<unsigned long long> sizes;
  unsigned long long total = 0;
  // A missing source counts 0 here; its copy fails on its own.
  InterSizes(
      requests,
      [](const CommonPathParam& item, unsigned long long& size) {
        size = static_cast<unsigned long long>(
            std::max(0LL, zu::filesystem::file_utility::get_filesize(item.Path.c_str())));
        return true;
      },
      sizes, total);
  long long freeBytes = 0;
  long long totalBytes = 0;
  files->GetDiskSpace(&freeBytes, &totalBytes);
  if (freeBytes <= 0 || !(total < static_cast<unsigned long long>(freeBytes)))
    return InterAnswer(*files, kNoSpace);

  ProgressCallbackParam context;
  context.m_iType = static_cast<int>(requests.size());
  Tavro_FileInfoList copied;
  int result = 0;
  size_t index = 0;
  for (const auto& item : requests) {
    const unsigned long long size = sizes[index++];
    const std::string target = zu::filesystem::path_utility::combine(
        (item->ImportPath.empty() ? targetDir : item->ImportPath).c_str(), item->ID.c_str(), "/");
    boost::shared_ptr<Tavro_FileInfo> record(new Tavro_FileInfo);
    record->ShowName = item->ID;
    record->Path = target;
    record->Size = size;
    boost::shared_ptr<CopyFileParam> param = InterItemCopy(context, total, *item, target, cancel, progress);
    param->m_pMedia = record;
    const int copy = InterBelowRoot(target) ? files->CopyFileToDevice(param) : CIOSFileSystem::kCopyCreateFailed;
    if (copy == 0) {
      Tavro_FileInfo written;
      if (files->GetFileInfo(target, written))
        record->ModifyTime = written.ModifyTime;
      copied.push_back(record);
    } else if (result == 0) {
      result = copy;
    }
    if (copy == CIOSFileSystem::kCopyCancelled)
      break;
    context.m_fOffset += static_cast<float>(size);
  }
  CJsonConvert::JsonConvert(copied, answer);
  return InterAnswer(*files, result);
}

int CTavroIOSFileSystem::CopyFileToLocal(std::string& items, int* cancel,
                                         boost::shared_ptr<IProgressCallback> progress) {
  std::unique_ptr<CIOSFileSystem> files = InterFiles();
  if (!files)
    return kNoRoot;
  CommonPathParamList requests;
  if (!InterItems(items, requests))
    return kBadRequest;
  std::vector<unsigned long long> sizes;
  unsigned long long total = 0;
  const auto phoneSize = [&files](const CommonPathParam& item, unsigned long long& size) {
    Tavro_FileInfo info;
    if (!InterReadInfo(*files, item.Path, info))
      return false;
    size = info.Size;
    return true;
  };
  if (!InterSizes(requests, phoneSize, sizes, total))
    return InterAnswer(*files, kMissing);
  ProgressCallbackParam context;
  context.m_iType = static_cast<int>(requests.size());
  size_t index = 0;
  for (const auto& item : requests) {
    const int copy = files->CopyFileToComputer(InterItemCopy(context, total, *item, item->ID, cancel, progress));
    if (copy != 0)
      return InterAnswer(*files, copy);
    context.m_fOffset += static_cast<float>(sizes[index++]);
  }
  return 0;
}
