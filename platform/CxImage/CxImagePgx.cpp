// PGX pictures (one grey component of 1 to 16 bits, signed or not, in either byte order), our own code; pictures
// are written as their 8-bit brightness.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

constexpr uint32_t kMaxDepth = 16;
constexpr size_t kMaxHeader = 64;

struct InterHeader {
  bool bigEndian, sign;
  uint32_t depth, width, height;
  size_t dataAt;
};

// "PG", the byte order ("ML" most significant first, "LM" least), an optional sign, the depth, width and height
// in decimal, and one line end.
bool InterReadHeader(const uint8_t* data, size_t size, InterHeader& h) {
  const size_t limit = std::min(size, kMaxHeader);
  size_t at = 2;
  const auto space = [&] {
    const size_t from = at;
    while (at < limit && (data[at] == ' ' || data[at] == '\t'))
      ++at;
    return at > from;
  };
  const auto number = [&](uint32_t& value) {
    uint64_t v = 0;
    const size_t from = at;
    while (at < limit && data[at] >= '0' && data[at] <= '9' && v <= UINT32_MAX)
      v = v * 10 + (data[at++] - '0');
    value = static_cast<uint32_t>(v);
    return at > from && v <= UINT32_MAX;
  };
  if (limit < 4 || data[0] != 'P' || data[1] != 'G' || !space() || at + 2 > limit)
    return false;
  if (memcmp(data + at, "ML", 2) == 0)
    h.bigEndian = true;
  else if (memcmp(data + at, "LM", 2) == 0)
    h.bigEndian = false;
  else
    return false;
  at += 2;
  space();
  h.sign = false;
  if (at < limit && (data[at] == '+' || data[at] == '-'))
    h.sign = data[at++] == '-';
  space();
  if (!number(h.depth) || !space() || !number(h.width) || !space() || !number(h.height))
    return false;
  space();
  if (at < limit && data[at] == '\r')
    ++at;
  if (at >= limit || data[at] != '\n')
    return false;
  h.dataAt = at + 1;
  return h.depth >= 1 && h.depth <= kMaxDepth && SizeAllowed(h.width, h.height);
}

}  // namespace

bool IsPgx(const uint8_t* data, size_t size) {
  InterHeader header;
  return InterReadHeader(data, size, header);
}

bool DecodePgx(const uint8_t* data, size_t size, Picture& picture) {
  InterHeader h;
  if (!InterReadHeader(data, size, h))
    return false;
  const uint32_t bytes = h.depth > 8 ? 2 : 1;
  const uint64_t count = uint64_t{h.width} * h.height;
  Picture decoded;
  if ((size - h.dataAt) / bytes < count || !Allocate(decoded, h.width, h.height, false))
    return false;
  const uint8_t* p = data + h.dataAt;
  const int64_t top = (int64_t{1} << h.depth) - 1;
  for (uint64_t i = 0; i < count; ++i, p += bytes) {
    int64_t v = bytes == 1 ? p[0] : h.bigEndian ? Be16(p) : Le16(p);
    v &= top;
    // Signed samples run from -2^(depth-1); they are moved up to start at 0.
    if (h.sign)
      v = (v ^ (int64_t{1} << (h.depth - 1)));
    uint8_t* out = &decoded.rgba[i * 4];
    out[0] = out[1] = out[2] = static_cast<uint8_t>((v * 255 + top / 2) / top);
    out[3] = 0xFF;
  }
  picture = std::move(decoded);
  return true;
}

bool EncodePgx(const Picture& picture, std::vector<uint8_t>& out) {
  char header[48];
  const int length = std::snprintf(header, sizeof header, "PG ML + 8 %u %u\n", picture.width, picture.height);
  std::vector<uint8_t> file(header, header + length);
  for (size_t i = 0; i < picture.rgba.size(); i += 4)
    file.push_back(Brightness(&picture.rgba[i]));
  out.swap(file);
  return true;
}

}  // namespace cximage
