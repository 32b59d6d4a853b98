// Decoding and encoding by format.
#include "XImageCore/ImageCodec.h"

#include <cstdio>

namespace zu {
namespace image {

// Routes pictures to the codec of their format and holds the size check and file access that
// codecs share. PictureSizeAllowed tests each side before multiplying, so the product cannot wrap
// even when a negative side was cast to a huge unsigned value.
bool PictureSizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= kMaxPictureSide && height <= kMaxPictureSide &&
         width * height <= kMaxPicturePixels;
}

bool ReadPictureFile(const std::string& path, std::vector<uint8_t>& bytes) {
  FILE* file = fopen(path.c_str(), "rb");
  if (!file)
    return false;
  std::vector<uint8_t> data;
  uint8_t piece[65536];
  size_t n = 0;
  // Stops at the end, on an error, or at the first piece that would pass the limit; in that last
  // case n stays positive, which marks the file as too large.
  while ((n = fread(piece, 1, sizeof piece, file)) > 0 && data.size() + n <= kMaxPictureFile)
    data.insert(data.end(), piece, piece + n);
  // n is 0 after a read error as well as at the end, so ferror has to tell them apart.
  const bool whole = n == 0 && !ferror(file);
  fclose(file);
  if (!whole)
    return false;
  bytes.swap(data);
  return true;
}

bool WritePictureFile(const std::string& path, const uint8_t* data, size_t length) {
  FILE* file = fopen(path.c_str(), "wb");
  if (!file)
    return false;
  bool whole = fwrite(data, 1, length, file) == length;
  // Closing flushes buffered data, so a full disk may show up only here; fclose comes first in the
  // expression so that it also runs after a short write.
  whole = fclose(file) == 0 && whole;
  if (!whole)
    std::remove(path.c_str());
  return whole;
}

bool Decode(ImageFormat format, const std::vector<uint8_t>& bytes, Picture& picture) {
  switch (format) {
    case ImageFormat::Png:
      return DecodePng(bytes, picture);
    case ImageFormat::Tiff:
      return DecodeTiff(bytes, picture);
    case ImageFormat::Jpeg:
      return DecodeJpeg(bytes, picture);
    case ImageFormat::Bmp:
      return DecodeBmp(bytes, picture);
    default:
      return false;
  }
}

bool Encode(ImageFormat format, const Picture& picture, const std::string& path) {
  bool written = false;
  switch (format) {
    case ImageFormat::Png:
      written = EncodePng(picture, path);
      break;
    case ImageFormat::Tiff:
      written = EncodeTiff(picture, path);
      break;
    case ImageFormat::Jpeg:
      written = EncodeJpeg(picture, path);
      break;
    case ImageFormat::Bmp:
      written = EncodeBmp(picture, path);
      break;
    default:
      return false;
  }
  // Needed for encoders that write through their own library, such as PNG and TIFF, and may leave
  // part of a file.
  if (!written)
    std::remove(path.c_str());
  return written;
}

}  // namespace image
}  // namespace zu
