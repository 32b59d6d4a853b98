// Whole-file reads within a bound, and whole-file writes through a sibling file renamed into place.
#include "filesystem/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <random>

namespace zu {
namespace filesystem {

namespace {

// Fresh sibling names tried before the write gives up.
constexpr int kSiblingTries = 16;

// "<path>.<8 hex digits>.tmp": in the same folder, so the rename stays on one file system.
std::string InterSiblingName(const std::string& path) {
  static thread_local std::mt19937 generator{std::random_device{}()};
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(generator()));
  return path + suffix;
}

bool InterWriteAll(int fd, const unsigned char* data, size_t length) {
  while (length > 0) {
    const ssize_t n = write(fd, data, length);
    if (n < 0 && errno == EINTR)
      continue;
    if (n <= 0)
      return false;
    data += n;
    length -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

bool read_whole_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0)
    return false;
  struct stat st;
  bool whole = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<uint64_t>(st.st_size) <= max_bytes;
  std::vector<uint8_t> data(whole ? static_cast<size_t>(st.st_size) : 0);
  size_t got = 0;
  // One byte more than the size shows whether the file grew past it.
  uint8_t extra = 0;
  while (whole) {
    uint8_t* into = got < data.size() ? data.data() + got : &extra;
    const ssize_t n = read(fd, into, got < data.size() ? data.size() - got : 1);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0 || (n > 0 && got == data.size()))
      whole = false;
    if (n <= 0)
      break;
    got += static_cast<size_t>(n);
  }
  close(fd);
  if (!whole || got != data.size())
    return false;
  bytes.swap(data);
  return true;
}

bool replace_file(const std::string& path, const void* data, size_t length) {
  if (path.empty())
    return false;
  struct stat existing;
  const bool keepMode = stat(path.c_str(), &existing) == 0 && S_ISREG(existing.st_mode);
  for (int i = 0; i < kSiblingTries; ++i) {
    const std::string sibling = InterSiblingName(path);
    const int fd = open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
      if (errno == EEXIST)
        continue;
      return false;
    }
    bool done = InterWriteAll(fd, static_cast<const unsigned char*>(data), length);
    if (done && keepMode)
      done = fchmod(fd, existing.st_mode & 07777) == 0;
    done = close(fd) == 0 && done;
    done = done && rename(sibling.c_str(), path.c_str()) == 0;
    if (!done)
      unlink(sibling.c_str());
    return done;
  }
  return false;
}

}  // namespace filesystem
}  // namespace zu
