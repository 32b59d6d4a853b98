// File access of the backup reader.
#include "Vestrel/AndroidFileSystem/BackupFiles.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <utility>

#include "JsonField.h"
#include "JsonText.h"
#include "adb/adb_io.h"
#include "filesystem/bounded_read.h"
#include "filesystem/path_utility.h"

namespace {

// Bytes read from a backup file at a time.
constexpr std::size_t kReadChunk = 64 * 1024;

using FolderId = std::pair<dev_t, ino_t>;

// The path with every link resolved; empty when it does not resolve.
std::string RealPath(const std::string& path) {
  // With a null buffer realpath allocates the result by malloc, so it has to be released by free.
  std::unique_ptr<char, void (*)(void*)> real(realpath(path.c_str(), nullptr), std::free);
  return real ? std::string(real.get()) : std::string();
}

// Both paths must already be resolved, as this only compares text. The added "/" keeps
// "/backups/one2" from counting as inside "/backups/one"; the root "/" stays as it is, because the
// prefix "//" would match no resolved path.
bool IsInside(const std::string& real, const std::string& realRoot) {
  if (real == realRoot)
    return true;
  const std::string prefix = realRoot == "/" ? realRoot : realRoot + "/";
  return real.compare(0, prefix.size(), prefix) == 0;
}

// The state that all levels of one walk share. Folders are known by device and inode, so one
// reached by two paths is still recognised. visit is a reference and must outlive the walk.
struct Walk {
  std::string realRoot;
  std::set<FolderId> entered;
  const std::function<void(const BackupEntry&)>& visit;
};

// depth is the level of the entries being listed, starting at 1. Each level keeps its directory
// open while it descends, so limit bounds the open descriptors as well as the recursion.
void WalkLevel(Walk& walk, const std::string& folder, int depth, int limit) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir)
    return;
  while (const dirent* item = readdir(dir.get())) {
    if (strcmp(item->d_name, ".") == 0 || strcmp(item->d_name, "..") == 0)
      continue;
    const std::string path = zu::filesystem::path_utility::combine(folder.c_str(), item->d_name, "/");
    // lstat shows a link as a link. For one that stays inside the root, stat then overwrites st
    // with the target's data, so the type tests below see the target while the entry keeps the
    // link's own path.
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
      continue;
    if (S_ISLNK(st.st_mode)) {
      const std::string real = RealPath(path);
      if (real.empty() || !IsInside(real, walk.realRoot) || stat(path.c_str(), &st) != 0)
        continue;  // a link that leaves the folder is not followed
    }
    if (S_ISREG(st.st_mode)) {
      walk.visit({path, false, static_cast<long long>(st.st_size)});
    } else if (S_ISDIR(st.st_mode) && walk.entered.insert({st.st_dev, st.st_ino}).second) {
      walk.visit({path, true, 0});
      // A folder at the last level is still reported, but its contents are not listed.
      if (depth < limit)
        WalkLevel(walk, path, depth + 1, limit);
    }
  }
}

}  // namespace

void ReadBackupLines(const std::string& path, const std::function<void(const std::string&)>& read, std::size_t limit) {
  unique_fd fd(zu::filesystem::open_regular_file(path));
  if (fd.get() < 0)
    return;
  // The unfinished line is carried from one chunk to the next: "ab\nc" followed by "d" hands over
  // "ab", keeps "c" and later hands over "cd".
  std::string line;
  std::size_t total = 0;
  char buffer[kReadChunk];
  while (total < limit) {
    // The request never exceeds what is left of the limit, so total cannot pass it.
    const ssize_t got = ::read(fd.get(), buffer, std::min(sizeof(buffer), limit - total));
    // A read interrupted by a signal has delivered nothing and is simply repeated.
    if (got < 0 && errno == EINTR)
      continue;
    if (got <= 0) {
      if (!line.empty())
        read(line);
      return;
    }
    total += static_cast<std::size_t>(got);
    for (const char* p = buffer; p < buffer + got;) {
      const char* end = static_cast<const char*>(memchr(p, '\n', static_cast<std::size_t>(buffer + got - p)));
      if (end == nullptr) {
        line.append(p, static_cast<std::size_t>(buffer + got - p));
        break;
      }
      line.append(p, static_cast<std::size_t>(end - p));
      // Empty lines are handed over too: "a\n\nb" gives "a", "" and "b".
      read(line);
      line.clear();
      p = end + 1;
    }
  }
  // The bound was reached: a line it cut counts only when the file ends right there.
  char next = 0;
  // With a limit of 4, the file "ab\nc" still yields "c", because the extra read finds the end; in
  // "ab\ncd" it finds "d", and the cut "c" is dropped.
  if (!line.empty() && ::read(fd.get(), &next, 1) == 0)
    read(line);
}

void ReadContactLines(const std::string& path, Tavro_ContactInfoList& contacts) {
  ReadBackupLines(path, [&](const std::string& line) {
    CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, line, contacts, Tavro_OperationType_Add);
  });
}

bool IsBackupRegularFileOrNone(const std::string& root, const std::string& path) {
  struct stat st {};
  // lstat is used so that a dangling link counts as something present; only ENOENT means that
  // nothing is there.
  if (lstat(path.c_str(), &st) != 0 && errno == ENOENT)
    return true;
  const std::string real = RealPath(path);
  const std::string realRoot = RealPath(root);
  return !real.empty() && !realRoot.empty() && IsInside(real, realRoot) && stat(real.c_str(), &st) == 0 &&
         S_ISREG(st.st_mode);
}

bool IsListableFolder(const std::string& path) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(path.c_str()), closedir);
  return dir != nullptr;
}

void ReadBackupInfoFile(const std::string& path, Tavro_BackupInfo& info) {
  bool found = false;
  ReadBackupLines(path, [&](const std::string& line) {
    Json::Value root;
    // Reading cannot be stopped from here, so the lines after the first one that parsed are still
    // delivered and skipped.
    if (found || !zu::ParseJson(line, root))
      return;
    found = true;
    info.BackupDate = zu::JsonText(root, "BackupDate");
    info.DeviceName = zu::JsonText(root, "DeviceName");
    info.DeviceType = zu::JsonText(root, "DeviceType");
    info.SerialNum = zu::JsonText(root, "SerialNum");
    info.OSVer = zu::JsonText(root, "OSVer");
  });
}

void WalkBackupFolder(const std::string& root, const std::string& folder, int limit,
                      const std::function<void(const BackupEntry&)>& visit) {
  Walk walk{RealPath(root), {}, visit};
  const std::string start = RealPath(folder);
  struct stat st {};
  // The start folder may itself be a link, so its resolved path must pass the same test as the
  // links below it.
  if (walk.realRoot.empty() || start.empty() || !IsInside(start, walk.realRoot) || stat(start.c_str(), &st) != 0)
    return;
  // The start folder is marked before the walk, so a link back to it is not entered again.
  walk.entered.insert({st.st_dev, st.st_ino});
  // The walk uses the path as given, not the resolved one, so entry paths begin with the caller's
  // spelling.
  WalkLevel(walk, folder, 1, limit);
}

double BackupFolderSize(const std::string& folder) {
  // The sum is kept as an integer and converted once at the end; a double holds whole numbers
  // exactly up to 2^53.
  unsigned long long total = 0;
  WalkBackupFolder(folder, folder, kBackupWalkDepthLimit,
                   [&](const BackupEntry& entry) { total += static_cast<unsigned long long>(entry.size); });
  return static_cast<double>(total);
}
