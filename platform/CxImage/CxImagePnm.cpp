// PNM pictures, our own code: bitmaps, grey maps and pixel maps in text (P1-P3) and binary (P4-P6) form are read,
// binary pixel maps (P6) are written.
#include <cstdio>
#include <cstring>

#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

constexpr uint32_t kMaxSampleValue = 65535;

// Reads the header and text samples of a PNM file.
class CPnmCursor {
 public:
  CPnmCursor(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

  // Skips white space and comments, then reads a decimal number; false at the end or on anything else.
  bool Number(uint32_t& value) {
    InterSkipSpace();
    if (m_pos >= m_size || m_data[m_pos] < '0' || m_data[m_pos] > '9')
      return false;
    uint64_t number = 0;
    while (m_pos < m_size && m_data[m_pos] >= '0' && m_data[m_pos] <= '9') {
      number = number * 10 + (m_data[m_pos++] - '0');
      if (number > UINT32_MAX)
        return false;
    }
    value = static_cast<uint32_t>(number);
    return true;
  }
  // A text bitmap's next pixel: one "0" or "1", with or without space around it.
  bool Bit(uint32_t& value) {
    InterSkipSpace();
    if (m_pos >= m_size || (m_data[m_pos] != '0' && m_data[m_pos] != '1'))
      return false;
    value = m_data[m_pos++] - '0';
    return true;
  }
  // The single white-space byte that ends the header of a binary file.
  bool HeaderEnd() {
    if (m_pos >= m_size || !InterIsSpace(m_data[m_pos]))
      return false;
    ++m_pos;
    return true;
  }
  const uint8_t* Here() const { return m_data + m_pos; }
  size_t Left() const { return m_size - m_pos; }

 private:
  static bool InterIsSpace(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
  }
  void InterSkipSpace() {
    while (m_pos < m_size) {
      if (m_data[m_pos] == '#') {
        while (m_pos < m_size && m_data[m_pos] != '\n' && m_data[m_pos] != '\r')
          ++m_pos;
      } else if (InterIsSpace(m_data[m_pos])) {
        ++m_pos;
      } else {
        return;
      }
    }
  }

  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

}  // namespace

bool DecodePnm(const uint8_t* data, size_t size, Picture& picture) {
  if (size < 3 || data[0] != 'P' || data[1] < '1' || data[1] > '6')
    return false;
  const int kind = data[1] - '0';
  const bool text = kind <= 3;
  const bool bitmap = kind == 1 || kind == 4;
  const uint32_t channels = kind == 3 || kind == 6 ? 3 : 1;
  CPnmCursor cursor(data + 2, size - 2);
  uint32_t width = 0, height = 0, maxValue = 1;
  if (!cursor.Number(width) || !cursor.Number(height) || (!bitmap && !cursor.Number(maxValue)) || maxValue == 0 ||
      maxValue > kMaxSampleValue || !SizeAllowed(width, height))
    return false;
  if (!text && !cursor.HeaderEnd())
    return false;
  const uint32_t sampleBytes = maxValue > 255 ? 2 : 1;
  const uint64_t rowBytes = bitmap ? (static_cast<uint64_t>(width) + 7) / 8 : uint64_t{width} * channels * sampleBytes;
  // Text samples take at least a byte each: a file too short for its size is refused before allocating.
  const uint64_t leastRow = text ? uint64_t{width} * channels : rowBytes;
  if (cursor.Left() / leastRow < height)
    return false;
  Picture decoded;
  if (!Allocate(decoded, width, height, false))
    return false;
  const uint8_t* binary = cursor.Here();
  for (uint64_t y = 0; y < height; ++y) {
    uint8_t* out = &decoded.rgba[y * width * 4];
    for (uint64_t x = 0; x < width; ++x, out += 4) {
      uint32_t sample[3] = {0, 0, 0};
      for (uint32_t c = 0; c < channels; ++c) {
        if (text) {
          if (!(bitmap ? cursor.Bit(sample[c]) : cursor.Number(sample[c])) || sample[c] > maxValue)
            return false;
        } else if (bitmap) {
          sample[c] = (binary[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
        } else {
          const uint8_t* p = binary + y * rowBytes + (x * channels + c) * sampleBytes;
          sample[c] = sampleBytes == 2 ? Be16(p) : p[0];
          if (sample[c] > maxValue)
            return false;
        }
      }
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t value = sample[channels == 3 ? c : 0];
        // A bitmap's 1 is black; samples scale to 0..255.
        out[c] = static_cast<uint8_t>(bitmap ? (value ? 0 : 255) : (value * 255 + maxValue / 2) / maxValue);
      }
      out[3] = 0xFF;
    }
  }
  picture = std::move(decoded);
  return true;
}

bool EncodePnm(const Picture& picture, std::vector<uint8_t>& out) {
  char header[48];
  const int length = std::snprintf(header, sizeof header, "P6\n%u %u\n255\n", picture.width, picture.height);
  std::vector<uint8_t> file(header, header + length);
  file.resize(file.size() + static_cast<size_t>(picture.width) * picture.height * 3);
  uint8_t* pixel = file.data() + length;
  // The alpha channel is dropped.
  for (size_t i = 0; i < picture.rgba.size(); i += 4, pixel += 3)
    memcpy(pixel, &picture.rgba[i], 3);
  out.swap(file);
  return true;
}

}  // namespace cximage
