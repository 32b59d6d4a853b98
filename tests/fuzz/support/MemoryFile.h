// An in-memory file with a path the binary reader and writer can open, for the fuzz targets.
#pragma once

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <string>

class MemoryFile {
 public:
  MemoryFile() : m_fd(memfd_create("fuzz", 0)), m_path("/proc/self/fd/" + std::to_string(m_fd)) {}
  ~MemoryFile() { close(m_fd); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  const std::string& Path() const { return m_path; }
  void Put(const uint8_t* bytes, size_t size) {
    ftruncate(m_fd, 0);
    pwrite(m_fd, bytes, size, 0);
  }
  std::string Get() const {
    std::string bytes(static_cast<size_t>(lseek(m_fd, 0, SEEK_END)), '\0');
    if (!bytes.empty() && pread(m_fd, &bytes[0], bytes.size(), 0) < 0) bytes.clear();
    return bytes;
  }

 private:
  int m_fd;
  std::string m_path;
};
