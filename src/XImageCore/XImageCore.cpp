// Picture conversion: decoding by name or content, a byte copy for the same format, else re-encoding.
#include "XImageCore/XImageCore.h"

#include "XImageCore/ImageCodec.h"

using namespace zu::image;

namespace {

// Decodes with the named format, or with the one the content shows when that fails; the format used.
ImageFormat InterLoad(const std::vector<uint8_t>& bytes, ImageFormat named, Picture& picture) {
  if (named != ImageFormat::Unknown && Decode(named, bytes, picture))
    return named;
  const ImageFormat detected = FormatFromContent(bytes.data(), bytes.size());
  if (detected != named && detected != ImageFormat::Unknown && Decode(detected, bytes, picture))
    return detected;
  return ImageFormat::Unknown;
}

}  // namespace

bool ImageCore_ConvertPic(const std::string& source, const std::string& destination) {
  std::vector<uint8_t> bytes;
  Picture picture;
  if (!ReadPictureFile(source, bytes))
    return false;
  const ImageFormat read = InterLoad(bytes, FormatFromPath(source), picture);
  if (read == ImageFormat::Unknown)
    return false;
  const ImageFormat target = FormatFromPath(destination);
  if (read == target)
    return WritePictureFile(destination, bytes.data(), bytes.size());
  return Encode(target, picture, destination);
}
