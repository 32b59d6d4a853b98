// SKA pictures, our own code: a small header, 256 colours and one byte a pixel from the top; pictures are written
// with their colours (quantized when there are more than 256).
#include <cstring>

#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

// Width and height (16 bits each), the bits a pixel as a power of two, and four unused bytes.
constexpr size_t kHeader = 9;
constexpr uint8_t kEightBits = 3;
constexpr size_t kPalette = 256 * 3;

bool InterHeader(const uint8_t* data, size_t size, uint32_t& width, uint32_t& height) {
  if (size < kHeader + kPalette || data[4] != kEightBits)
    return false;
  width = Le16(data);
  height = Le16(data + 2);
  return SizeAllowed(width, height);
}

}  // namespace

bool IsSka(const uint8_t* data, size_t size) {
  uint32_t width = 0, height = 0;
  // No signature: the header must account for the file's size exactly.
  return InterHeader(data, size, width, height) && size - kHeader - kPalette == uint64_t{width} * height;
}

bool DecodeSka(const uint8_t* data, size_t size, Picture& picture) {
  uint32_t width = 0, height = 0;
  Picture decoded;
  if (!InterHeader(data, size, width, height) || (size - kHeader - kPalette) / width < height ||
      !Allocate(decoded, width, height, false))
    return false;
  const uint8_t* palette = data + kHeader;
  const uint8_t* pixels = palette + kPalette;
  for (size_t i = 0; i < size_t{width} * height; ++i) {
    memcpy(&decoded.rgba[i * 4], palette + 3 * pixels[i], 3);
    decoded.rgba[i * 4 + 3] = 0xFF;
  }
  picture = std::move(decoded);
  return true;
}

bool EncodeSka(const Picture& picture, std::vector<uint8_t>& out) {
  std::vector<uint8_t> indexes, colours;
  if (!PaletteOf(picture, false, indexes, colours))
    return false;
  std::vector<uint8_t> file(kHeader, 0);
  PutLe16(&file[0], picture.width);
  PutLe16(&file[2], picture.height);
  file[4] = kEightBits;
  file.insert(file.end(), colours.begin(), colours.end());
  file.insert(file.end(), indexes.begin(), indexes.end());
  out.swap(file);
  return true;
}

}  // namespace cximage
