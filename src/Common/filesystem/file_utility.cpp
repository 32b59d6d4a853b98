// File tests, sizes and whole-file replacement.
#include "filesystem/file_utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "GUIDHelp.h"
#include "LastError.h"
#include "filesystem/path_utility.h"

namespace zu {
namespace filesystem {
namespace file_utility {

// Tests and measures files with stat, and writes or copies whole files by replacement. Both
// replacing functions go through CReplacingFile: its constructor opens a new file beside the
// target, Write fills it, and Commit closes it and renames it over the target. Without a
// successful Commit the destructor removes the new file, so early returns need no cleanup for it.
// The rename swaps the content in one step, so a program opening the target gets either the old
// file or the new one.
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

const size_t kCopyBlockBytes = 1 << 20;

// write may take fewer bytes than asked, so the loop moves on by what was taken: if 600 of 1000
// bytes go out, the next call gets the other 400. A size of 0 succeeds at once.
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

// A new file beside path that replaces it once whole; removed if never committed.
class CReplacingFile {
 public:
  // O_EXCL makes the open fail if the name exists. A failed open is not reported here; it shows as
  // false from Write and Commit.
  CReplacingFile(const char* path, mode_t mode)
      : m_path(path),
        m_part(m_path + "." + CGUIDHelp::CreateGUID_N() + ".part"),
        m_fd(open(m_part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode)) {}
  ~CReplacingFile() {
    if (m_fd >= 0)
      close(m_fd);
    if (!m_done)
      unlink(m_part.c_str());
  }
  CReplacingFile(const CReplacingFile&) = delete;
  CReplacingFile& operator=(const CReplacingFile&) = delete;

  bool Write(const unsigned char* data, size_t size) { return m_fd >= 0 && write_all(m_fd, data, size); }
  bool Commit() {
    const int fd = m_fd;
    // Given up before the close, so that the destructor cannot close the same number again after
    // it may have been reused.
    m_fd = -1;
    // The order matters: close can report a late write error, and the file must then not replace
    // the target.
    m_done = fd >= 0 && close(fd) == 0 && std::rename(m_part.c_str(), m_path.c_str()) == 0;
    return m_done;
  }

 private:
  // Members are initialised in declaration order, and m_part is built from m_path and m_fd from
  // m_part, so these three must stay in this order.
  std::string m_path;
  std::string m_part;
  int m_fd;
  bool m_done = false;
};

}  // namespace

bool write_file_replacing(const char* path, const void* data, size_t size) {
  if (path == nullptr || *path == '\0' || (data == nullptr && size > 0)) {
    set_last_error(kErrorWrongInput);
    return false;
  }
  CReplacingFile file(path, 0666);
  return file.Write(static_cast<const unsigned char*>(data), size) && file.Commit();
}

bool copy_file_replacing(const char* from, const char* to) {
  if (from == nullptr || *from == '\0' || to == nullptr || *to == '\0') {
    set_last_error(kErrorWrongInput);
    return false;
  }
  const int in = open(from, O_RDONLY | O_CLOEXEC);
  if (in < 0)
    return false;
  struct stat st {};
  bool whole = fstat(in, &st) == 0 && S_ISREG(st.st_mode);
  if (whole) {
    CReplacingFile file(to, st.st_mode & 0777);
    std::vector<unsigned char> block(kCopyBlockBytes);
    for (;;) {
      const ssize_t got = read(in, block.data(), block.size());
      if (got < 0 && errno == EINTR)
        continue;
      // A read of 0 is the end of the file, and only then is the copy committed; on an error the
      // new file goes away with its holder.
      if (got <= 0) {
        whole = got == 0 && file.Commit();
        break;
      }
      if (!file.Write(block.data(), static_cast<size_t>(got))) {
        whole = false;
        break;
      }
    }
  }
  close(in);
  return whole;
}

}  // namespace file_utility
}  // namespace filesystem
}  // namespace zu
