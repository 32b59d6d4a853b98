// Fuzz target: picture bytes from a phone decoded as every format the imaging layer reads, then saved in that
// format (where it is written) and read back.
#include <cstdlib>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"

namespace {

// Larger pictures are only decoded: encoding them would outlast the run's time limit per input.
constexpr uint64_t kMaxRoundTripPixels = 1 << 20;

// Every format the layer reads.
constexpr unsigned int kLastFormat = CXIMAGE_FORMAT_SKA;

// A decoded picture holds exactly its pixels, within the bounds.
void CheckPicture(const cximage::Picture& picture) {
  if (!cximage::SizeAllowed(picture.width, picture.height) ||
      picture.rgba.size() != static_cast<size_t>(picture.width) * picture.height * 4)
    abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  for (unsigned int format = CXIMAGE_FORMAT_BMP; format <= kLastFormat; ++format) {
    cximage::Picture picture;
    if (!cximage::DecodeAs(format, bytes, size, picture)) continue;
    CheckPicture(picture);
    if (!CxImage::IsSaveSupported(format) ||
        static_cast<uint64_t>(picture.width) * picture.height > kMaxRoundTripPixels)
      continue;
    // What the layer writes it reads back, at the same size.
    std::vector<uint8_t> saved;
    cximage::Picture again;
    if (!cximage::EncodeAs(format, picture, saved) || !cximage::DecodeAs(format, saved.data(), saved.size(), again) ||
        again.width != picture.width || again.height != picture.height)
      abort();
    CheckPicture(again);
  }
  return 0;
}
