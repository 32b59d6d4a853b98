// BMP pictures and the bitmaps inside icons, our own code: uncompressed 1-, 4-, 8-bit (with their colour table),
// 24- and 32-bit bitmaps are read, 24-bit files are written.
#include <cstring>

#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

constexpr size_t kFileHeader = 14;
constexpr uint32_t kUncompressed = 0;
constexpr uint32_t kCoreHeader = 12;  // the old OS/2 header: not read

uint64_t InterStride(uint64_t width, uint32_t bits) { return (width * bits + 31) / 32 * 4; }

// Applies an icon's transparency: the alpha bytes of a 32-bit bitmap when any is set, else the mask after the
// pixels (a set bit is a transparent pixel). Some writers leave the mask short: pixels it does not reach are
// opaque.
void InterIconAlpha(const uint8_t* mask, uint64_t maskBytes, bool haveAlpha, bool topDown, Picture& picture) {
  const uint64_t width = picture.width, height = picture.height;
  const uint64_t stride = InterStride(width, 1);
  bool clear = false;
  for (uint64_t y = 0; y < height; ++y) {
    const uint64_t row = (topDown ? y : height - 1 - y) * stride;
    for (uint64_t x = 0; x < width; ++x) {
      uint8_t& alpha = picture.rgba[(y * width + x) * 4 + 3];
      if (!haveAlpha)
        alpha = row + x / 8 < maskBytes && (mask[row + x / 8] >> (7 - x % 8)) & 1 ? 0 : 0xFF;
      clear = clear || alpha != 0xFF;
    }
  }
  picture.alpha = clear;
}

}  // namespace

bool DecodeDib(const uint8_t* dib, size_t size, uint64_t pixelOffset, bool icon, Picture& picture) {
  if (size < kDibHeader)
    return false;
  const uint32_t infoSize = Le32(dib);
  const int32_t width = static_cast<int32_t>(Le32(dib + 4));
  const int32_t signedHeight = static_cast<int32_t>(Le32(dib + 8));
  const uint16_t bits = Le16(dib + 14);
  const bool topDown = signedHeight < 0;
  // An icon's bitmap counts its mask in its height.
  const uint64_t fullHeight = topDown ? -static_cast<int64_t>(signedHeight) : signedHeight;
  const uint64_t height = icon ? fullHeight / 2 : fullHeight;
  const bool paletted = bits == 1 || bits == 4 || bits == 8;
  if (infoSize == kCoreHeader || infoSize < kDibHeader || Le32(dib + 16) != kUncompressed ||
      (!paletted && bits != 24 && bits != 32) || width <= 0 || !SizeAllowed(static_cast<uint64_t>(width), height))
    return false;
  // The colour table (blue, green, red, unused) follows the info header.
  uint32_t colours = paletted ? Le32(dib + 32) : 0;
  if (paletted && (colours == 0 || colours > (1u << bits)))
    colours = 1u << bits;
  const uint64_t table = infoSize;
  if (table + 4ull * colours > size)
    return false;
  const uint64_t offset = icon ? table + 4ull * colours : pixelOffset;
  const uint64_t stride = InterStride(static_cast<uint64_t>(width), bits);
  if (offset > size || (size - offset) / stride < height)
    return false;
  Picture decoded;
  if (!Allocate(decoded, static_cast<uint64_t>(width), height, false))
    return false;
  bool haveAlpha = false;
  for (uint64_t y = 0; y < height; ++y) {
    const uint8_t* row = dib + offset + (topDown ? y : height - 1 - y) * stride;
    uint8_t* out = &decoded.rgba[y * static_cast<uint64_t>(width) * 4];
    for (int32_t x = 0; x < width; ++x, out += 4) {
      const uint8_t* bgr = nullptr;
      if (paletted) {
        const uint32_t bit = static_cast<uint32_t>(x) * bits;
        const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        static const uint8_t kBlack[3] = {0, 0, 0};
        bgr = index < colours ? dib + table + 4 * index : kBlack;
      } else {
        bgr = row + static_cast<size_t>(x) * (bits / 8);
      }
      out[0] = bgr[2];
      out[1] = bgr[1];
      out[2] = bgr[0];
      // The fourth byte of uncompressed 32-bit files is unused; in icons it is the alpha.
      out[3] = icon && bits == 32 ? bgr[3] : 0xFF;
      haveAlpha = haveAlpha || out[3] != 0;
    }
  }
  const uint64_t maskAt = offset + stride * height;
  if (icon)
    InterIconAlpha(dib + maskAt, size - maskAt, bits == 32 && haveAlpha, topDown, decoded);
  picture = std::move(decoded);
  return true;
}

