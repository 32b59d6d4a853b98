// AFC file access of the device object's connections: information, folders, listings, file and folder copies.
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <new>

#include "BinaryFileStream.h"
#include "FileEnum.h"
#include "GUIDHelp.h"
#include "Kelvoro/IOSFileSystem/IOSFile.h"
#include "Kelvoro/MobileExportFun.h"
#include "TimeCovert.h"
#include "WriteLog.h"
#include "filesystem/path_utility.h"

namespace {
// Bytes per AFC read or write.
constexpr size_t kPiece = 100000;

struct InterCloseInfo {
  void operator()(afc_dictionary* info) const { CMobileExportFun::get_instance()->AFCKeyValueClose(info); }
};

// Hands every key and value of an opened AFC dictionary to visit, then closes it.
template <typename Visit>
void InterEachValue(afc_dictionary* handle, Visit visit) {
  std::unique_ptr<afc_dictionary, InterCloseInfo> values(handle);
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  char* key = nullptr;
  char* value = nullptr;
  while (fun->AFCKeyValueRead(handle, &key, &value) == 0 && key && value)
    visit(key, value);
}

// The decimal number of the whole text; false for anything else.
bool InterDecimal(const char* text, long long* number) {
  char* end = nullptr;
  errno = 0;
  const long long parsed = strtoll(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0)
    return false;
  *number = parsed;
  return true;
}

bool InterIsSeparator(char c) { return c == '/' || c == '\\'; }

bool InterCancelled(const CopyFileParam& param) {
  return param.m_pCancel && __atomic_load_n(param.m_pCancel, __ATOMIC_RELAXED) != 0;
}

void InterReport(const CopyFileParam& param, long long done) {
  if (!param.m_pCallback)
    return;
  static const ProgressCallbackParam kDefaults;
  const ProgressCallbackParam& context = param.m_pProgressParam ? *param.m_pProgressParam : kDefaults;
  param.m_pCallback->OnProgress(context.m_iType, context.m_iIndex, context.m_pText->c_str(), context.m_fScale,
                                context.m_fOffset + static_cast<float>(done));
}

// Bytes read and written on at a time inside a block. The pieces of a block pass one after the other through the
// copy's piece buffer, so each is written on while it is still in the processor's cache (whole 100 MiB blocks read
// before being written made the copies 10-25 % slower).
constexpr int kCopyPiece = 1024 * 1024;
// The piece buffer starts on a page: the kernel copies into and out of memory 16 bytes past a 32-byte boundary,
// where a plain allocation of this size starts, three to four times slower.
constexpr size_t kCopyPieceAlign = 4096;

// The block loop of both copies: 0 when the bytes copied make the size, kCopyCancelled (seen before anything of
// a block is written) or kCopyShort. Each block of up to IOSBUFFERLEN bytes is read and written piece by piece;
// a report and then written(done) follow each block. A read of -1 or 0 ends the copy; so does a byte past the
// size, which is never written (kCopyShort).
template <typename Read, typename Write, typename Written>
int InterCopyBlocks(const CopyFileParam& param, unsigned char* buffer, long long size, Read read, Write write,
                    Written written) {
  const int block = CIOSFileSystem::IOSBUFFERLEN;
  long long done = 0;
  for (bool more = true; more;) {
    int inBlock = 0;
    while (inBlock < block) {
      // One byte more than the size leaves tells a source that goes on past it.
      const long long left = std::max(0LL, size - done - inBlock) + 1;
      const long long n = read(buffer, static_cast<int>(std::min<long long>({kCopyPiece, block - inBlock, left})));
      if (n <= 0) {
        more = false;
        break;
      }
      if (n >= left)
        return CIOSFileSystem::kCopyShort;
      if (inBlock == 0 && InterCancelled(param))
        return CIOSFileSystem::kCopyCancelled;
      if (!write(buffer, n))
        return CIOSFileSystem::kCopyShort;
      inBlock += static_cast<int>(n);
    }
    if (inBlock > 0) {
      done += inBlock;
      InterReport(param, done);
      written(done);
    }
  }
  return done == size ? 0 : CIOSFileSystem::kCopyShort;
}

struct InterFreeBuffer {
  void operator()(unsigned char* buffer) const { std::free(buffer); }
};
using InterPieceBuffer = std::unique_ptr<unsigned char[], InterFreeBuffer>;

// The piece buffer of one copy; null when it cannot be had.
InterPieceBuffer InterNewPieceBuffer() {
  return InterPieceBuffer(static_cast<unsigned char*>(std::aligned_alloc(kCopyPieceAlign, kCopyPiece)));
}

}  // namespace

