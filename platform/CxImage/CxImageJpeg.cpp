// JPEG pictures through TurboJPEG; a warning (truncated data, a corrupt segment) fails the decode.
#include <turbojpeg.h>

#include <memory>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"

namespace cximage {

namespace {

static_assert(CxImage::kJpegSubsampling == TJSAMP_420, "saved JPEG files are 4:2:0");

// Progressive files with an absurd number of scans are refused instead of decoded for minutes.
constexpr int kDecodeFlags = TJFLAG_STOPONWARNING | TJFLAG_LIMITSCANS;

struct InterTjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using InterTjHandle = std::unique_ptr<void, InterTjDestroy>;

struct InterTjFree {
  void operator()(unsigned char* buffer) const { tjFree(buffer); }
};

}  // namespace

bool DecodeJpeg(const uint8_t* data, size_t size, Picture& picture) {
  InterTjHandle handle(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  const unsigned long length = static_cast<unsigned long>(size);
  if (!handle || tjDecompressHeader3(handle.get(), data, length, &width, &height, &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0)
    return false;
  Picture decoded;
  if (!Allocate(decoded, static_cast<uint64_t>(width), static_cast<uint64_t>(height), false) ||
      tjDecompress2(handle.get(), data, length, decoded.rgba.data(), width, 0, height, TJPF_RGBA, kDecodeFlags) != 0)
    return false;
  picture = std::move(decoded);
  return true;
}

bool EncodeJpeg(const Picture& picture, std::vector<uint8_t>& out) {
  InterTjHandle handle(tjInitCompress());
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The alpha channel is dropped: JPEG has none.
  const int rc = handle ? tjCompress2(handle.get(), picture.rgba.data(), static_cast<int>(picture.width), 0,
                                      static_cast<int>(picture.height), TJPF_RGBA, &jpeg, &size,
                                      CxImage::kJpegSubsampling, CxImage::kJpegQuality, 0)
                        : -1;
  std::unique_ptr<unsigned char, InterTjFree> held(jpeg);
  if (rc != 0 || jpeg == nullptr)
    return false;
  out.assign(jpeg, jpeg + size);
  return true;
}

}  // namespace cximage
