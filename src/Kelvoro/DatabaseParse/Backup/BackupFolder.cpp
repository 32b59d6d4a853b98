// Backup folders: confinement of phone names, the property-list look-up and the backup marks.
#include "Kelvoro/DatabaseParse/Backup/BackupFolder.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include <boost/filesystem.hpp>

namespace zu {
namespace backup {

std::string RemovePrefix(const std::string& name, const std::string& prefix) {
  std::string rest = name;
  auto found = std::search(rest.begin(), rest.end(), prefix.begin(), prefix.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  if (!prefix.empty() && found != rest.end())
    rest.erase(found, found + static_cast<std::ptrdiff_t>(prefix.size()));
  return rest;
}

CFileDescriptor::~CFileDescriptor() {
  if (m_fd >= 0)
    close(m_fd);
}

std::string FindBackupFile(const std::string& folder, const std::string& name) {
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (strcasecmp(entry.c_str(), name.c_str()) == 0)
      return it->path().string();
  }
  return folder + "/" + name;
}

bool IsBackupFolder(const std::string& folder) {
  for (const char* name : {"Info.Plist", "Manifest.db", "Manifest.mbdb", "Manifest.Plist"}) {
    struct stat info;
    if (lstat(FindBackupFile(folder, name).c_str(), &info) == 0 && S_ISREG(info.st_mode))
      return true;
  }
  return false;
}

bool CBackupRoot::Reset(const std::string& folder) {
  boost::system::error_code error;
  boost::filesystem::path root = boost::filesystem::canonical(folder, error);
  m_strRoot = error ? std::string() : root.string();
  return !m_strRoot.empty();
}

bool CBackupRoot::Resolve(const std::string& relative, std::string& local, bool allowRoot) const {
  if (m_strRoot.empty() || relative.find('\0') != std::string::npos)
    return false;
  // "." and ".." resolved by text; a part above the folder is a way out.
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= relative.size()) {
    size_t end = relative.find('/', start);
    if (end == std::string::npos)
      end = relative.size();
    const std::string part = relative.substr(start, end - start);
    if (part == "..") {
      if (parts.empty())
        return false;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  if (parts.empty() && !allowRoot)
    return false;
  std::string path = m_strRoot;
  for (const std::string& part : parts) {
    path += "/" + part;
    struct stat info;
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      return false;
  }
  local = path;
  return true;
}

}  // namespace backup
}  // namespace zu
