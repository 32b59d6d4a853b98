// AFC file access of the device object's connections: information, folders, whole-file copies.
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "Kelvoro/MobileExportFun.h"

namespace {
// Bytes per AFC read or write.
constexpr size_t kPiece = 100000;
// Whole-file reads are for small files; a larger size reported by the phone is refused.
constexpr unsigned long long kMaxWholeFile = 256ULL * 1024 * 1024;
}  // namespace

bool CIOSFileSystem::InterFileSize(const std::string& path, unsigned long long* size) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  afc_dictionary* info = nullptr;
  if (!m_pAfc || path.empty() || fun->AFCFileInfoOpen(m_pAfc, path.c_str(), &info) != 0 || !info)
    return false;
  *size = 0;
  char* key = nullptr;
  char* value = nullptr;
  while (fun->AFCKeyValueRead(info, &key, &value) == 0 && key && value) {
    if (strcmp(key, "st_size") == 0)
      *size = strtoull(value, nullptr, 10);
  }
  fun->AFCKeyValueClose(info);
  return true;
}

bool CIOSFileSystem::FileExist(const std::string& path) {
  unsigned long long size = 0;
  return InterFileSize(path, &size);
}

bool CIOSFileSystem::CreateDir(const std::string& path) {
  return m_pAfc && CMobileExportFun::get_instance()->AFCDirectoryCreate(m_pAfc, path.c_str()) == 0;
}

bool CIOSFileSystem::DeleteFile(const std::string& path) {
  return m_pAfc && CMobileExportFun::get_instance()->AFCRemovePath(m_pAfc, path.c_str()) == 0;
}

int CIOSFileSystem::ReadFile(const std::string& path, std::vector<unsigned char>& data) {
  unsigned long long size = 0;
  if (!InterFileSize(path, &size))
    return kCopyNoSource;
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  AFCFileRef ref = 0;
  if (size > kMaxWholeFile || fun->AFCFileRefOpen(m_pAfc, path.c_str(), kAFCModeRead, &ref) != 0)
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
