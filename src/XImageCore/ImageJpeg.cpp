// JPEG pictures through libjpeg-turbo's TurboJPEG interface.
#include <turbojpeg.h>

#include <memory>

#include "XImageCore/ImageCodec.h"

namespace zu {
namespace image {

namespace {

// Quality of written JPEG files.
constexpr int kJpegQuality = 90;

// Frees the TurboJPEG handle on each return path; unique_ptr does not call it for a null handle.
struct InterTjDestroy {
  void operator()(void* handle) const { tjDestroy(handle); }
};
using InterTjHandle = std::unique_ptr<void, InterTjDestroy>;

}  // namespace

bool DecodeJpeg(const std::vector<uint8_t>& bytes, Picture& picture) {
  InterTjHandle handle(tjInitDecompress());
  // The upper bound also makes the cast below exact where unsigned long has 32 bits.
  if (!handle || bytes.empty() || bytes.size() > kMaxPictureFile)
    return false;
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  const unsigned long size = static_cast<unsigned long>(bytes.size());
  // Only the header is read here, so the size is judged before the pixel buffer is allocated.
  if (tjDecompressHeader3(handle.get(), bytes.data(), size, &width, &height, &subsampling, &colorspace) != 0 ||
      !PictureSizeAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height)))
    return false;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  // The pitch of 0 means packed rows of width * 4 bytes, as rgba is sized; TurboJPEG sets the
  // alpha bytes to 255.
  if (tjDecompress2(handle.get(), bytes.data(), size, rgba.data(), width, 0, height, TJPF_RGBA, 0) != 0)
    return false;
  picture.width = static_cast<uint32_t>(width);
  picture.height = static_cast<uint32_t>(height);
  picture.hasAlpha = false;
  picture.rgba.swap(rgba);
  return true;
}

bool EncodeJpeg(const Picture& picture, const std::string& path) {
  InterTjHandle handle(tjInitCompress());
  if (!handle)
    return false;
  // A null pointer makes TurboJPEG allocate the output itself, so it has to be released with
  // tjFree.
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  // The alpha channel is dropped: JPEG has none.
  if (tjCompress2(handle.get(), picture.rgba.data(), static_cast<int>(picture.width), 0,
                  static_cast<int>(picture.height), TJPF_RGBA, &jpeg, &size, TJSAMP_420, kJpegQuality, 0) != 0) {
    tjFree(jpeg);
    return false;
  }
  // Keeps the buffer alive until the file is written, then frees it whatever the result.
  std::unique_ptr<unsigned char, decltype(&tjFree)> held(jpeg, &tjFree);
  return WritePictureFile(path, jpeg, size);
}

}  // namespace image
}  // namespace zu