std::string CIOSFileSystem::Combine(const std::string& a, const std::string& b) {
  if (a.empty())
    return b;
  std::string out = a;
  if (InterIsSeparator(out.back()))
    out.pop_back();
  out += '/';
  std::string tail = b;
  if (!tail.empty() && InterIsSeparator(tail.front()))
    tail.erase(0, 1);
  if (!tail.empty() && InterIsSeparator(tail.back()))
    tail.pop_back();
  return out + tail;
}

std::string CIOSFileSystem::GetUpperDir(const std::string& path) {
  return zu::filesystem::path_utility::get_upper_dir(path.c_str());
}

std::string CIOSFileSystem::GetFileName(const std::string& path) {
  return zu::filesystem::path_utility::get_file_name(path.c_str());
}

bool CIOSFileSystem::InterFileSize(const std::string& path, unsigned long long* size) {
  Tavro_FileInfo info;
  if (!GetFileInfo(path, info))
    return false;
  *size = info.Size;
  return true;
}

bool CIOSFileSystem::IsConnected() const {
  return m_pAfc && CMobileExportFun::get_instance()->AFCConnectionIsValid(m_pAfc);
}

bool CIOSFileSystem::FileExist(const std::string& path) {
  unsigned long long size = 0;
  return InterFileSize(path, &size);
}

int CIOSFileSystem::FileSizeAnswer(const std::string& path, long long* size) {
  afc_dictionary* handle = nullptr;
  if (!m_pAfc || path.empty())
    return kAMDInvalidArgumentError;
  const int rc = CMobileExportFun::get_instance()->AFCFileInfoOpen(m_pAfc, path.c_str(), &handle);
  if (rc != 0 || !handle)
    return rc != 0 ? rc : kAMDMalformedReplyError;
  *size = -1;
  InterEachValue(handle, [size](const char* key, const char* value) {
    long long number = 0;
    if (strcmp(key, "st_size") == 0 && InterDecimal(value, &number) && number >= 0)
      *size = number;
  });
  return 0;
}

void CIOSFileSystem::GetDiskSpace(long long* freeBytes, long long* totalBytes) {
  afc_dictionary* handle = nullptr;
  if (!m_pAfc || CMobileExportFun::get_instance()->AFCDeviceInfoOpen(m_pAfc, &handle) != 0 || !handle)
    return;
  InterEachValue(handle, [freeBytes, totalBytes](const char* key, const char* value) {
    long long* target = strcmp(key, "FSTotalBytes") == 0  ? totalBytes
                        : strcmp(key, "FSFreeBytes") == 0 ? freeBytes
                                                          : nullptr;
    long long number = 0;
    if (target && InterDecimal(value, &number))
      *target = number;
  });
}

