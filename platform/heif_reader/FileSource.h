// A file opened read-only, read at absolute offsets. Owns its descriptor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace heif_reader {

class CFileSource {
 public:
  // Opens the file; throws FileReaderException when it cannot be opened or is not a regular file.
  explicit CFileSource(const std::string& path);
  ~CFileSource();
  CFileSource(const CFileSource&) = delete;
  CFileSource& operator=(const CFileSource&) = delete;

  std::uint64_t Size() const { return m_size; }
  // Reads exactly n bytes at offset; throws when they are not all in the file.
  void ReadAt(std::uint64_t offset, void* out, std::size_t n) const;
  // Reads up to n bytes at offset (fewer at the end of the file); returns the count read.
  std::size_t ReadSomeAt(std::uint64_t offset, void* out, std::size_t n) const;

 private:
  int m_fd = -1;
  std::uint64_t m_size = 0;
};

}  // namespace heif_reader
