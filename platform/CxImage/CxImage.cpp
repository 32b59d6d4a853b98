// CxImage: reading by the named format with detection from content as the fallback, and saving through a
// sibling file.
#include "CxImage/CxImage.h"

#include <cstring>
#include <utility>

#include "CxImage/CxImageCodec.h"
#include "filesystem/bounded_read.h"
#include "filesystem/file_utility.h"

// Holds one decoded picture with its format type and moves it between files, memory buffers and
// raw RGBA pixels. Load and Save wrap Decode and Encode with file access, and the codec functions
// do the format work. Decode, Encode and CreateFromRGBA build their result in a local first, so a
// failure leaves the image or the output buffer as it was.
CxImage::CxImage(unsigned int imageType) : m_uType(imageType) {}

bool CxImage::Load(const char* path, unsigned int imageType) {
  std::vector<uint8_t> bytes;
  return path != nullptr && zu::filesystem::read_whole_file(path, kMaxFileBytes, bytes) &&
         Decode(bytes.data(), bytes.size(), imageType);
}

bool CxImage::Decode(const uint8_t* buffer, size_t size, unsigned int imageType) {
  if (buffer == nullptr || size == 0)
    return false;
  cximage::Picture picture;
  unsigned int read = CXIMAGE_FORMAT_UNKNOWN;
  if (imageType != CXIMAGE_FORMAT_UNKNOWN && cximage::DecodeAs(imageType, buffer, size, picture)) {
    read = imageType;
  } else {
    const unsigned int detected = cximage::TypeFromContent(buffer, size);
    // Drops whatever a failed first attempt left behind before the second decode.
    picture = cximage::Picture();
    // Skips a format that has just failed; when both types are unknown, nothing is tried and the
    // call fails.
    if (detected != imageType && cximage::DecodeAs(detected, buffer, size, picture))
      read = detected;
  }
  if (read == CXIMAGE_FORMAT_UNKNOWN)
    return false;
  m_uType = read;
  m_picture = std::move(picture);
  return true;
}

bool CxImage::Encode(std::vector<uint8_t>& out, unsigned int imageType) const {
  std::vector<uint8_t> encoded;
  if (!IsValid() || !cximage::EncodeAs(imageType, m_picture, encoded))
    return false;
  out.swap(encoded);
  return true;
}

bool CxImage::Save(const char* path, unsigned int imageType) const {
  std::vector<uint8_t> encoded;
  return path != nullptr && Encode(encoded, imageType) &&
         zu::filesystem::file_utility::write_file_replacing(path, encoded.data(), encoded.size());
}

bool CxImage::CreateFromRGBA(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha) {
  cximage::Picture picture;
  if (rgba == nullptr || !cximage::Allocate(picture, width, height, alpha))
    return false;
  // The caller must supply as many bytes as Allocate gave the picture.
  memcpy(picture.rgba.data(), rgba, picture.rgba.size());
  m_picture = std::move(picture);
  return true;
}

void CxImage::InterTake(CxImage* dest, uint32_t width, uint32_t height, std::vector<uint8_t>& pixels) {
  CxImage& target = dest ? *dest : *this;
  target.m_uType = m_uType;
  target.m_picture.alpha = m_picture.alpha;
  target.m_picture.width = width;
  target.m_picture.height = height;
  // The swap leaves the target's previous pixels in the caller's vector.
  target.m_picture.rgba.swap(pixels);
}
