// Wireless bitmaps (type 0), our own code: one bit a pixel, 1 white; pictures are written from their brightness.
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

// Bytes of one of the header's numbers (7 bits each): enough for the largest side.
constexpr int kMaxNumberBytes = 3;
// Pixels at least this bright are written white.
constexpr uint32_t kWhiteFrom = 128;

// Reads a number of 7-bit groups, most significant first, the top bit set on all but the last.
bool InterNumber(const uint8_t* data, size_t size, size_t& at, uint32_t& value) {
  value = 0;
  for (int i = 0; i < kMaxNumberBytes && at < size; ++i) {
    const uint8_t byte = data[at++];
    value = (value << 7) | (byte & 0x7F);
    if ((byte & 0x80) == 0)
      return true;
  }
  return false;
}

void InterPutNumber(std::vector<uint8_t>& out, uint32_t value) {
  uint8_t groups[kMaxNumberBytes];
  int count = 0;
  do {
    groups[count++] = static_cast<uint8_t>(value & 0x7F);
    value >>= 7;
  } while (value != 0 && count < kMaxNumberBytes);
  while (count-- > 0)
    out.push_back(static_cast<uint8_t>(groups[count] | (count > 0 ? 0x80 : 0)));
}

// The size and where the pixels start; false when the header is not one of a type 0 picture.
bool InterHeader(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height, size_t& at) {
  at = 2;
  return size > 2 && data[0] == 0 && data[1] == 0 && InterNumber(data, size, at, width) &&
         InterNumber(data, size, at, height) && SizeAllowed(width, height);
}

}  // namespace

bool IsWbmp(const uint8_t* data, size_t size) {
  uint32_t width = 0, height = 0;
  size_t at = 0;
  // No signature: the header must account for the file's size exactly.
  return InterHeader(data, size, width, height, at) && size - at == (uint64_t{width} + 7) / 8 * height;
}

bool DecodeWbmp(const uint8_t* data, size_t size, Picture& picture) {
  uint32_t width = 0, height = 0;
  size_t at = 0;
  if (!InterHeader(data, size, width, height, at))
    return false;
  const uint64_t rowBytes = (uint64_t{width} + 7) / 8;
  Picture decoded;
  if ((size - at) / rowBytes < height || !Allocate(decoded, width, height, false))
    return false;
  for (uint64_t y = 0; y < height; ++y) {
    for (uint64_t x = 0; x < width; ++x) {
      uint8_t* out = &decoded.rgba[(y * width + x) * 4];
      const bool white = (data[at + y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      out[0] = out[1] = out[2] = white ? 0xFF : 0;
      out[3] = 0xFF;
    }
  }
  picture = std::move(decoded);
  return true;
}

bool EncodeWbmp(const Picture& picture, std::vector<uint8_t>& out) {
  std::vector<uint8_t> file{0, 0};
  InterPutNumber(file, picture.width);
  InterPutNumber(file, picture.height);
  const size_t rowBytes = (picture.width + 7) / 8;
  const size_t at = file.size();
  file.resize(at + rowBytes * picture.height, 0);
  for (size_t y = 0; y < picture.height; ++y) {
    for (size_t x = 0; x < picture.width; ++x) {
      const uint8_t* p = &picture.rgba[(y * picture.width + x) * 4];
      if (Brightness(p) >= kWhiteFrom)
        file[at + y * rowBytes + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  out.swap(file);
  return true;
}

}  // namespace cximage
