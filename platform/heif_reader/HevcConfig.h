// HEVC decoder configuration (hvcC) and the conversion of length-prefixed NAL units to Annex B.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace heif_reader {

struct HevcConfig {
  int lengthSize = 4;                                    // bytes of each NAL unit's length prefix
  std::vector<std::vector<std::uint8_t>> parameterSets;  // the NAL units of every array, in order
};

HevcConfig ParseHevcConfig(const std::uint8_t* body, std::size_t size);

// Appends a start code and the NAL unit.
void AppendAnnexB(const std::uint8_t* nal, std::size_t size, std::vector<std::uint8_t>& out);

// Appends every length-prefixed NAL unit of `data` behind a start code; empty units are dropped.
void AppendLengthPrefixed(const std::uint8_t* data, std::size_t size, int lengthSize, std::vector<std::uint8_t>& out);

}  // namespace heif_reader