bool CIOSFileSystem::GetFileInfo(const std::string& path, Tavro_FileInfo& info) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  afc_dictionary* handle = nullptr;
  if (!m_pAfc || path.empty() || fun->AFCFileInfoOpen(m_pAfc, path.c_str(), &handle) != 0 || !handle)
    return false;
  InterEachValue(handle, [this, &info](const char* key, const char* value) {
    if (strcmp(key, "st_size") == 0) {
      info.Size = strtoull(value, nullptr, 10);
    } else if (strcmp(key, "st_mtime") == 0) {
      // Nanoseconds since 1970, written in the phone's local time.
      const double seconds = std::trunc(static_cast<double>(strtoull(value, nullptr, 10)) / 1000000000.0);
      info.ModifyTime = CTimeCovert::iTunesTimeSpanToString_1970(seconds, CTimeCovert::PhoneOffset(m_dTimeOffset));
    } else if (strcmp(key, "st_ifmt") == 0 && strcmp(value, "S_IFDIR") == 0) {
      info.FileType = Tavro_FileType_Directory;
    }
  });
  return true;
}

bool CIOSFileSystem::CreateDir(const std::string& path) {
  return m_pAfc && CMobileExportFun::get_instance()->AFCDirectoryCreate(m_pAfc, path.c_str()) == 0;
}

bool CIOSFileSystem::DeleteFile(const std::string& path) {
  return m_pAfc && CMobileExportFun::get_instance()->AFCRemovePath(m_pAfc, path.c_str()) == 0;
}

bool CIOSFileSystem::RenameFile(const std::string& from, const std::string& to) {
  return m_pAfc && CMobileExportFun::get_instance()->AFCRenamePath(m_pAfc, from.c_str(), to.c_str()) == 0;
}

int CIOSFileSystem::ReadFile(const std::string& path, std::vector<unsigned char>& data, unsigned long long limit) {
  unsigned long long size = 0;
  if (!InterFileSize(path, &size))
    return kCopyNoSource;
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  AFCFileRef ref = 0;
  if (size > std::min(limit, kMaxWholeFile) || fun->AFCFileRefOpen(m_pAfc, path.c_str(), kAFCModeRead, &ref) != 0)
    return kCopyOpenFailed;
  // Reads the size the information gave, never past it.
  std::vector<unsigned char> content(static_cast<size_t>(size));
  size_t have = 0;
  while (have < content.size()) {
    uint64_t length = std::min(kPiece, content.size() - have);
    if (fun->AFCFileRefRead(m_pAfc, ref, content.data() + have, &length) != 0 || length == 0)
      break;
    have += static_cast<size_t>(length);
  }
  fun->AFCFileRefClose(m_pAfc, ref);
  if (have < content.size())
    return kCopyShort;
  data.swap(content);
  return 0;
}

int CIOSFileSystem::WriteFile(const std::string& path, const std::vector<unsigned char>& data) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  AFCFileRef ref = 0;
  if (!m_pAfc || fun->AFCFileRefOpen(m_pAfc, path.c_str(), kAFCModeWriteTruncate, &ref) != 0)
    return kCopyCreateFailed;
  bool ok = true;
  for (size_t done = 0; ok && done < data.size(); done += kPiece) {
    size_t length = std::min(kPiece, data.size() - done);
    ok = fun->AFCFileRefWrite(m_pAfc, ref, data.data() + done, static_cast<uint32_t>(length)) == 0;
  }
  fun->AFCFileRefClose(m_pAfc, ref);
  if (ok)
    return 0;
  fun->AFCRemovePath(m_pAfc, path.c_str());
  return kCopyShort;
}

bool CIOSFileSystem::CreateDirTree(const std::string& path) {
  Tavro_FileInfo info;
  if (GetFileInfo(path, info))
    return info.FileType == Tavro_FileType_Directory;
  if (CreateDir(path))
    return true;
  const std::string parent = zu::filesystem::path_utility::get_upper_dir(path.c_str());
  if (parent.empty() || parent == path || !CreateDirTree(parent))
    return false;
  return CreateDir(path);
}

