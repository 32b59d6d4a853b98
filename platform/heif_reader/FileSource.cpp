// Positioned reads of the HEIF file.
#include "heif_reader/FileSource.h"

#include "heif_reader/HeifTypes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace heif_reader {

// Opens a regular file read-only and reads it at absolute offsets with pread, so no file position
// is shared between calls. The size is taken once at opening; ReadAt tests its range against it,
// then leaves ReadSomeAt to loop over short and interrupted reads.
CFileSource::CFileSource(const std::string& path) {
  m_fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (m_fd < 0)
    throw FileReaderException("heif: cannot open file: " + std::string(std::strerror(errno)));
  struct stat info {};
  // A constructor that throws gets no destructor call, so this path has to close the descriptor
  // itself.
  if (::fstat(m_fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(m_fd);
    throw FileReaderException("heif: not a regular file");
  }
  m_size = static_cast<std::uint64_t>(info.st_size);
}

CFileSource::~CFileSource() { ::close(m_fd); }

std::size_t CFileSource::ReadSomeAt(std::uint64_t offset, void* out, std::size_t n) const {
  std::size_t done = 0;
  while (done < n) {
    ssize_t got = ::pread(m_fd, static_cast<char*>(out) + done, n - done, static_cast<off_t>(offset + done));
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      throw FileReaderException("heif: read failed: " + std::string(std::strerror(errno)));
    if (got == 0)
      break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void CFileSource::ReadAt(std::uint64_t offset, void* out, std::size_t n) const {
  // Comparing n with m_size - offset avoids an overflowing offset + n; the first test keeps that
  // subtraction from wrapping.
  if (offset > m_size || n > m_size - offset || ReadSomeAt(offset, out, n) != n)
    throw FileReaderException("heif: data past the end of the file");
}

}  // namespace heif_reader
