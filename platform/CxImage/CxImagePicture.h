// The imaging layer's decoded pixels.
#pragma once

#include <cstdint>
#include <vector>

namespace cximage {

// 8-bit red, green, blue and alpha per pixel, rows from the top without padding.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;  // the source carried transparency worth keeping
  std::vector<uint8_t> rgba;
};

}  // namespace cximage
