// hvcC parsing and Annex B byte streams for the HEVC decoder.
#include "heif_reader/HevcConfig.h"

#include "heif_reader/BoxCursor.h"
#include "heif_reader/HeifTypes.h"

namespace heif_reader {
namespace {

constexpr std::uint8_t kStartCode[] = {0, 0, 0, 1};
// Bytes of the fixed part of hvcC ahead of its array count.
constexpr std::size_t kHvccFixedBytes = 21;

}  // namespace

HevcConfig ParseHevcConfig(const std::uint8_t* body, std::size_t size) {
  CByteCursor c(body, size, FourCC("hvcC"));
  c.Skip(kHvccFixedBytes);
  HevcConfig config;
  config.lengthSize = (c.U8() & 3) + 1;
  std::uint8_t arrays = c.U8();
  for (std::uint8_t a = 0; a < arrays; ++a) {
    c.U8();  // completeness and NAL unit type
    std::uint16_t units = c.U16();
    for (std::uint16_t u = 0; u < units; ++u) {
      std::uint16_t length = c.U16();
      const std::uint8_t* nal = c.Take(length);
      if (length > 0)
        config.parameterSets.emplace_back(nal, nal + length);
    }
  }
  return config;
}

void AppendAnnexB(const std::uint8_t* nal, std::size_t size, std::vector<std::uint8_t>& out) {
  out.insert(out.end(), std::begin(kStartCode), std::end(kStartCode));
  out.insert(out.end(), nal, nal + size);
}

void AppendLengthPrefixed(const std::uint8_t* data, std::size_t size, int lengthSize, std::vector<std::uint8_t>& out) {
  CByteCursor c(data, size, FourCC("mdat"));
  while (c.Remaining() > 0) {
    std::uint64_t length = c.Unsigned(lengthSize);
    if (length > c.Remaining())
      throw FileReaderException("heif: NAL unit runs past its item's data");
    const std::uint8_t* nal = c.Take(static_cast<std::size_t>(length));
    if (length > 0)
      AppendAnnexB(nal, static_cast<std::size_t>(length), out);
  }
}

}  // namespace heif_reader
