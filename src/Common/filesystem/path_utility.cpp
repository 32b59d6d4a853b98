// Path text helpers, the executable's and the library's paths, the data folders and the private temporary area.
#include "filesystem/path_utility.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <boost/filesystem.hpp>
#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>

#include "Carbon/ProcessPath.h"
#include "LastError.h"

namespace zu {
namespace filesystem {

namespace {

// The area without its trailing "/", so that lstat sees a link as a link.
constexpr const char* kTmpAreaDir = "/tmp/Orlinde";
// The same folder with its "/", ready for a name to be appended; it must change together with
// kTmpAreaDir.
constexpr const char* kTmpArea = "/tmp/Orlinde/";
constexpr mode_t kPrivateMode = 0700;
// Fresh names tried before a temporary file or folder gives up.
constexpr int kTmpNameTries = 16;

std::string Text(const char* path) { return path == nullptr ? std::string() : std::string(path); }

// Throws with the area's path and err as a generic error code. Since it does not return, the
// functions below can end in a call to it without a return value.
[[noreturn]] void Refuse(const std::string& why, int err) {
  throw boost::filesystem::filesystem_error(why, boost::filesystem::path(kTmpAreaDir),
                                            boost::system::error_code(err, boost::system::generic_category()));
}

// 32 characters from bytes 5 to 15 of a random UUID, with an optional suffix.
std::string TmpName(const char* suffix) {
  boost::uuids::random_generator generator;
  boost::uuids::uuid u = generator();
  char name[40];
  // Each byte fills its whole field, so 0xAB in byte 5 prints as 000000AB. The fields add up to 8
  // + 4 + 4 + 8 * 2 = 32 characters, which leaves room in the 40 for a suffix of up to 7 and the
  // terminator.
  std::snprintf(name, sizeof(name), "%08X%04X%04x%02X%02X%02X%02X%02X%02X%02X%02X%s", u.data[5], u.data[6], u.data[7],
                u.data[8], u.data[9], u.data[10], u.data[11], u.data[12], u.data[13], u.data[14], u.data[15], suffix);
  return name;
}

constexpr const char* kDefaultCommonData = "/usr/local/share";
constexpr const char* kUserDataBelowHome = "/.local/share";

// An absolute folder with one trailing "/"; "" for an empty or relative one, which the data folder rules ignore.
std::string AbsoluteDir(const std::string& dir) {
  if (dir.empty() || dir[0] != '/')
    return std::string();
  return dir.back() == '/' ? dir : dir + "/";
}

std::string Env(const char* name) { return Text(std::getenv(name)); }

// The text up to and including its last (or first) "/"; "" and last error 20100001 when it has none.
std::string UpToSlash(const std::string& p, bool last) {
  if (p.empty())
    return p;
  size_t slash = last ? p.rfind('/') : p.find('/');
  if (slash == std::string::npos) {
    set_last_error(kErrorWrongInput);
    return std::string();
  }
  return p.substr(0, slash + 1);
}

}  // namespace

// Copies the path with its terminator or not at all: a path of 10 characters needs a size of at
// least 11, and on failure the buffer is left as it was.
bool get_my_path8(char* buffer, size_t size) {
  std::string path = CarbonExecutablePath();
  if (buffer == nullptr || path.empty() || path.size() + 1 > size)
    return false;
  std::memcpy(buffer, path.c_str(), path.size() + 1);
  return true;
}

namespace path_utility {

// A path without "/" is all name, and one ending in "/" has an empty name.
std::string get_file_name(const char* path) {
  std::string p = Text(path);
  size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// Cuts at the last dot only: a.tar.gz gives a.tar, and a name such as .profile gives "".
std::string get_file_main_name(const char* path) {
  std::string name = get_file_name(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

// a.tar.gz gives gz. A name without a dot and one ending in a dot both give "", so the two cannot
// be told apart.
std::string get_file_ext(const char* path) {
  std::string name = get_file_name(path);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

std::string get_path_dir(const char* path) { return UpToSlash(Text(path), true); }

// /a/b gives "/", while the relative a/b gives "a/".
std::string get_path_root(const char* path) { return UpToSlash(Text(path), false); }

std::string get_upper_dir(const char* path) {
  std::string p = Text(path);
  if (p.empty())
    return p;
  // One trailing "/" is dropped first, so /a/b and /a/b/ both give /a/. The root "/" becomes empty
  // by this and is reported as wrong input.
  if (p.back() == '/')
    p.pop_back();
  if (p.empty()) {
    set_last_error(kErrorWrongInput);
    return p;
  }
  return UpToSlash(p, true);
}

// One trailing slash or backslash of base is dropped so that the separator is not doubled: "/a/",
// "b" and "/" give /a/b. An empty base gives the name alone, without a separator.
std::string combine(const char* base, const char* name, const char* separator) {
  std::string b = Text(base);
  if (b.empty())
    return Text(name);
  if (b.back() == '/' || b.back() == '\\')
    b.pop_back();
  return b + Text(separator) + Text(name);
}

// A std::string can hold a zero byte in its middle, where a C function given its c_str() would
// stop reading.
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::string get_current_exe_path() {
  char buf[kPathBufferSize];
  return get_my_path8(buf, sizeof(buf)) ? std::string(buf) : std::string();
}

std::string get_current_exe_dir() {
  std::string exe = get_current_exe_path();
  return get_upper_dir(exe.c_str());
}

std::string get_current_module_path() {
  // Looks up this function's own address, so the answer is the loaded library or program that
  // contains this code, which need not be the running executable.
  Dl_info info{};
  if (dladdr(reinterpret_cast<const void*>(&get_current_module_path), &info) == 0 || info.dli_fname == nullptr)
    return std::string();
  return info.dli_fname;
}

std::string get_current_module_dir() {
  std::string module = get_current_module_path();
  return get_upper_dir(module.c_str());
}

std::string get_common_appdata_dir() {
  std::string dirs = Env("XDG_DATA_DIRS");
  // Entries are tried from left to right and the first absolute one wins:
  // "share:/opt/share:/usr/share" gives /opt/share/. An empty variable still makes one pass, whose
  // empty entry is skipped, and the default follows.
  for (size_t p = 0; p <= dirs.size();) {
    size_t q = dirs.find(':', p);
    if (q == std::string::npos)
      q = dirs.size();
    std::string dir = AbsoluteDir(dirs.substr(p, q - p));
    if (!dir.empty())
      return dir;
    p = q + 1;
  }
  return AbsoluteDir(kDefaultCommonData);
}

std::string get_appdata_dir() {
  std::string dir = AbsoluteDir(Env("XDG_DATA_HOME"));
  if (!dir.empty())
    return dir;
  std::string home = AbsoluteDir(Env("HOME"));
  if (home.empty())
    return home;
  // AbsoluteDir left a "/" at the end and the appended part begins with one, so one must go:
  // /home/u/ becomes /home/u, and the result is /home/u/.local/share/.
  home.pop_back();
  return AbsoluteDir(home + kUserDataBelowHome);
}

// Makes the area when it is missing and checks it again on each call, because /tmp is shared and
// another user may own what lies at this name. Each failed check throws, so a returned path has
// passed them all.
std::string get_tmp_area() {
  struct stat st {};
  if (lstat(kTmpAreaDir, &st) != 0) {
    if (errno != ENOENT)
      Refuse("cannot inspect the temporary area", errno);
    // EEXIST is let through because another process may have made the folder since the lstat
    // above. The second lstat then reads what is really there, so the checks below apply to it
    // too.
    if (mkdir(kTmpAreaDir, kPrivateMode) != 0 && errno != EEXIST)
      Refuse("cannot make the temporary area", errno);
    if (lstat(kTmpAreaDir, &st) != 0)
      Refuse("cannot inspect the temporary area", errno);
  }
  // The type and owner tests come before the chmod, which follows links and could otherwise change
  // a folder elsewhere.
  if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
    Refuse("the temporary area is a link or not a folder", EPERM);
  if (st.st_uid != geteuid())
    Refuse("the temporary area belongs to another user", EPERM);
  // A folder of this user with mode 0755, say, is narrowed to 0700 instead of being refused.
  if ((st.st_mode & 0777) != kPrivateMode && chmod(kTmpAreaDir, kPrivateMode) != 0)
    Refuse("cannot make the temporary area private", errno);
  return kTmpArea;
}

std::string get_tmpdata_dir() {
  std::string area = get_tmp_area();
  for (int i = 0; i < kTmpNameTries; ++i) {
    std::string dir = area + TmpName("/");
    if (mkdir(dir.c_str(), kPrivateMode) == 0)
      return dir;
    // Only a name already taken is worth another try; after any other error the loop stops, with
    // errno still set for the exception.
    if (errno != EEXIST)
      break;
  }
  Refuse("cannot make a temporary folder", errno);
}

std::string get_tmp_file() {
  std::string area = get_tmp_area();
  for (int i = 0; i < kTmpNameTries; ++i) {
    std::string file = area + TmpName("");
    // O_EXCL refuses an existing name, even a dangling link, so the returned file was created by
    // this call. It is closed empty, and the caller opens it again by name.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      close(fd);
      return file;
    }
    if (errno != EEXIST)
      break;
  }
  Refuse("cannot make a temporary file", errno);
}

}  // namespace path_utility
}  // namespace filesystem
}  // namespace zu
