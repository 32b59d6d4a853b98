// PCX pictures, our own code: 1-bit to 8-bit pictures with one to four planes (the header's 16 colours, or the
// 256-colour table at the end), 24-bit and 32-bit ones are read, coded or not; pictures are written run-length
// coded in three 8-bit planes.
#include <algorithm>
#include <cstring>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

constexpr size_t kHeader = 128;
constexpr uint8_t kMaker = 0x0A;
constexpr uint8_t kVersion = 5;
constexpr uint8_t kCoded = 1;
constexpr uint8_t kRunFlag = 0xC0;
constexpr uint8_t kLongestRun = 0x3F;
constexpr size_t kPaletteAt = 16;     // the 16 colours in the header
constexpr size_t kWidePalette = 769;  // the marker and 256 colours at the end
constexpr uint8_t kWidePaletteMark = 0x0C;

struct InterHeader {
  uint32_t width, height, bits, planes, lineBytes;
  bool coded;
};

bool InterReadHeader(const uint8_t* data, size_t size, InterHeader& h) {
  if (size < kHeader || data[0] != kMaker || data[1] > kVersion || data[2] > kCoded)
    return false;
  const uint16_t left = Le16(data + 4), top = Le16(data + 6), right = Le16(data + 8), bottom = Le16(data + 10);
  if (right < left || bottom < top)
    return false;
  h.width = right - left + 1u;
  h.height = bottom - top + 1u;
  h.bits = data[3];
  h.planes = data[65];
  h.lineBytes = Le16(data + 66);
  h.coded = data[2] == kCoded;
  const bool indexed = (h.bits == 1 && h.planes <= 4) || ((h.bits == 2 || h.bits == 4) && h.planes == 1);
  const bool ok = h.planes >= 1 && (indexed || (h.bits == 8 && (h.planes == 1 || h.planes == 3 || h.planes == 4)));
  return ok && h.lineBytes >= (uint64_t{h.width} * h.bits + 7) / 8 && SizeAllowed(h.width, h.height);
}

// Fills `out` with the decoded plane bytes; false when the data ends first.
bool InterUnpack(const uint8_t* p, const uint8_t* end, bool coded, std::vector<uint8_t>& out) {
  for (size_t i = 0; i < out.size();) {
    if (p >= end)
      return false;
    uint8_t value = *p++;
    size_t run = 1;
    if (coded && (value & kRunFlag) == kRunFlag) {
      if (p >= end)
        return false;
      run = value & kLongestRun;
      value = *p++;
    }
    // A run may go on into the next line but not past the picture.
    run = std::min(run, out.size() - i);
    memset(&out[i], value, run);
    i += run;
  }
  return true;
}

void InterPutRun(std::vector<uint8_t>& file, uint8_t value, size_t run) {
  if (run > 1 || (value & kRunFlag) == kRunFlag)
    file.push_back(static_cast<uint8_t>(kRunFlag | run));
  file.push_back(value);
}

}  // namespace

bool IsPcx(const uint8_t* data, size_t size) {
  InterHeader header;
  return InterReadHeader(data, size, header);
}

bool DecodePcx(const uint8_t* data, size_t size, Picture& picture) {
  InterHeader h;
  if (!InterReadHeader(data, size, h))
    return false;
  const bool wide = h.bits == 8 && h.planes == 1;
  if (wide && (size < kHeader + kWidePalette || data[size - kWidePalette] != kWidePaletteMark))
    return false;
  const uint64_t scan = uint64_t{h.lineBytes} * h.planes;
  // Coded bytes stand for at most 63 each.
  const uint64_t body = size - kHeader - (wide ? kWidePalette : 0);
  if ((h.coded ? body * kLongestRun : body) / scan < h.height)
    return false;
  Picture decoded;
  if (!Allocate(decoded, h.width, h.height, h.planes == 4 && h.bits == 8))
    return false;
  std::vector<uint8_t> planes(static_cast<size_t>(scan * h.height));
  if (!InterUnpack(data + kHeader, data + kHeader + body, h.coded, planes))
    return false;
  const uint8_t* palette = wide ? data + size - kWidePalette + 1 : data + kPaletteAt;
  // Two colours with an empty header table are black and white.
  static const uint8_t kMono[6] = {0, 0, 0, 255, 255, 255};
  if (h.bits == 1 && h.planes == 1 && memcmp(palette, palette + 3, 3) == 0)
    palette = kMono;
  for (uint64_t y = 0; y < h.height; ++y) {
    const uint8_t* line = &planes[y * scan];
    for (uint64_t x = 0; x < h.width; ++x) {
      uint8_t* out = &decoded.rgba[(y * h.width + x) * 4];
      out[3] = 0xFF;
      if (h.bits == 8 && h.planes >= 3) {
        for (uint32_t c = 0; c < h.planes; ++c)
          out[c] = line[c * h.lineBytes + x];
        continue;
      }
      // Indexed: each plane gives the next bits of the colour's number.
      uint32_t index = 0;
      for (uint32_t c = 0; c < h.planes; ++c) {
        const uint64_t bit = x * h.bits;
        const uint32_t v = (line[c * h.lineBytes + bit / 8] >> (8 - h.bits - bit % 8)) & ((1u << h.bits) - 1);
        index |= v << (c * h.bits);
      }
      memcpy(out, palette + 3 * index, 3);
    }
  }
  if (decoded.alpha) {
    decoded.alpha = false;
    for (size_t i = 3; i < decoded.rgba.size() && !decoded.alpha; i += 4)
      decoded.alpha = decoded.rgba[i] != 0xFF;
  }
  picture = std::move(decoded);
  return true;
}

bool EncodePcx(const Picture& picture, std::vector<uint8_t>& out) {
  const uint32_t lineBytes = (picture.width + 1) & ~1u;  // lines are an even number of bytes
  std::vector<uint8_t> file(kHeader, 0);
  file[0] = kMaker;
  file[1] = kVersion;
  file[2] = kCoded;
  file[3] = 8;
  PutLe16(&file[8], picture.width - 1);
  PutLe16(&file[10], picture.height - 1);
  PutLe16(&file[12], 72);
  PutLe16(&file[14], 72);
  file[65] = 3;
  PutLe16(&file[66], lineBytes);
  file[68] = 1;  // colour
  std::vector<uint8_t> line(lineBytes, 0);
  for (uint32_t y = 0; y < picture.height; ++y) {
    // The alpha channel is dropped.
    for (uint32_t c = 0; c < 3; ++c) {
      for (uint32_t x = 0; x < picture.width; ++x)
        line[x] = picture.rgba[(static_cast<size_t>(y) * picture.width + x) * 4 + c];
      for (size_t x = 0; x < lineBytes;) {
        size_t run = 1;
        while (x + run < lineBytes && run < kLongestRun && line[x + run] == line[x])
          ++run;
        InterPutRun(file, line[x], run);
        x += run;
      }
    }
    if (file.size() > CxImage::kMaxFileBytes)
      return false;
  }
  out.swap(file);
  return true;
}

}  // namespace cximage
