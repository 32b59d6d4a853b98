// Sun raster pictures, our own code: 1-, 8- (with their colour map or grey), 24- and 32-bit pictures, plain or
// run-length coded, in BGR or RGB order, are read; pictures are written plain, 24-bit BGR.
#include <algorithm>
#include <cstring>

#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

constexpr size_t kHeader = 32;
constexpr uint32_t kMagic = 0x59A66A95;
// Types below kCoded (old and standard) are plain BGR.
constexpr uint32_t kStandard = 1, kCoded = 2, kRgb = 3;
constexpr uint32_t kNoMap = 0, kRgbMap = 1, kRawMap = 2;
constexpr uint8_t kEscape = 0x80;
constexpr uint32_t kMaxMapColours = 256;

struct InterHeader {
  uint32_t width, height, depth, type, mapType, mapLength;
};

bool InterReadHeader(const uint8_t* data, size_t size, InterHeader& h) {
  if (size < kHeader || Be32(data) != kMagic)
    return false;
  h.width = Be32(data + 4);
  h.height = Be32(data + 8);
  h.depth = Be32(data + 12);
  h.type = Be32(data + 20);
  h.mapType = Be32(data + 24);
  h.mapLength = Be32(data + 28);
  return (h.depth == 1 || h.depth == 8 || h.depth == 24 || h.depth == 32) && h.type <= kRgb && h.mapType <= kRawMap &&
         (h.mapType != kNoMap || h.mapLength == 0) && h.mapLength <= size - kHeader &&
         (h.mapType != kRgbMap || (h.mapLength % 3 == 0 && h.mapLength / 3 <= kMaxMapColours)) &&
         SizeAllowed(h.width, h.height);
}

// Undoes the byte coding: the escape, a count and a value stand for count + 1 values; the escape and 0 for one
// escape byte. False when the data ends first.
bool InterUnpack(const uint8_t* p, const uint8_t* end, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < out.size();) {
    if (p >= end)
      return false;
    if (*p != kEscape) {
      out[i++] = *p++;
      continue;
    }
    if (end - p < 2)
      return false;
    if (p[1] == 0) {
      out[i++] = kEscape;
      p += 2;
      continue;
    }
    if (end - p < 3)
      return false;
    const size_t run = std::min<size_t>(p[1] + 1u, out.size() - i);
    memset(&out[i], p[2], run);
    i += run;
    p += 3;
  }
  return true;
}

}  // namespace

bool IsRas(const uint8_t* data, size_t size) { return size >= 4 && Be32(data) == kMagic; }

bool DecodeRas(const uint8_t* data, size_t size, Picture& picture) {
  InterHeader h;
  if (!InterReadHeader(data, size, h))
    return false;
  // Lines are padded to 16 bits.
  const uint64_t stride = (uint64_t{h.width} * h.depth + 15) / 16 * 2;
  const uint8_t* map = data + kHeader;
  const uint8_t* body = map + h.mapLength;
  const uint64_t bodySize = size - kHeader - h.mapLength;
  // Coded bytes stand for at most 256 each.
  if ((h.type == kCoded ? bodySize * 256 : bodySize) / stride < h.height)
    return false;
  std::vector<uint8_t> unpacked;
  if (h.type == kCoded) {
    unpacked.resize(static_cast<size_t>(stride * h.height));
    if (!InterUnpack(body, body + bodySize, unpacked))
      return false;
    body = unpacked.data();
  }
  Picture decoded;
  if (!Allocate(decoded, h.width, h.height, false))
    return false;
  const uint32_t colours = h.mapType == kRgbMap ? h.mapLength / 3 : 0;
  const bool rgb = h.type == kRgb;
  for (uint64_t y = 0; y < h.height; ++y) {
    const uint8_t* line = body + y * stride;
    for (uint64_t x = 0; x < h.width; ++x) {
      uint8_t* out = &decoded.rgba[(y * h.width + x) * 4];
      out[3] = 0xFF;
      if (h.depth == 1) {
        // Without a map a set bit is black.
        const uint32_t bit = (line[x / 8] >> (7 - x % 8)) & 1;
        const uint8_t grey = bit ? 0 : 0xFF;
        const bool mapped = bit < colours;
        for (int c = 0; c < 3; ++c)
          out[c] = mapped ? map[c * colours + bit] : grey;
      } else if (h.depth == 8) {
        const uint8_t index = line[x];
        for (int c = 0; c < 3; ++c)
          out[c] = colours == 0 ? index : index < colours ? map[c * colours + index] : 0;
      } else {
        // 32-bit pixels lead with an unused byte.
        const uint8_t* p = line + x * (h.depth / 8) + (h.depth == 32 ? 1 : 0);
        out[0] = rgb ? p[0] : p[2];
        out[1] = p[1];
        out[2] = rgb ? p[2] : p[0];
      }
    }
  }
  picture = std::move(decoded);
  return true;
}

bool EncodeRas(const Picture& picture, std::vector<uint8_t>& out) {
  const size_t stride = (static_cast<size_t>(picture.width) * 3 + 1) & ~static_cast<size_t>(1);
  std::vector<uint8_t> file(kHeader + stride * picture.height, 0);
  PutBe32(&file[0], kMagic);
  PutBe32(&file[4], picture.width);
  PutBe32(&file[8], picture.height);
  PutBe32(&file[12], 24);
  PutBe32(&file[16], static_cast<uint32_t>(stride * picture.height));
  PutBe32(&file[20], kStandard);
  PutBe32(&file[24], kNoMap);
  for (uint32_t y = 0; y < picture.height; ++y)
    PutBgrRow(picture, y, &file[kHeader + y * stride]);
  out.swap(file);
  return true;
}

}  // namespace cximage
