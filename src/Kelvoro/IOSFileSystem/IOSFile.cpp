// Phone file reads and writes and phone folder searches over AFC.
#include "Kelvoro/IOSFileSystem/IOSFile.h"

#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/MobileExportFun.h"
#include "Records/TavroMediaItems.h"
#include "TextUtility.h"
#include "filesystem/path_utility.h"

// One object can open several files in turn, because the previous handle is closed first. After a
// failure no handle is held, but the path keeps the last name tried.
int CIOSFile::CreateFile(const std::string& dir, const std::string& name, Tavro_OpenMode mode) {
  CloseFile();
  m_strPath = CIOSFileSystem::Combine(dir, name);
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  AFCFileRef ref = 0;
  int result = fun->AFCFileRefOpen(m_pAfc, m_strPath.c_str(), mode, &ref);
  if (result != 0 && mode != Tavro_OpenMode_Read) {
    // A missing parent folder (made with its parents) or a name the phone does not take.
    CIOSFileSystem(m_pAfc).CreateDirTree(zu::filesystem::path_utility::get_path_dir(m_strPath.c_str()));
    // Cleans the member itself, so GetFilePath names the file really opened; CopyFileToDevice
    // deletes by that name after a cancel.
    zu::text::transcode::clean_UTF8(m_strPath);
    result = fun->AFCFileRefOpen(m_pAfc, m_strPath.c_str(), mode, &ref);
  }
  // Zero marks "no file open" throughout the class, so a zero handle counts as a failed open even
  // when the call reports success.
  if (result != 0 || ref == 0)
    return CIOSFileSystem::kCopyOpenFailed;
  m_ref = ref;
  return 0;
}

int CIOSFile::ReadFile(unsigned char* buffer, int count) {
  // The length goes in as the bytes wanted and comes back as the bytes read. A negative count
  // becomes 0 instead of wrapping to a huge unsigned number.
  uint64_t length = count > 0 ? static_cast<uint64_t>(count) : 0;
  if (m_ref == 0 || CMobileExportFun::get_instance()->AFCFileRefRead(m_pAfc, m_ref, buffer, &length) != 0)
    return -1;
  return static_cast<int>(length);
}

int CIOSFile::WriteFile(const unsigned char* bytes, int count) {
  // Without the sign test, a count of -1 would be cast to 4294967295 bytes.
  if (m_ref == 0 || count < 0 ||
      CMobileExportFun::get_instance()->AFCFileRefWrite(m_pAfc, m_ref, bytes, static_cast<uint32_t>(count)) != 0)
    return -1;
  return count;
}

int CIOSFile::Seek(long long offset, Tavro_SeekMode mode) {
  if (m_ref == 0 || CMobileExportFun::get_instance()->AFCFileRefSeek(m_pAfc, m_ref, offset, mode) != 0)
    return CIOSFileSystem::kCopyShort;
  return 0;
}

long long CIOSFile::GetFilePosition() {
  uint64_t position = 0;
  if (m_ref == 0 || CMobileExportFun::get_instance()->AFCFileRefTell(m_pAfc, m_ref, &position) != 0)
    return -1;
  return static_cast<long long>(position);
}

// Takes the size from the position at the end of the file, then seeks back so that a following
// read carries on where it was.
long long CIOSFile::GetFileSize() {
  const long long position = GetFilePosition();
  if (position == -1)
    return -1;
  Seek(0, Tavro_SeekMode_End);
  const long long size = GetFilePosition();
  Seek(position, Tavro_SeekMode_Begin);
  return size;
}

void CIOSFile::CloseFile() {
  if (m_ref == 0)
    return;
  CMobileExportFun::get_instance()->AFCFileRefClose(m_pAfc, m_ref);
  // Clearing the handle lets the destructor run after an explicit close without closing twice.
  m_ref = 0;
}

void CIOSFileFinder::InterClose() {
  if (m_pDir) {
    CMobileExportFun::get_instance()->AFCDirectoryClose(m_pAfc, m_pDir);
    m_pDir = nullptr;
  }
}

bool CIOSFileFinder::FindFirstFile(const std::string& dir) {
  InterClose();
  // The root is stored as "/" since Combine returns the bare name for an empty folder: "/" and "x"
  // give "/x", "" and "x" only "x".
  m_strDir = dir.empty() ? "/" : dir;
  if (m_strDir.back() != '/')
    m_strDir += '/';
  afc_directory* handle = nullptr;
  if (!m_pAfc || CMobileExportFun::get_instance()->AFCDirectoryOpen(m_pAfc, dir.c_str(), &handle) != 0 || !handle)
    return false;
  m_pDir = handle;
  return FindNextFile();
}

// The end of the listing and a read error both give false. Dot entries are returned, so callers
// that descend must test IsDot first.
bool CIOSFileFinder::FindNextFile() {
  for (;;) {
    char* name = nullptr;
    if (!m_pDir || CMobileExportFun::get_instance()->AFCDirectoryRead(m_pAfc, m_pDir, &name) != 0 || !name)
      return false;
    m_strName = name;
    // A name that is no single path component ("", "/", "./", "a/b") would name this folder again or another.
    if (!m_strName.empty() && m_strName.find_first_of("/\\") == std::string::npos)
      return true;
  }
}

bool CIOSFileFinder::IsDot() const { return m_strName == "." || m_strName == ".."; }

// Call this before GetFileSize or GetModifyTime, which otherwise still hold an earlier entry's
// values. An entry whose information cannot be read counts as no folder.
bool CIOSFileFinder::IsDir() {
  Tavro_FileInfo info;
  const bool read = CIOSFileSystem(m_pAfc, m_dTimeOffset).GetFileInfo(GetFilePath(), info);
  m_llSize = static_cast<long long>(info.Size);
  m_strModifyTime = info.ModifyTime;
  return read && info.FileType == Tavro_FileType_Directory;
}

std::string CIOSFileFinder::GetFilePath() const { return CIOSFileSystem::Combine(m_strDir, m_strName); }
