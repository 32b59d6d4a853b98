// HEIC to JPEG: the HEIF decoder's I420 picture compressed by TurboJPEG.
#include "Kelvoro/IOSDevice/HeicJpeg.h"

#include <turbojpeg.h>

#include <memory>

#include "Srcs/reader_heif/reader_heif.h"

namespace {
// Decodes a HEIC file to planar I420 and compresses that to a JPEG held by the object. Convert
// passes the decoded picture to Compress, which replaces the previous JPEG and keeps its
// compressor for later calls.
constexpr int kJpegQuality = 100;

struct DecodedRelease {
  void operator()(const unsigned char* buffer) const { fn_delete(buffer); }
};
}  // namespace

CHeicJpeg::~CHeicJpeg() {
  InterRelease();
  if (m_hCompressor)
    tjDestroy(m_hCompressor);
}

void CHeicJpeg::InterRelease() {
  if (m_pJpeg)
    tjFree(m_pJpeg);
  // A null pointer makes TurboJPEG allocate the output itself; a stale one would be taken as a
  // buffer to reuse.
  m_pJpeg = nullptr;
  m_nSize = 0;
}

bool CHeicJpeg::Convert(const std::string& path) {
  int width = 0;
  int height = 0;
  std::unique_ptr<const unsigned char, DecodedRelease> picture(
      fn_reader_heif_image_i420_within(path.c_str(), kHeicJpegMaxPixels, width, height));
  return picture && Compress(picture.get(), width, height);
}

bool CHeicJpeg::Compress(const unsigned char* i420, int width, int height) {
  InterRelease();
  if (!i420 || width <= 0 || height <= 0)
    return false;
  if (!m_hCompressor)
    m_hCompressor = tjInitCompress();
  if (!m_hCompressor)
    return false;
  // Odd sides round up for chroma: 5 by 3 gives 15 luma bytes and two 3 by 2 planes, at offsets 15
  // and 21.
  const size_t luma = static_cast<size_t>(width) * static_cast<size_t>(height);
  const int chromaWidth = (width + 1) / 2;
  const size_t chroma = static_cast<size_t>(chromaWidth) * static_cast<size_t>((height + 1) / 2);
  const unsigned char* planes[3] = {i420, i420 + luma, i420 + luma + chroma};
  const int strides[3] = {width, chromaWidth, chromaWidth};
  if (tjCompressFromYUVPlanes(m_hCompressor, planes, width, strides, height, TJSAMP_420, &m_pJpeg, &m_nSize,
                              kJpegQuality, TJFLAG_FASTDCT) != 0) {
    InterRelease();
    return false;
  }
  return true;
}
