// CxImage: pictures loaded and saved as JPEG through libturbojpeg.
#include <strings.h>
#include <turbojpeg.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>

#include "CxImage/CxImage.h"

namespace {

// The largest file and picture the layer takes on.
constexpr size_t kMaxFileBytes = 64u << 20;
constexpr long long kMaxPixels = 64ll << 20;
constexpr int kSaveQuality = 90;

struct InterHandleFree {
  void operator()(void* handle) const { tjDestroy(handle); }
};
typedef std::unique_ptr<void, InterHandleFree> InterHandle;

}  // namespace

CxImage::CxImage(unsigned int imageType) : m_uType(imageType) {}

unsigned int CxImage::GetTypeIdFromName(const char* extension) {
  if (extension && (strcasecmp(extension, "jpg") == 0 || strcasecmp(extension, "jpeg") == 0))
    return CXIMAGE_FORMAT_JPG;
  return CXIMAGE_FORMAT_UNKNOWN;
}

bool CxImage::Load(const char* path, unsigned int imageType) {
  if (!path || imageType != CXIMAGE_FORMAT_JPG)
    return false;
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> bytes;
  if (in) {
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    if (size <= 0 || static_cast<size_t>(size) > kMaxFileBytes)
      return false;
    bytes.resize(static_cast<size_t>(size));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), size);
  }
  InterHandle handle(tjInitDecompress());
  int width = 0, height = 0, subsampling = 0, colorspace = 0;
  if (!in || !handle ||
      tjDecompressHeader3(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), &width, &height,
                          &subsampling, &colorspace) != 0 ||
      width <= 0 || height <= 0 || static_cast<long long>(width) * height > kMaxPixels)
    return false;
  std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 3);
  if (tjDecompress2(handle.get(), bytes.data(), static_cast<unsigned long>(bytes.size()), pixels.data(), width, 0,
                    height, TJPF_RGB, 0) != 0)
    return false;
  m_uType = imageType;
  m_iWidth = width;
  m_iHeight = height;
  m_vecPixels.swap(pixels);
  return true;
}

bool CxImage::Save(const char* path, unsigned int imageType) {
  if (!path || imageType != CXIMAGE_FORMAT_JPG || !IsValid())
    return false;
  InterHandle handle(tjInitCompress());
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  if (!handle || tjCompress2(handle.get(), m_vecPixels.data(), m_iWidth, 0, m_iHeight, TJPF_RGB, &jpeg, &size,
                             TJSAMP_420, kSaveQuality, 0) != 0) {
    tjFree(jpeg);
    return false;
  }
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(jpeg), static_cast<std::streamsize>(size));
  tjFree(jpeg);
  out.close();
  if (!out) {
    std::remove(path);
    return false;
  }
  return true;
}
