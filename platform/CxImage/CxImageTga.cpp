// TGA pictures, our own code: colour-mapped, true-colour and grey pictures, uncompressed or run-length coded, in
// any corner order, are read; pictures are written uncompressed, 24-bit or 32-bit with alpha, from the top.
#include <cstring>

#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

// Reads and writes TGA pictures in memory. One header reader checks the fields and works out where
// the pixels begin; the recognition test and the decoder both go through it. The decoder then
// walks the pixels in file order, places each by the corner the descriptor names and turns it into
// RGBA, through the colour map if the picture is mapped. Decoder and encoder build a local result
// and hand it over only on success.
constexpr size_t kHeader = 18;
constexpr uint8_t kMapped = 1, kTrueColour = 2, kGrey = 3, kRunLength = 8;
constexpr uint8_t kRightToLeft = 0x10, kTopDown = 0x20, kAlphaBits = 0x0F;
constexpr uint32_t kMaxMapEntries = 65536;

// A pixel of `bits` bits (8 grey or index, 15/16 5-5-5, 24 BGR, 32 BGRA) as RGBA.
void InterColour(const uint8_t* p, uint32_t bits, bool alpha, uint8_t* out) {
  if (bits == 8) {
    out[0] = out[1] = out[2] = p[0];
    out[3] = 0xFF;
  } else if (bits == 15 || bits == 16) {
    // Five bits are stretched to eight so that 31 gives 255 and 16 gives 131; the top bit is
    // ignored.
    const uint16_t v = Le16(p);
    out[0] = static_cast<uint8_t>(((v >> 10) & 31) * 255 / 31);
    out[1] = static_cast<uint8_t>(((v >> 5) & 31) * 255 / 31);
    out[2] = static_cast<uint8_t>((v & 31) * 255 / 31);
    out[3] = 0xFF;
  } else {
    out[0] = p[2];
    out[1] = p[1];
    out[2] = p[0];
    out[3] = bits == 32 && alpha ? p[3] : 0xFF;
  }
}

struct InterHeader {
  uint8_t kind;  // without the run-length flag
  bool runLength;
  uint32_t width, height, bits, mapFirst, mapLength, mapBits;
  uint8_t descriptor;
  size_t dataAt;  // after the ID and the colour map
};

bool InterReadHeader(const uint8_t* data, size_t size, InterHeader& h) {
  if (size < kHeader || data[1] > 1)
    return false;
  h.kind = data[2] & ~kRunLength;
  h.runLength = (data[2] & kRunLength) != 0;
  h.mapFirst = Le16(data + 3);
  h.mapLength = data[1] ? Le16(data + 5) : 0;
  h.mapBits = data[1] ? data[7] : 0;
  h.width = Le16(data + 12);
  h.height = Le16(data + 14);
  h.bits = data[16];
  h.descriptor = data[17];
  const bool mapBitsOk = h.mapBits == 15 || h.mapBits == 16 || h.mapBits == 24 || h.mapBits == 32;
  bool ok = false;
  if (h.kind == kMapped)
    ok = data[1] == 1 && h.bits == 8 && mapBitsOk && h.mapLength > 0;
  else if (h.kind == kTrueColour)
    ok = h.bits == 15 || h.bits == 16 || h.bits == 24 || h.bits == 32;
  else if (h.kind == kGrey)
    ok = h.bits == 8;
  // A grey or true-colour picture may carry a map too; its entry size must be valid because the
  // map has to be skipped.
  if (!ok || (data[1] == 1 && !mapBitsOk) || !SizeAllowed(h.width, h.height))
    return false;
  // With no ID and 256 entries of 24 bits the pixels begin at 18 + 0 + 768 = 786; 15-bit entries
  // round up to two bytes.
  h.dataAt = kHeader + data[0] + static_cast<size_t>(h.mapLength) * ((h.mapBits + 7) / 8);
  // Keeping dataAt within size lets the decoder subtract the two without wrapping.
  return h.dataAt <= size && h.mapFirst + uint64_t{h.mapLength} <= kMaxMapEntries;
}

}  // namespace

// Judges by the header alone, so a file cut short in its pixels passes here and fails in
// DecodeTga.
bool IsTga(const uint8_t* data, size_t size) {
  InterHeader header;
  return InterReadHeader(data, size, header);
}

