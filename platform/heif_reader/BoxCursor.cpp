// Byte cursor and box-header parsing for the HEIF reader.
#include "heif_reader/BoxCursor.h"

#include "heif_reader/HeifLimits.h"
#include "heif_reader/HeifTypes.h"

namespace heif_reader {

// Decodes big-endian fields and box headers from memory and splits a byte range into its boxes,
// throwing FileReaderException on bad input. Cursor reads all go through Take, which holds the
// bounds check. ChildBoxes relies on ParseBoxHeader to check each size against the bytes left, and
// its views point into the caller's buffer, which must outlive them.
std::string FourCCText(std::uint32_t code) {
  std::string text;
  for (int shift = 24; shift >= 0; shift -= 8) {
    char c = static_cast<char>((code >> shift) & 0xFF);
    text += (c >= 0x20 && c < 0x7F) ? c : '?';
  }
  return text;
}

void CByteCursor::InterTruncated() const {
  throw FileReaderException("heif: truncated '" + FourCCText(m_what) + "' box");
}

std::uint64_t CByteCursor::Unsigned(int bytes) {
  if (bytes < 0 || bytes > 8)
    throw FileReaderException("heif: bad field size in '" + FourCCText(m_what) + "'");
  const std::uint8_t* p = Take(static_cast<std::size_t>(bytes));
  std::uint64_t value = 0;
  for (int i = 0; i < bytes; ++i)
    value = (value << 8) | p[i];
  return value;
}

const std::uint8_t* CByteCursor::Take(std::size_t n) {
  // Comparing with Remaining() avoids adding n to m_pos, a sum that could overflow for a huge n.
  if (n > Remaining())
    InterTruncated();
  const std::uint8_t* p = m_data + m_pos;
  m_pos += n;
  return p;
}

void CByteCursor::FullBoxHeader(std::uint8_t& version, std::uint32_t& flags) {
  std::uint32_t word = U32();
  // The top byte is the version and the low 24 bits are the flags: 0x01000003 gives 1 and 3.
  version = static_cast<std::uint8_t>(word >> 24);
  flags = word & 0xFFFFFF;
}

BoxHeader ParseBoxHeader(const std::uint8_t* bytes, std::size_t length, std::uint64_t available) {
  if (length < 8 || available < 8)
    throw FileReaderException("heif: truncated box header");
  BoxHeader header;
  CByteCursor cursor(bytes, length, FourCC("box "));
  std::uint64_t size = cursor.U32();
  header.type = cursor.U32();
  header.headerBytes = 8;
  // Size 1 means that the real size follows the type as a 64-bit number.
  if (size == 1) {
    if (available < 16)
      throw FileReaderException("heif: truncated box header");
    size = cursor.U64();
    header.headerBytes = 16;
  } else if (size == 0) {
    size = available;
  }
  // The 16-byte extended type is counted as header but not read here.
  if (header.type == FourCC("uuid"))
    header.headerBytes += 16;
  // The lower bound keeps body sizes from wrapping below zero and makes ChildBoxes advance by at
  // least 8 bytes a round.
  if (size < header.headerBytes || size > available)
    throw FileReaderException("heif: box '" + FourCCText(header.type) + "' does not fit its container");
  header.size = size;
  return header;
}

std::vector<BoxView> ChildBoxes(const std::uint8_t* data, std::size_t size, int depth) {
  if (depth > kMaxBoxDepth)
    throw FileReaderException("heif: boxes nested too deeply");
  std::vector<BoxView> boxes;
  std::size_t pos = 0;
  // Boxes of 16 and 8 bytes in a 24-byte range move pos to 16, then 24; a leftover of 1 to 7 bytes
  // throws as a truncated header.
  while (pos < size) {
    if (boxes.size() >= kMaxChildBoxes)
      throw FileReaderException("heif: too many boxes");
    BoxHeader header = ParseBoxHeader(data + pos, size - pos, size - pos);
    boxes.push_back(
        {header.type, data + pos + header.headerBytes, static_cast<std::size_t>(header.size - header.headerBytes)});
    pos += static_cast<std::size_t>(header.size);
  }
  return boxes;
}

}  // namespace heif_reader