bool CIOSFileSystem::DeleteDir(const std::string& dir) {
  // Each folder is searched after its parent, so removing the list front to back removes children first.
  std::deque<std::pair<std::string, int>> queue{{dir, 1}};
  std::deque<std::string> folders;
  bool all = true;
  size_t entries = 0;
  while (!queue.empty()) {
    const std::pair<std::string, int> current = queue.front();
    queue.pop_front();
    if (current.second > kDeepestLevel)
      return false;  // a phone whose folders go on without end: the folders found stay
    CIOSFileFinder finder(m_pAfc);
    for (bool more = finder.FindFirstFile(current.first); more; more = finder.FindNextFile()) {
      if (finder.IsDot())
        continue;
      if (++entries > kMostWalkEntries)
        return false;
      if (finder.IsDir())
        queue.emplace_back(finder.GetFilePath(), current.second + 1);
      else
        all = DeleteFile(finder.GetFilePath()) && all;
    }
    folders.push_front(current.first);
  }
  for (const std::string& folder : folders)
    all = DeleteFile(folder) && all;
  return all;
}

void CIOSFileSystem::GetDirSize(const std::string& dir, int deepest, unsigned long long* total) {
  *total = 0;
  Tavro_FileInfoList scratch;
  EnumFileList(dir, 1, deepest, total, scratch);
}

bool CIOSFileSystem::EnumFileList(const std::string& dir, int level, int deepest, unsigned long long* total,
                                  Tavro_FileInfoList& list) {
  if (level > deepest)
    return true;
  CIOSFileFinder finder(m_pAfc, m_dTimeOffset);
  if (!finder.FindFirstFile(dir))
    return false;
  do {
    if (finder.IsDot())
      continue;
    if (list.size() >= kMostWalkEntries)
      return false;
    boost::shared_ptr<Tavro_FileInfo> entry(new Tavro_FileInfo);
    const bool folder = finder.IsDir();
    entry->ModifyTime = finder.GetModifyTime();
    entry->Path = finder.GetFilePath();
    entry->ShowName = zu::filesystem::path_utility::get_file_name(entry->Path.c_str());
    list.push_back(entry);
    if (folder) {
      entry->FileType = Tavro_FileType_Directory;
      if (!EnumFileList(entry->Path, level + 1, deepest, total, list) && list.size() >= kMostWalkEntries)
        return false;
    } else {
      entry->Size = static_cast<unsigned long long>(std::max(0LL, finder.GetFileSize()));
      *total += entry->Size;
    }
  } while (finder.FindNextFile());
  return true;
}

int CIOSFileSystem::CopyFileToComputer(const boost::shared_ptr<CopyFileParam>& param) {
  if (!FileExist(param->m_strSrcPath))
    return kCopyNoSource;
  CIOSFile source(m_pAfc);
  if (source.CreateFile("", param->m_strSrcPath, Tavro_OpenMode_Read) != 0)
    return kCopyOpenFailed;
  // The copy goes to a new file beside the target that replaces it only once whole, so a failed copy leaves a
  // file already there as it was.
  const std::string part = param->m_strDstName + "." + CGUIDHelp::CreateGUID_N() + ".part";
  CXFile target;
  if (target.LoadFile(part, CXFile::Mode_Create) != 0)
    return kCopyCreateFailed;
  const long long size = source.GetFileSize();
  InterPieceBuffer buffer = InterNewPieceBuffer();
  int result = kCopyShort;
  if (buffer) {
    result = InterCopyBlocks(
        *param, buffer.get(), size, [&](unsigned char* at, int count) { return source.ReadFile(at, count); },
        [&](const unsigned char* block, long long n) { return target.Write(block, n) == n; }, [](long long) {});
  } else {
    CWriteLog::Get()->WriteIOSLog("CopyFileToComputer bad_alloc");
  }
  if (target.Close() != 0 && result == 0)
    result = kCopyShort;
  if (result == 0 && std::rename(part.c_str(), param->m_strDstName.c_str()) != 0)
    result = kCopyCreateFailed;
  if (result != 0)
    unlink(part.c_str());  // no partial file that could pass for the phone's
  return result;
}

