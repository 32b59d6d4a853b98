// A HEIC picture of a local file as JPEG (quality 100, 4:2:0, fast DCT); owns the compressor and the JPEG bytes.
// External synchronization required.
#pragma once

#include <string>

// Largest picture converted, its tiles together: a 50 MP camera's grid, whose tiles overhang the picture a little.
constexpr long long kHeicJpegMaxPixels = 52000000;

class CHeicJpeg {
 public:
  CHeicJpeg() = default;
  ~CHeicJpeg();
  CHeicJpeg(const CHeicJpeg&) = delete;
  CHeicJpeg& operator=(const CHeicJpeg&) = delete;

  // Decodes the file and compresses the picture; false, with no JPEG, when either fails or the picture passes
  // kHeicJpegMaxPixels (refused before its tiles are decoded, or as soon as they pass it).
  bool Convert(const std::string& path);
  // Compresses a standard I420 picture: the luma plane width x height, then the U and V planes of
  // ((width + 1) / 2) x ((height + 1) / 2) each, all packed. False, with no JPEG, on failure.
  bool Compress(const unsigned char* i420, int width, int height);
  const unsigned char* Data() const { return m_pJpeg; }
  unsigned long Size() const { return m_nSize; }

 private:
  void InterRelease();

  void* m_hCompressor = nullptr;
  unsigned char* m_pJpeg = nullptr;
  unsigned long m_nSize = 0;
};
