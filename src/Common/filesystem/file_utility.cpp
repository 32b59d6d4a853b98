// File tests, sizes and whole-file replacement.
#include "filesystem/file_utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "GUIDHelp.h"
#include "LastError.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace filesystem {
namespace file_utility {

bool is_file(const char* path) {
  if (path == nullptr || *path == '\0')
    return false;
  struct stat st {};
  return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

bool is_file_exist(const char* path) { return is_file(path); }

long long get_filesize(const char* path) {
  if (path == nullptr || *path == '\0') {
    set_last_error(kErrorWrongInput);
    return -1;
  }
  struct stat st {};
  if (stat(path, &st) != 0 || !(S_ISREG(st.st_mode) || S_ISDIR(st.st_mode)))
    return -1;
  return static_cast<long long>(st.st_size);
}

namespace {

bool write_all(int fd, const unsigned char* data, size_t size) {
  while (size > 0) {
    const ssize_t written = write(fd, data, size);
    if (written < 0 && errno == EINTR)
      continue;
    if (written <= 0)
      return false;
    data += written;
    size -= static_cast<size_t>(written);
  }
  return true;
}

}  // namespace

bool write_file_replacing(const char* path, const void* data, size_t size) {
  if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) {
    set_last_error(kErrorWrongInput);
    return false;
  }
  const std::string part = std::string(path) + "." + CGUIDHelp::CreateGUID_N() + ".part";
  const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0)
    return false;
  bool whole = write_all(fd, static_cast<const unsigned char*>(data), size);
  whole = close(fd) == 0 && whole;
  if (whole && std::rename(part.c_str(), path) == 0)
    return true;
  unlink(part.c_str());
  return false;
}

}  // namespace file_utility
}  // namespace filesystem
}  // namespace zu
