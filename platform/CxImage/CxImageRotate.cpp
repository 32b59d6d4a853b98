// CxImage: turning the picture by quarter turns.
#include <libyuv/rotate_argb.h>

#include "CxImage/CxImage.h"

// Turns the picture by one, two or three quarters through one shared routine. libyuv counts
// clockwise, so a left turn is 270 degrees. The routine only reads the member pixels, has libyuv
// fill a new buffer and hands that with its new size to InterTake.
bool CxImage::RotateRight(CxImage* dest) { return InterRotate(libyuv::kRotate90, dest); }

bool CxImage::RotateLeft(CxImage* dest) { return InterRotate(libyuv::kRotate270, dest); }

bool CxImage::Rotate180(CxImage* dest) { return InterRotate(libyuv::kRotate180, dest); }

bool CxImage::InterRotate(int clockwiseDegrees, CxImage* dest) {
  if (!IsValid())
    return false;
  // A quarter turn swaps the sides: 640 x 480 becomes 480 x 640, and the target stride follows the
  // new width.
  const bool quarter = clockwiseDegrees != libyuv::kRotate180;
  const uint32_t width = quarter ? m_picture.height : m_picture.width;
  const uint32_t height = quarter ? m_picture.width : m_picture.height;
  // libyuv moves whole four-byte pixels, so its ARGB order is ours as well.
  std::vector<uint8_t> turned(m_picture.rgba.size());
  if (libyuv::ARGBRotate(m_picture.rgba.data(), static_cast<int>(m_picture.width) * 4, turned.data(),
                         static_cast<int>(width) * 4, static_cast<int>(m_picture.width),
                         static_cast<int>(m_picture.height), static_cast<libyuv::RotationMode>(clockwiseDegrees)) != 0)
    return false;
  InterTake(dest, width, height, turned);
  return true;
}
