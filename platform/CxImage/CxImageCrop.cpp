// CxImage: cutting a rectangle out of the picture.
#include <algorithm>
#include <cstring>
#include <utility>

#include "CxImage/CxImage.h"

// Orders and clamps the edges, copies the rectangle row by row into a fresh buffer and hands that
// to InterTake, so the source pixels stay intact while they are read.
bool CxImage::Crop(long left, long top, long right, long bottom, CxImage* dest) {
  if (!IsValid())
    return false;
  if (left > right)
    std::swap(left, right);
  if (top > bottom)
    std::swap(top, bottom);
  const long width = static_cast<long>(m_picture.width), height = static_cast<long>(m_picture.height);
  // On a 100-wide picture, -20 to 150 becomes 0 to 100, while 120 to 150 collapses to 100 and 100
  // and is refused below.
  left = std::clamp(left, 0L, width);
  right = std::clamp(right, 0L, width);
  top = std::clamp(top, 0L, height);
  bottom = std::clamp(bottom, 0L, height);
  if (right <= left || bottom <= top)
    return false;
  const size_t rowBytes = static_cast<size_t>(right - left) * 4;
  std::vector<uint8_t> cut(rowBytes * static_cast<size_t>(bottom - top));
  for (long y = top; y < bottom; ++y)
    memcpy(&cut[static_cast<size_t>(y - top) * rowBytes],
           &m_picture.rgba[(static_cast<size_t>(y) * m_picture.width + static_cast<size_t>(left)) * 4], rowBytes);
  InterTake(dest, static_cast<uint32_t>(right - left), static_cast<uint32_t>(bottom - top), cut);
  return true;
}
