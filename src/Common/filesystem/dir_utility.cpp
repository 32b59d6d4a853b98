// Directory helpers.
#include "filesystem/dir_utility.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <boost/filesystem.hpp>

#include "LastError.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace filesystem {
namespace dir_utility {

namespace {
// Tests, creates and removes directories through POSIX calls, with Boost for the recursive
// removal. A null or empty path is turned away before any system call: is_empty_directory and
// delete_dir just return false, while the other functions that take a path also set the last
// error. make_dir_tree calls make_dir on one prefix after another, and relies on an existing
// directory counting as success there.
constexpr unsigned int kFileExists = EEXIST;

bool Empty(const char* path) { return path == nullptr || *path == '\0'; }

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
}  // namespace

bool is_dir(const char* path) {
  if (Empty(path)) {
    set_last_error(kErrorWrongInput);
    return false;
  }
  struct stat st {};
  return stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_dir(int fd) {
  struct stat st {};
  return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_empty_directory(const char* path) {
  if (Empty(path))
    return false;
  std::unique_ptr<DIR, DirCloser> dir(opendir(path));
  if (!dir)
    return false;
  // Directory listings normally include "." and "..", so only some other name shows that the
  // directory is in use.
  while (dirent* e = readdir(dir.get())) {
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
      return false;
  }
  return true;
}

std::string get_current_working_directory() {
  char buf[kPathBufferSize];
  // getcwd also fails when the path does not fit the buffer, so an overlong working directory
  // gives "" as well.
  return getcwd(buf, sizeof(buf)) != nullptr ? std::string(buf) : std::string();
}

bool set_current_working_directory(const char* path) {
  if (Empty(path)) {
    set_last_error(kErrorWrongInput);
    return false;
  }
  return chdir(path) == 0;
}

bool delete_dir(const char* path) { return !Empty(path) && rmdir(path) == 0; }

bool delete_dir_tree(const char* path) {
  if (Empty(path) || !is_dir(path)) {
    set_last_error(kErrorWrongInput);
    return false;
  }
  boost::system::error_code ec;
  boost::filesystem::remove_all(path, ec);  // does not follow links
  return true;
}

int make_dir(const char* path, unsigned short mode) {
  if (Empty(path)) {
    set_last_error(kErrorWrongInput);
    return -1;
  }
  struct stat st {};
  // stat follows links, so a link to a directory counts as existing. Whatever made stat fail,
  // mkdir is tried and its result returned.
  if (stat(path, &st) != 0)
    return mkdir(path, mode);
  if (S_ISDIR(st.st_mode))
    return 0;
  set_last_error(kFileExists);
  return -1;
}

int make_dir_tree(const char* path, unsigned short mode) {
  if (Empty(path) || std::strlen(path) >= kPathBufferSize) {
    set_last_error(kErrorWrongInput);
    return -1;
  }
  std::string copy(path);
  // Starting past the leading slashes keeps the first prefix from being empty, and runs of slashes
  // are skipped as one. For /a//b/c the loop makes /a and /a//b, and the call after it makes
  // /a//b/c.
  size_t pos = copy.find_first_not_of('/');
  while (pos != std::string::npos) {
    pos = copy.find('/', pos);
    if (pos == std::string::npos)
      break;
    if (make_dir(copy.substr(0, pos).c_str(), mode) != 0)
      return -1;
    pos = copy.find_first_not_of('/', pos);
  }
  return make_dir(copy.c_str(), 0777);
}

}  // namespace dir_utility
}  // namespace filesystem
}  // namespace zu
