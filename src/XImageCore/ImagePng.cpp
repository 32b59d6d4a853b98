// PNG pictures through libpng's simplified interface.
#include <png.h>

#include <cstring>

#include "XImageCore/ImageCodec.h"

namespace zu {
namespace image {

// Reads and writes PNG through png_image, which has to be zeroed and given its version first.
// DecodePng reads the header, checks the size and only then fetches RGBA pixels; stopping between
// the two steps means freeing the image itself. It notes the source's alpha flag before
// overwriting the format, and EncodePng later uses that flag to write four channels or three.
bool DecodePng(const std::vector<uint8_t>& bytes, Picture& picture) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
    return false;
  if (!PictureSizeAllowed(image.width, image.height)) {
    png_image_free(&image);
    return false;
  }
  const bool alpha = (image.format & PNG_FORMAT_FLAG_ALPHA) != 0;
  image.format = PNG_FORMAT_RGBA;
  // PNG_IMAGE_SIZE depends on the format, so it has to follow the switch to RGBA: 10 by 10 pixels
  // take 400 bytes.
  std::vector<uint8_t> rgba(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) {
    png_image_free(&image);
    return false;
  }
  picture.width = image.width;
  picture.height = image.height;
  picture.hasAlpha = alpha;
  picture.rgba.swap(rgba);
  return true;
}

bool EncodePng(const Picture& picture, const std::string& path) {
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = picture.width;
  image.height = picture.height;
  image.format = PNG_FORMAT_RGBA;
  if (picture.hasAlpha)
    return png_image_write_to_file(&image, path.c_str(), 0, picture.rgba.data(), 0, nullptr) != 0;
  // Opaque pictures are written without the alpha channel.
  std::vector<uint8_t> rgb(static_cast<size_t>(picture.width) * picture.height * 3);
  for (size_t i = 0, j = 0; j < rgb.size(); i += 4, j += 3)
    memcpy(&rgb[j], &picture.rgba[i], 3);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
}

}  // namespace image
}  // namespace zu