void PutDibHeader(uint8_t* info, uint32_t width, uint32_t height, uint16_t bits, uint32_t pixelBytes) {
  memset(info, 0, kDibHeader);
  PutLe32(info, kDibHeader);
  PutLe32(info + 4, width);
  PutLe32(info + 8, height);
  PutLe16(info + 12, 1);
  PutLe16(info + 14, bits);
  PutLe32(info + 16, kUncompressed);
  PutLe32(info + 20, pixelBytes);
}

std::vector<uint8_t> IconDib(const Picture& picture) {
  const size_t width = picture.width, height = picture.height;
  const size_t maskStride = InterStride(width, 1);
  std::vector<uint8_t> dib(kDibHeader + height * (width * 4 + maskStride), 0);
  PutDibHeader(dib.data(), picture.width, picture.height * 2, 32, static_cast<uint32_t>(dib.size() - kDibHeader));
  uint8_t* pixels = &dib[kDibHeader];
  uint8_t* mask = pixels + height * width * 4;
  // Rows from the bottom, blue-green-red-alpha, then the mask rows.
  for (size_t y = 0; y < height; ++y) {
    const uint8_t* in = &picture.rgba[(height - 1 - y) * width * 4];
    for (size_t x = 0; x < width; ++x, in += 4, pixels += 4) {
      pixels[0] = in[2];
      pixels[1] = in[1];
      pixels[2] = in[0];
      pixels[3] = picture.alpha ? in[3] : 0xFF;
      if (pixels[3] < kOpaqueFrom)
        mask[y * maskStride + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    }
  }
  return dib;
}

void PutBgrRow(const Picture& picture, uint32_t y, uint8_t* out) {
  const uint8_t* in = &picture.rgba[static_cast<size_t>(y) * picture.width * 4];
  for (uint32_t x = 0; x < picture.width; ++x, in += 4, out += 3) {
    out[0] = in[2];
    out[1] = in[1];
    out[2] = in[0];
  }
}

bool DecodeBmp(const uint8_t* data, size_t size, Picture& picture) {
  if (size < kFileHeader || data[0] != 'B' || data[1] != 'M' || Le32(data + 10) < kFileHeader)
    return false;
  return DecodeDib(data + kFileHeader, size - kFileHeader, Le32(data + 10) - kFileHeader, false, picture);
}

bool EncodeBmp(const Picture& picture, std::vector<uint8_t>& out) {
  const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~static_cast<size_t>(3);
  const size_t pixels = stride * picture.height;
  std::vector<uint8_t> file(kFileHeader + kDibHeader + pixels, 0);
  file[0] = 'B';
  file[1] = 'M';
  PutLe32(&file[2], static_cast<uint32_t>(file.size()));
  PutLe32(&file[10], static_cast<uint32_t>(kFileHeader + kDibHeader));
  PutDibHeader(&file[kFileHeader], picture.width, picture.height, 24, static_cast<uint32_t>(pixels));
  // Rows from the bottom.
  for (uint32_t y = 0; y < picture.height; ++y)
    PutBgrRow(picture, picture.height - 1 - y, &file[kFileHeader + kDibHeader + y * stride]);
  out.swap(file);
  return true;
}

}  // namespace cximage
