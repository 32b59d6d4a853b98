// Stored files of a backup folder: the listing of each of their folders, read once.
#include "Kelvoro/DatabaseParse/Backup/StoredFiles.h"

#include <dirent.h>

#include <cerrno>
#include <memory>

namespace zu {
namespace backup {

namespace {

// The folder's names; false when it cannot be opened or read to its end.
bool ListFolder(const std::string& folder, std::unordered_set<std::string>& names) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir)
    return false;
  // readdir returns null both at the end of the folder and on an error, and sets errno only for
  // the error. Clearing errno first is what lets the loop's end be told from a failure.
  errno = 0;
  for (const dirent* entry = readdir(dir.get()); entry != nullptr; entry = readdir(dir.get()))
    names.emplace(entry->d_name);
  const bool whole = errno == 0;
  // A partly read folder would make the names not reached look absent, so none of them is kept and
  // the caller asks the system for each path.
  if (!whole)
    names.clear();
  return whole;
}

}  // namespace

CStoredFiles::Listed CStoredFiles::InterLookUp(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash + 1 == path.size())
    return Listed::Unknown;
  const size_t folderLength = slash + 1;
  // For "/a/b/c" the slash is at 4, so the key is the first 5 characters, "/a/b/". Consecutive
  // look-ups in one folder skip the map.
  if (m_pLast == nullptr || m_strKey.size() != folderLength || path.compare(0, folderLength, m_strKey) != 0) {
    m_strKey.assign(path, 0, folderLength);
    auto found = m_folders.find(m_strKey);
    if (found == m_folders.end()) {
      found = m_folders.emplace(m_strKey, Folder()).first;
      // A failed listing is stored as well, so the folder is not opened again for the next name.
      found->second.listed = ListFolder(m_strKey, found->second.names);
    }
    // Pointers to unordered_map elements survive a rehash and no entry is erased, so this one
    // stays good when other folders are added.
    m_pLast = &found->second;
  }
  if (!m_pLast->listed)
    return Listed::Unknown;
  m_strName.assign(path, folderLength, std::string::npos);
  return m_pLast->names.count(m_strName) != 0 ? Listed::Present : Listed::Absent;
}

bool CStoredFiles::Exists(const std::string& path) {
  const Listed listed = InterLookUp(path);
  struct stat info;
  return listed == Listed::Present || (listed == Listed::Unknown && lstat(path.c_str(), &info) == 0);
}

// A listed name still needs stat, which follows links: for a link without a target, Exists gives
// true and this gives false.
bool CStoredFiles::Stat(const std::string& path, struct stat& info) {
  return InterLookUp(path) != Listed::Absent && stat(path.c_str(), &info) == 0;
}

}  // namespace backup
}  // namespace zu
