// Bounds-checked big-endian reads over bytes in memory, and the boxes that fill a byte range.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace heif_reader {

// Four-character code as a big-endian number.
constexpr std::uint32_t FourCCOf(const char* c) {
  return (std::uint32_t(std::uint8_t(c[0])) << 24) | (std::uint32_t(std::uint8_t(c[1])) << 16) |
         (std::uint32_t(std::uint8_t(c[2])) << 8) | std::uint32_t(std::uint8_t(c[3]));
}
constexpr std::uint32_t FourCC(const char (&c)[5]) { return FourCCOf(c); }
std::string FourCCText(std::uint32_t code);

// Reads from a byte range; every read past its end throws FileReaderException naming `what`.
class CByteCursor {
 public:
  CByteCursor(const std::uint8_t* data, std::size_t size, std::uint32_t what)
      : m_data(data), m_size(size), m_what(what) {}

  std::size_t Remaining() const { return m_size - m_pos; }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  std::uint64_t U64() { return Unsigned(8); }
  // An unsigned number of 0 to 8 bytes (0 bytes reads as 0).
  std::uint64_t Unsigned(int bytes);
  const std::uint8_t* Take(std::size_t n);
  void Skip(std::size_t n) { Take(n); }
  // Version and flags of a full box.
  void FullBoxHeader(std::uint8_t& version, std::uint32_t& flags);

 private:
  [[noreturn]] void InterTruncated() const;

  const std::uint8_t* m_data;
  std::size_t m_size;
  std::size_t m_pos = 0;
  std::uint32_t m_what;
};

// One box inside a buffer: its type and its body (the bytes after the header).
struct BoxView {
  std::uint32_t type = 0;
  const std::uint8_t* body = nullptr;
  std::size_t size = 0;
};

// Box header fields as they stand in the file, before any size is trusted.
struct BoxHeader {
  std::uint32_t type = 0;
  std::uint64_t size = 0;       // whole box; 0 in the file means "to the end of the container"
  std::size_t headerBytes = 0;  // 8, 16 with a 64-bit size, 16 more for a 'uuid' type
};

// Parses a header from at least 8 (up to 32) bytes; `available` is what remains of the container.
// Resolves size 0 and 64-bit sizes; throws when the box does not fit in `available`.
BoxHeader ParseBoxHeader(const std::uint8_t* bytes, std::size_t length, std::uint64_t available);

// The boxes that exactly fill [data, data + size), at nesting depth `depth` (1 = inside a top-level box).
std::vector<BoxView> ChildBoxes(const std::uint8_t* data, std::size_t size, int depth);

}  // namespace heif_reader
