// The EXIF orientation read from JPEG bytes in memory, on small byte fixtures each held in a buffer of exactly
// its length (so that a read past the end shows under AddressSanitizer).
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Kelvoro/IOSDevice/JpegRotation.h"

namespace {

typedef std::vector<unsigned char> Bytes;

// Start of image, an APP1 segment with one IFD entry (the orientation tag, type SHORT) in the byte order given, and
// the end of image: 40 bytes, the orientation value at offset 30.
Bytes InterJpeg(bool bigEndian, unsigned char orientation) {
  Bytes bytes = {0xFF, 0xD8, 0xFF, 0xE1, 0x00, 0x22, 'E', 'x', 'i', 'f', 0, 0};
  const Bytes be = {'M', 'M', 0, 0x2A, 0, 0, 0,           8, 0, 1, 0x01, 0x12, 0,
                    3,   0,   0, 0,    1, 0, orientation, 0, 0, 0, 0,    0,    0};
  const Bytes le = {'I', 'I', 0x2A, 0, 8, 0,           0, 0, 1, 0, 0x12, 0x01, 3,
                    0,   1,   0,    0, 0, orientation, 0, 0, 0, 0, 0,    0,    0};
  bytes.insert(bytes.end(), bigEndian ? be.begin() : le.begin(), bigEndian ? be.end() : le.end());
  bytes.push_back(0xFF);
  bytes.push_back(0xD9);
  return bytes;
}

Bytes InterCut(Bytes bytes, size_t length) {
  bytes.resize(length);
  return bytes;
}

Bytes InterWithApp1Length(Bytes bytes, unsigned length) {
  bytes[4] = static_cast<unsigned char>(length >> 8);
  bytes[5] = static_cast<unsigned char>(length);
  return bytes;
}

uint16_t InterRotation(const Bytes& bytes) {
  std::unique_ptr<unsigned char[]> exact(new unsigned char[bytes.size() ? bytes.size() : 1]);
  if (!bytes.empty())
    std::memcpy(exact.get(), bytes.data(), bytes.size());
  return GetRotationFromBuffer(exact.get(), static_cast<int>(bytes.size()));
}

}  // namespace

TEST(JpegRotation, ReadsBigEndianOrientationOnly) {
  const struct {
    const char* name;
    Bytes bytes;
    uint16_t rotation;
  } rows[] = {
      {"big-endian 6", InterJpeg(true, 6), 6},
      {"big-endian 8", InterJpeg(true, 8), 8},
      {"little-endian 6", InterJpeg(false, 6), 1},
      {"no JPEG", {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A}, 1},
      {"start of image only", {0xFF, 0xD8}, 1},
      {"one byte", {0xFF}, 1},
      {"empty", {}, 1},
  };
  for (const auto& row : rows)
    EXPECT_EQ(InterRotation(row.bytes), row.rotation) << row.name;
}

TEST(JpegRotation, NeverReadsPastTheLength) {
  const Bytes jpeg = InterJpeg(true, 6);
  const struct {
    const char* name;
    Bytes bytes;
  } rows[] = {
      // The APP1 marker is the last thing: its length field is cut off.
      {"cut APP1 length", InterCut(jpeg, 5)},
      // The APP1 length runs past the end of a buffer cut inside the segment.
      {"cut APP1 segment", InterCut(jpeg, 26)},
      {"segment length past the end", InterWithApp1Length(InterCut(jpeg, 12), 0xFFFF)},
      // The tag is inside the bytes, its value one byte past the end.
      {"tag value past the end", InterWithApp1Length(InterCut(jpeg, 31), 31)},
  };
  for (const auto& row : rows)
    EXPECT_EQ(InterRotation(row.bytes), 1) << row.name;
  EXPECT_EQ(GetRotationFromBuffer(nullptr, 40), 1);
  Bytes whole = jpeg;
  EXPECT_EQ(GetRotationFromBuffer(whole.data(), -1), 1);
}
