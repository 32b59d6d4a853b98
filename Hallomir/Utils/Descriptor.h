// A file descriptor closed when its holder goes, and reading a small file whole.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace zu {

// Not copyable; -1 holds nothing.
class CDescriptor {
 public:
  explicit CDescriptor(int fd = -1) : m_fd(fd) {}
  ~CDescriptor() { Reset(); }
  CDescriptor(const CDescriptor&) = delete;
  CDescriptor& operator=(const CDescriptor&) = delete;

  int Get() const { return m_fd; }
  void Reset(int fd = -1) {
    if (m_fd >= 0)
      close(m_fd);
    m_fd = fd;
  }

 private:
  int m_fd;
};

// At most `limit` bytes of the regular file at `path` (relative to the folder `dir`, or AT_FDCWD), not following a
// final link; false when it cannot be opened or read, or is no regular file (a FIFO never blocks the reader).
inline bool ReadSmallFile(int dir, const std::string& path, size_t limit, std::string& text) {
  const CDescriptor file(openat(dir, path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (file.Get() < 0 || fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode))
    return false;
  text.assign(limit, '\0');
  size_t got = 0;
  while (got < limit) {
    const ssize_t n = read(file.Get(), text.data() + got, limit - got);
    if (n < 0)
      return false;
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
  }
  text.resize(got);
  return true;
}

}  // namespace zu
