// The EXIF orientation of a JPEG held in memory, read without passing the buffer's end.
#include "Kelvoro/IOSDevice/JpegRotation.h"

namespace {

constexpr uint16_t kUpright = 1;
constexpr uint16_t kStartOfImage = 0xFFD8;
constexpr uint16_t kApp1 = 0xFFE1;
constexpr uint16_t kOrientationTag = 0x0112;
// Where a big-endian EXIF entry holds its value, from the tag.
constexpr long kValueOffset = 8;

// The big-endian 16-bit value at pos; false when it does not lie wholly inside the length.
bool InterRead(const unsigned char* bytes, long length, long pos, uint16_t& value) {
  if (pos < 0 || pos + 2 > length)
    return false;
  value = static_cast<uint16_t>(bytes[pos] << 8 | bytes[pos + 1]);
  return true;
}

}  // namespace

uint16_t GetRotationFromBuffer(unsigned char* bytes, int length) {
  uint16_t value = 0;
  if (!bytes || length < 2 || !InterRead(bytes, length, 0, value) || value != kStartOfImage)
    return kUpright;
  long pos = 2;
  long limit = length;
  while (pos < limit - 2) {
    if (!InterRead(bytes, length, pos, value))
      return kUpright;
    pos += 2;
    if (value == kOrientationTag) {
      uint16_t orientation = kUpright;
      return InterRead(bytes, length, pos - 2 + kValueOffset, orientation) ? orientation : kUpright;
    }
    if (value == kApp1) {
      uint16_t segment = 0;
      if (!InterRead(bytes, length, pos, segment) || segment - pos > length)
        return kUpright;
      limit = segment - pos;
      pos += 2;
    }
  }
  return kUpright;
}
