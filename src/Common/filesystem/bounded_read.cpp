// Regular-file opens that never block, and whole-file reads within a bound, checked against the file's size
// before and after.
#include "filesystem/bounded_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace zu {
namespace filesystem {

int open_regular_file(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)))
    return fd;
  close(fd);
  return -1;
}

bool read_whole_file(const std::string& path, size_t max_bytes, std::vector<uint8_t>& bytes) {
  const int fd = open_regular_file(path);
  if (fd < 0)
    return false;
  struct stat st;
  bool whole = fstat(fd, &st) == 0 && static_cast<uint64_t>(st.st_size) <= max_bytes;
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

}  // namespace filesystem
}  // namespace zu
