// CxImage: quarter and half turns of the picture.
#include "CxImage/CxImage.h"

template <typename Source>
bool CxImage::InterTurn(CxImage* dest, int width, int height, Source source) {
  if (!IsValid())
    return false;
  std::vector<unsigned char> turned(m_vecPixels.size());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      int sx = 0, sy = 0;
      source(x, y, sx, sy);
      const unsigned char* from = &m_vecPixels[(static_cast<size_t>(sy) * m_iWidth + sx) * 3];
      unsigned char* to = &turned[(static_cast<size_t>(y) * width + x) * 3];
      to[0] = from[0], to[1] = from[1], to[2] = from[2];
    }
  }
  CxImage& target = dest ? *dest : *this;
  target.m_uType = m_uType;
  target.m_iWidth = width;
  target.m_iHeight = height;
  target.m_vecPixels.swap(turned);
  return true;
}

bool CxImage::RotateRight(CxImage* dest) {
  const int h = m_iHeight;
  return InterTurn(dest, m_iHeight, m_iWidth, [h](int x, int y, int& sx, int& sy) { sx = y, sy = h - 1 - x; });
}

bool CxImage::RotateLeft(CxImage* dest) {
  const int w = m_iWidth;
  return InterTurn(dest, m_iHeight, m_iWidth, [w](int x, int y, int& sx, int& sy) { sx = w - 1 - y, sy = x; });
}

bool CxImage::Rotate180(CxImage* dest) {
  const int w = m_iWidth, h = m_iHeight;
  return InterTurn(dest, w, h, [w, h](int x, int y, int& sx, int& sy) { sx = w - 1 - x, sy = h - 1 - y; });
}
