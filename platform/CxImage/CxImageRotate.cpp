// CxImage: quarter and half turns of the picture.
#include <cstring>

#include "CxImage/CxImage.h"

template <typename Source>
bool CxImage::InterTurn(CxImage* dest, uint32_t width, uint32_t height, Source source) {
  if (!IsValid())
    return false;
  std::vector<uint8_t> turned(m_picture.rgba.size());
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint32_t sx = 0, sy = 0;
      source(x, y, sx, sy);
      memcpy(&turned[(static_cast<size_t>(y) * width + x) * 4],
             &m_picture.rgba[(static_cast<size_t>(sy) * m_picture.width + sx) * 4], 4);
    }
  }
  InterTake(dest, width, height, turned);
  return true;
}

bool CxImage::RotateRight(CxImage* dest) {
  const uint32_t h = m_picture.height;
  return InterTurn(dest, m_picture.height, m_picture.width,
                   [h](uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) { sx = y, sy = h - 1 - x; });
}

bool CxImage::RotateLeft(CxImage* dest) {
  const uint32_t w = m_picture.width;
  return InterTurn(dest, m_picture.height, m_picture.width,
                   [w](uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) { sx = w - 1 - y, sy = x; });
}

bool CxImage::Rotate180(CxImage* dest) {
  const uint32_t w = m_picture.width, h = m_picture.height;
  return InterTurn(dest, w, h,
                   [w, h](uint32_t x, uint32_t y, uint32_t& sx, uint32_t& sy) { sx = w - 1 - x, sy = h - 1 - y; });
}
