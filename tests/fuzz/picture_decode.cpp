// Fuzz target: picture bytes from a phone decoded as every format the image core reads.
#include <cstdlib>

#include "XImageCore/ImageCodec.h"

using namespace zu::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::vector<uint8_t> input(bytes, bytes + size);
  for (ImageFormat format : {ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Jpeg, ImageFormat::Bmp}) {
    Picture picture;
    if (!Decode(format, input, picture)) continue;
    if (!PictureSizeAllowed(picture.width, picture.height) ||
        picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4)
      abort();  // a decoded picture holds exactly its pixels
  }
  return 0;
}
