// PNG pictures through libpng's simplified interface, which keeps its messages in the image record; a file is
// read only when its chunks run whole to the end chunk.
#include <png.h>

#include <cstring>

#include "CxImage/CxImageBytes.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

// Frees what libpng holds for the image on every return path.
struct InterPngImage {
  png_image image;
  InterPngImage() {
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
  }
  ~InterPngImage() { png_image_free(&image); }
};

// True when the chunks after the signature (length, type, data, CRC) reach a whole "IEND" chunk. libpng stops
// reading after the last pixel row, so a file cut after it would pass otherwise.
bool InterChunksWhole(const uint8_t* data, size_t size) {
  constexpr size_t kSignature = 8, kChunkFrame = 12;
  size_t at = kSignature;
  while (size >= at + kChunkFrame) {
    const uint64_t length = Be32(&data[at]);
    if (length > size - at - kChunkFrame)
      return false;
    if (memcmp(data + at + 4, "IEND", 4) == 0)
      return true;
    at += kChunkFrame + static_cast<size_t>(length);
  }
  return false;
}

}  // namespace

bool DecodePng(const uint8_t* data, size_t size, Picture& picture) {
  InterPngImage png;
  if (!InterChunksWhole(data, size) || !png_image_begin_read_from_memory(&png.image, data, size))
    return false;
  // 16-bit files without colour information are taken as sRGB, as other readers do, not as linear light.
  png.image.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
  const bool alpha = (png.image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  Picture decoded;
  if (!Allocate(decoded, png.image.width, png.image.height, alpha))
    return false;
  png.image.format = PNG_FORMAT_RGBA;
  if (!png_image_finish_read(&png.image, nullptr, decoded.rgba.data(), 0, nullptr) ||
      (png.image.warning_or_error & PNG_IMAGE_ERROR) != 0)
    return false;
  picture = std::move(decoded);
  return true;
}

bool EncodePng(const Picture& picture, std::vector<uint8_t>& out) {
  InterPngImage png;
  png.image.width = picture.width;
  png.image.height = picture.height;
  const uint8_t* pixels = picture.rgba.data();
  std::vector<uint8_t> rgb;
  if (picture.alpha) {
    png.image.format = PNG_FORMAT_RGBA;
  } else {
    // Opaque pictures are written without the alpha channel.
    rgb.resize(static_cast<size_t>(picture.width) * picture.height * 3);
    for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3)
      memcpy(&rgb[j], &picture.rgba[i], 3);
    png.image.format = PNG_FORMAT_RGB;
    pixels = rgb.data();
  }
  png_alloc_size_t size = 0;
  if (!png_image_write_get_memory_size(png.image, size, 0, pixels, 0, nullptr))
    return false;
  std::vector<uint8_t> encoded(size);
  if (!png_image_write_to_memory(&png.image, encoded.data(), &size, 0, pixels, 0, nullptr))
    return false;
  encoded.resize(size);
  out.swap(encoded);
  return true;
}

}  // namespace cximage
