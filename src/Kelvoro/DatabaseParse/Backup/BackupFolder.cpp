// Backup folders: confinement of phone names, the property-list look-up and the backup marks.
#include "Kelvoro/DatabaseParse/Backup/BackupFolder.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <vector>

#include <boost/filesystem.hpp>

namespace zu {
namespace backup {

// Recognises backup folders, copies folder trees and turns relative names into paths below a fixed
// root. IsBackupFolder asks FindBackupFile for the information list and then puts each top-level
// entry through InterIsBackupEntry, which looks one level deeper for folders with two-digit
// hexadecimal names. CopyEntry calls itself for sub-folders and leaves file contents to
// InterCopyFile. CBackupRoot needs a successful Reset before Resolve yields a path. Entry kinds
// are read with lstat, so a link counts as a link and not as its target.
std::string RemovePrefix(const std::string& name, const std::string& prefix) {
  std::string rest = name;
  // The search covers the whole name, so the first occurrence is cut wherever it stands:
  // "AppDomain-notes" without "appdomain-" is "notes". The casts are needed because tolower is
  // undefined for negative char values.
  auto found = std::search(rest.begin(), rest.end(), prefix.begin(), prefix.end(), [](char a, char b) {
    return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
  });
  if (!prefix.empty() && found != rest.end())
    rest.erase(found, found + static_cast<std::ptrdiff_t>(prefix.size()));
  return rest;
}

// Gives the entry's real spelling, which matters where file names are case-sensitive. Without a
// match the plain joined path comes back, so a result does not prove that the file exists.
std::string FindBackupFile(const std::string& folder, const std::string& name) {
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string entry = it->path().filename().string();
    if (strcasecmp(entry.c_str(), name.c_str()) == 0)
      return it->path().string();
  }
  return folder + "/" + name;
}

namespace {

// Files a backup folder holds beside its stored files (any letter case).
const char* const kBackupFiles[] = {"Info.plist",    "Status.plist",    "Manifest.plist",
                                    "Manifest.db",   "Manifest.db-wal", "Manifest.db-shm",
                                    "Manifest.mbdb", "Manifest.mbdx",   "RestoreApplications.plist"};
// The phone's folder of a backup in progress.
const char kSnapshotFolder[] = "Snapshot";
constexpr size_t kStoredNameLength = 40;  // a SHA-1 in hexadecimal
constexpr size_t kStoredFolderLength = 2;

bool InterIsHex(const std::string& name, size_t length) {
  return name.size() == length &&
         std::all_of(name.begin(), name.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

bool InterIsKind(const std::string& path, mode_t kind) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0 && (info.st_mode & S_IFMT) == kind;
}

// A folder of stored files: nothing but files named by a SHA-1.
bool InterIsStoredFolder(const std::string& folder) {
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!InterIsHex(it->path().filename().string(), kStoredNameLength) || !InterIsKind(it->path().string(), S_IFREG))
      return false;
  }
  // An empty folder passes, but one that could not be listed to its end does not.
  return !error;
}

bool InterIsBackupEntry(const boost::filesystem::path& path) {
  const std::string name = path.filename().string();
  const bool file = InterIsKind(path.string(), S_IFREG);
  const bool folder = InterIsKind(path.string(), S_IFDIR);
  if (file && (InterIsHex(name, kStoredNameLength) ||
               std::any_of(std::begin(kBackupFiles), std::end(kBackupFiles),
                           [&name](const char* known) { return strcasecmp(name.c_str(), known) == 0; })))
    return true;
  if (folder && strcasecmp(name.c_str(), kSnapshotFolder) == 0)
    return true;
  // A folder "ab" holding only files with 40-digit hexadecimal names passes; a single "notes.txt"
  // in it fails the whole backup folder.
  return folder && InterIsHex(name, kStoredFolderLength) && InterIsStoredFolder(path.string());
}

}  // namespace

// One unknown entry is enough for false, so a folder that also holds other data is not taken for a
// backup.
bool IsBackupFolder(const std::string& folder) {
  if (!InterIsKind(FindBackupFile(folder, kInfoPlistName), S_IFREG))
    return false;
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!InterIsBackupEntry(it->path()))
      return false;
  }
  return !error;
}

namespace {

constexpr size_t kCopyBuffer = 64 * 1024;

// O_EXCL makes the copy fail when the target already exists, so nothing is overwritten.
bool InterCopyFile(const std::string& from, const std::string& to) {
  CFileDescriptor source(open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  CFileDescriptor target(open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (source.Get() < 0 || target.Get() < 0)
    return false;
  std::vector<char> buffer(kCopyBuffer);
  for (;;) {
    const ssize_t n = read(source.Get(), buffer.data(), buffer.size());
    if (n <= 0)
      return n == 0;
    // write may take fewer bytes than asked, so the rest of the buffer is offered again from where
    // it stopped.
    for (ssize_t done = 0; done < n;) {
      const ssize_t written = write(target.Get(), buffer.data() + done, static_cast<size_t>(n - done));
      if (written <= 0)
        return false;
      done += written;
    }
  }
}

}  // namespace

bool CopyEntry(const std::string& from, const std::string& to) {
  struct stat info;
  if (lstat(from.c_str(), &info) != 0)
    return false;
  if (S_ISREG(info.st_mode))
    return InterCopyFile(from, to);
  if (!S_ISDIR(info.st_mode))
    return true;  // links and special files stay behind
  // mkdir fails on an existing folder, so the target of a folder copy must not be there yet,
  // though its parent must.
  if (mkdir(to.c_str(), 0700) != 0)
    return false;
  boost::system::error_code error;
  for (boost::filesystem::directory_iterator it(from, error), end; !error && it != end; it.increment(error)) {
    if (!CopyEntry(it->path().string(), to + "/" + it->path().filename().string()))
      return false;
  }
  return !error;
}

// canonical resolves links and fails for a missing path. The root is then empty, and Resolve
// refuses every name until a later Reset succeeds.
bool CBackupRoot::Reset(const std::string& folder) {
  boost::system::error_code error;
  boost::filesystem::path root = boost::filesystem::canonical(folder, error);
  m_strRoot = error ? std::string() : root.string();
  return !m_strRoot.empty();
}

bool CBackupRoot::Resolve(const std::string& relative, std::string& local, bool allowRoot) const {
  // C file functions stop at a NUL, so the path they open would differ from the text checked here.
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
    // With root "/data/b", "x/../y" ends as "/data/b/y", while "x/../../y" finds no part left to
    // remove and is refused.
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
    // Each part below the root is tested, not just the last. A part that does not exist yet is
    // accepted, so paths still to be created resolve too.
    if (lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode))
      return false;
  }
  // Set only on success; after a refusal the caller's text is unchanged.
  local = path;
  return true;
}

}  // namespace backup
}  // namespace zu