bool DecodeTga(const uint8_t* data, size_t size, Picture& picture) {
  InterHeader h;
  if (!InterReadHeader(data, size, h))
    return false;
  const uint32_t pixelBytes = (h.bits + 7) / 8;
  const uint64_t count = uint64_t{h.width} * h.height;
  // Uncompressed pixels must all be there; coded ones take at least a byte for each 128.
  if (!h.runLength && (size - h.dataAt) / pixelBytes < count)
    return false;
  if (h.runLength && (size - h.dataAt) < count / 128)
    return false;
  // The fourth byte counts as alpha only if the descriptor declares alpha bits; otherwise the
  // pixel is opaque.
  const bool alpha = h.bits == 32 && (h.descriptor & kAlphaBits) != 0;
  const bool mapAlpha = h.mapBits == 32 && (h.descriptor & kAlphaBits) != 0;
  const uint8_t* map = data + kHeader + data[0];
  const uint32_t mapBytes = (h.mapBits + 7) / 8;
  Picture decoded;
  if (!Allocate(decoded, h.width, h.height, false))
    return false;
  const uint8_t* p = data + h.dataAt;
  const uint8_t* end = data + size;
  const auto colour = [&](const uint8_t* pixel, uint8_t* out) {
    if (h.kind != kMapped) {
      InterColour(pixel, h.bits, alpha, out);
      return true;
    }
    // Indexes count from mapFirst: with mapFirst 16 and mapLength 16, index 20 takes entry 4, and
    // one outside 16 to 31 ends the decoding.
    if (pixel[0] < h.mapFirst || pixel[0] >= h.mapFirst + h.mapLength)
      return false;
    InterColour(map + (pixel[0] - h.mapFirst) * mapBytes, h.mapBits, mapAlpha, out);
    return true;
  };
  for (uint64_t i = 0; i < count;) {
    uint64_t run = 1;
    bool repeat = false;
    if (h.runLength) {
      if (p >= end)
        return false;
      // A packet byte of 0x83 means one pixel repeated four times, 0x03 four separate pixels. A
      // run may cross the end of a line but not of the picture.
      run = (*p & 0x7F) + 1u;
      repeat = (*p++ & 0x80) != 0;
      if (run > count - i)
        return false;
    }
    for (uint64_t k = 0; k < run; ++k, ++i) {
      // The descriptor says which corner the pixels start from.
      const uint64_t row = i / h.width, column = i % h.width;
      const uint64_t y = (h.descriptor & kTopDown) ? row : h.height - 1 - row;
      const uint64_t x = (h.descriptor & kRightToLeft) ? h.width - 1 - column : column;
      uint8_t* out = &decoded.rgba[(y * h.width + x) * 4];
      if (static_cast<size_t>(end - p) < pixelBytes || !colour(p, out))
        return false;
      decoded.alpha = decoded.alpha || out[3] != 0xFF;
      // A repeated pixel stays under p until its last use; only then does p move on to the next
      // packet.
      if (!repeat || k + 1 == run)
        p += pixelBytes;
    }
  }
  picture = std::move(decoded);
  return true;
}

bool EncodeTga(const Picture& picture, std::vector<uint8_t>& out) {
  const uint32_t bytes = picture.alpha ? 4 : 3;
  std::vector<uint8_t> file(kHeader + static_cast<size_t>(picture.width) * picture.height * bytes, 0);
  file[2] = kTrueColour;
  PutLe16(&file[12], picture.width);
  PutLe16(&file[14], picture.height);
  file[16] = static_cast<uint8_t>(bytes * 8);
  // With alpha the descriptor is 0x28, whose eight alpha bits make DecodeTga keep the fourth byte.
  file[17] = static_cast<uint8_t>(kTopDown | (picture.alpha ? 8 : 0));
  uint8_t* pixel = &file[kHeader];
  for (size_t i = 0; i < picture.rgba.size(); i += 4, pixel += bytes) {
    pixel[0] = picture.rgba[i + 2];
    pixel[1] = picture.rgba[i + 1];
    pixel[2] = picture.rgba[i];
    if (picture.alpha)
      pixel[3] = picture.rgba[i + 3];
  }
  out.swap(file);
  return true;
}

}  // namespace cximage