int CIOSFileSystem::CopyFileToDevice(const boost::shared_ptr<CopyFileParam>& param) {
  CXFile source;
  if (source.LoadFile(param->m_strSrcPath, CXFile::Mode_ReadOnly) != 0)
    return kCopyOpenFailed;
  CIOSFile target(m_pAfc);
  if (target.CreateFile(param->m_strDstDir, param->m_strDstName, Tavro_OpenMode_Write) != 0)
    return kCopyCreateFailed;
  const long long size = source.GetFileSize();
  InterPieceBuffer buffer = InterNewPieceBuffer();
  if (!buffer)
    return kCopyShort;
  CopyFileParam& copy = *param;
  const int result = InterCopyBlocks(
      copy, buffer.get(), size, [&](unsigned char* at, int count) { return source.Read(at, count); },
      [&](const unsigned char* block, long long n) { return target.WriteFile(block, static_cast<int>(n)) != -1; },
      [&copy, size](long long done) {
        if (!copy.m_pfnCopyCallback)
          return;
        copy.m_callbackParam.m_fProgress = static_cast<float>(done) / static_cast<float>(size);
        copy.m_pfnCopyCallback(&copy.m_callbackParam);
      });
  // A cancelled copy removes what it wrote, under the name it opened; a short one (a full disk) leaves it.
  if (result == kCopyCancelled) {
    target.CloseFile();
    DeleteFile(target.GetFilePath());
  }
  return result;
}

int CIOSFileSystem::CopyDirToDevice(const boost::shared_ptr<CopyFileParam>& param) {
  namespace paths = zu::filesystem::path_utility;
  struct stat st {};
  if (stat(param->m_strSrcPath.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
    return kCopyOpenFailed;
  int result = CreateDirTree(param->m_strDstDir) ? 0 : kCopyCreateFailed;
  std::list<boost::shared_ptr<FileEnumInfo>> entries;
  unsigned long long total = 0;
  CFileEnum::RecurseEnumFilePathEx(EnumType_AllByPath, param->m_strSrcPath, 0, kDeepestLevel, entries, &total);
  // The entries' paths are the source's (one trailing separator dropped), "/" and the path below it.
  const std::string base = paths::combine(param->m_strSrcPath.c_str(), "", "/");
  ProgressCallbackParam context;
  context.m_iType = static_cast<int>(std::count_if(
      entries.begin(), entries.end(), [](const boost::shared_ptr<FileEnumInfo>& e) { return e->m_nType == 1; }));
  context.m_fScale = static_cast<float>(total);
  // A caller counting a batch of its own keeps its kind and index for the whole folder.
  const bool batch = param->m_pProgressParam && param->m_pProgressParam->m_iType > 0;
  if (batch) {
    context.m_iType = param->m_pProgressParam->m_iType;
    context.m_iIndex = param->m_pProgressParam->m_iIndex;
  }
  if (param->m_pProgressParam)
    context.m_pText = param->m_pProgressParam->m_pText;
  for (const auto& entry : entries) {
    if (entry->m_strPath.compare(0, base.size(), base) != 0)
      continue;
    const std::string target = paths::combine(param->m_strDstDir.c_str(), entry->m_strPath.c_str() + base.size(), "/");
    int code = 0;
    if (entry->m_nType == 2) {
      code = CreateDirTree(target) ? 0 : kCopyCreateFailed;
    } else {
      context.m_iIndex += batch ? 0 : 1;
      boost::shared_ptr<CopyFileParam> file(new CopyFileParam);
      file->m_strSrcPath = entry->m_strPath;
      file->m_strDstName = target;
      file->m_pCancel = param->m_pCancel;
      file->m_pProgressParam = &context;
      file->m_pCallback = param->m_pCallback;
      code = CopyFileToDevice(file);
      context.m_fOffset += static_cast<float>(std::max(0LL, entry->m_llSize));
    }
    if (code == kCopyCancelled)
      return code;  // the entries after it are left alone
    if (result == 0)
      result = code;
  }
  return result;
}
