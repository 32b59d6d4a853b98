// BMP pictures, our own code: uncompressed 1-, 4-, 8-bit (with their colour table), 24- and 32-bit files are read,
// 24-bit files are written.
#include <cstring>

#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kCoreHeader = 12;  // the old OS/2 header: not read

uint32_t InterGet32(const uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t InterGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void InterPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void InterPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool DecodeBmp(const uint8_t* data, size_t size, Picture& picture) {
  if (size < kFileHeader + kInfoHeader || data[0] != 'B' || data[1] != 'M')
    return false;
  const uint8_t* info = data + kFileHeader;
  const uint32_t infoSize = InterGet32(info);
  const uint64_t offset = InterGet32(data + 10);
  const int32_t width = static_cast<int32_t>(InterGet32(info + 4));
  const int32_t signedHeight = static_cast<int32_t>(InterGet32(info + 8));
  const uint16_t bits = InterGet16(info + 14);
  const bool topDown = signedHeight < 0;
  const uint64_t height = topDown ? -static_cast<int64_t>(signedHeight) : signedHeight;
  const bool paletted = bits == 1 || bits == 4 || bits == 8;
  if (infoSize == kCoreHeader || infoSize < kInfoHeader || InterGet32(info + 16) != kUncompressed ||
      (!paletted && bits != 24 && bits != 32) || width <= 0 || !SizeAllowed(static_cast<uint64_t>(width), height))
    return false;
  // The colour table (blue, green, red, unused) follows the info header.
  uint32_t colours = paletted ? InterGet32(info + 32) : 0;
  if (paletted && (colours == 0 || colours > (1u << bits)))
    colours = 1u << bits;
  const uint64_t table = kFileHeader + static_cast<uint64_t>(infoSize);
  if (table + 4ull * colours > size)
    return false;
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  if (offset > size || (size - offset) / stride < height)
    return false;
  Picture decoded;
  if (!Allocate(decoded, static_cast<uint64_t>(width), height, false))
    return false;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* row = data + offset + (topDown ? y : height - 1 - y) * stride;
    uint8_t* out = &decoded.rgba[y * static_cast<uint64_t>(width) * 4];
    for (int32_t x = 0; x < width; ++x, out += 4) {
      const uint8_t* bgr = nullptr;
      if (paletted) {
        const uint32_t bit = static_cast<uint32_t>(x) * bits;
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        static const uint8_t kBlack[3] = {0, 0, 0};
        bgr = index < colours ? data + table + 4 * index : kBlack;
      } else {
        bgr = row + static_cast<size_t>(x) * (bits / 8);
      }
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
      out[3] = 0xFF;  // the fourth byte of uncompressed 32-bit files is unused
    }
  }
  picture = std::move(decoded);
  return true;
}

bool EncodeBmp(const Picture& picture, std::vector<uint8_t>& out) {
  const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~static_cast<size_t>(3);
  const size_t pixels = stride * picture.height;
  std::vector<uint8_t> file(kFileHeader + kInfoHeader + pixels, 0);
  file[0] = 'B';
  file[1] = 'M';
  InterPut32(&file[2], static_cast<uint32_t>(file.size()));
  InterPut32(&file[10], static_cast<uint32_t>(kFileHeader + kInfoHeader));
  uint8_t* info = &file[kFileHeader];
  InterPut32(info, kInfoHeader);
  InterPut32(info + 4, picture.width);
  InterPut32(info + 8, picture.height);
  InterPut16(info + 12, 1);
  InterPut16(info + 14, 24);
  InterPut32(info + 16, kUncompressed);
  InterPut32(info + 20, static_cast<uint32_t>(pixels));
  // Rows from the bottom, blue-green-red; the alpha channel is dropped.
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* in = &picture.rgba[static_cast<size_t>(picture.height - 1 - y) * picture.width * 4];
    uint8_t* row = &file[kFileHeader + kInfoHeader + y * stride];
    for (uint32_t x = 0; x < picture.width; ++x, in += 4, row += 3) {
      row[0] = in[2];
      row[1] = in[1];
      row[2] = in[0];
    }
  }
  out.swap(file);
  return true;
}

}  // namespace cximage
