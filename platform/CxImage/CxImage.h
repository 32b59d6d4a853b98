// The part of the CxImage imaging kit the system uses: a picture read from a file or from memory (in the format
// named, else in the one its content shows), resampled, cropped, turned and saved in a named format.
//
// Formats read and written: BMP, GIF, JPEG, PNG, icon, TIFF, TGA, PCX, WBMP, SKA, JPEG 2000 (file and code
// stream), PGX, PNM and Sun raster, backed by TurboJPEG, libpng, libtiff, giflib and openjpeg, with our own code
// for the rest. Windows metafiles are read through libwmf and not written; enhanced metafiles, which share their
// name, are neither read nor written.
//
// No decoder trusts a header: files above kMaxFileBytes and pictures above kMaxPixels or kMaxSide are refused
// before their pixels are allocated, any decoder warning counts as a failure, and no library error ends the
// process or prints anything. A failed call leaves the picture as it was.
//
// One object belongs to one thread at a time (external synchronization required); separate objects may be used
// on any threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CxImage/CxImagePicture.h"

enum ENUM_CXIMAGE_FORMATS : unsigned int {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_BMP = 1,
  CXIMAGE_FORMAT_GIF = 2,
  CXIMAGE_FORMAT_JPG = 3,
  CXIMAGE_FORMAT_PNG = 4,
  CXIMAGE_FORMAT_ICO = 5,
  CXIMAGE_FORMAT_TIF = 6,
  CXIMAGE_FORMAT_TGA = 7,
  CXIMAGE_FORMAT_PCX = 8,
  CXIMAGE_FORMAT_WBMP = 9,
  CXIMAGE_FORMAT_WMF = 10,  // also the enhanced metafile
  CXIMAGE_FORMAT_JP2 = 11,
  CXIMAGE_FORMAT_JPC = 12,
  CXIMAGE_FORMAT_PGX = 13,
  CXIMAGE_FORMAT_PNM = 14,
  CXIMAGE_FORMAT_RAS = 15,
  CXIMAGE_FORMAT_SKA = 16,
};

class CxImage {
 public:
  // Bounds on pictures from outside.
  static constexpr size_t kMaxFileBytes = 256u << 20;
  static constexpr uint32_t kMaxSide = 65535;
  static constexpr uint64_t kMaxPixels = 64ull << 20;  // above the 48 MP of phone photos
  // How JPEG files are saved: quality 0..100 and TurboJPEG's chroma subsampling (4:2:0).
  static constexpr int kJpegQuality = 90;
  static constexpr int kJpegSubsampling = 2;

  // Resample modes.
  enum { kResampleBilinear = 0, kResampleNearest = 1, kResampleBicubic = 2 };

  // An empty picture; the type is what GetType answers until something is read.
  explicit CxImage(unsigned int imageType = CXIMAGE_FORMAT_UNKNOWN);

  // The format a name gives by its first three letters, case ignored ("jpg", "JPEG", "jfif" are JPEG, "tiff"
  // TIFF, "ppm" PNM...); CXIMAGE_FORMAT_UNKNOWN for anything else or a null name.
  static unsigned int GetTypeIdFromName(const char* name);
  // True for the formats Save writes.
  static bool IsSaveSupported(unsigned int imageType);

  // Reads the file (at most kMaxFileBytes) in the format, or in the one its content shows when that fails.
  bool Load(const char* path, unsigned int imageType = CXIMAGE_FORMAT_UNKNOWN);
  // The same for bytes in memory.
  bool Decode(const uint8_t* buffer, size_t size, unsigned int imageType);
  // Writes the picture in the format to a file beside path, then renames it over path; false (path untouched,
  // nothing left beside it) when the format is not written, the picture is empty or the file cannot be made.
  bool Save(const char* path, unsigned int imageType) const;
  // The picture encoded as a file of the format; false leaves out untouched.
  bool Encode(std::vector<uint8_t>& out, unsigned int imageType) const;

  // Copies w x h RGBA pixels (rows from the top) in; `alpha` keeps their transparency when saving.
  bool CreateFromRGBA(const uint8_t* rgba, uint32_t width, uint32_t height, bool alpha);

  bool IsValid() const { return !m_picture.rgba.empty(); }
  unsigned int GetWidth() const { return m_picture.width; }
  unsigned int GetHeight() const { return m_picture.height; }
  // The format the picture was read in (after detection: the detected one).
  unsigned int GetType() const { return m_uType; }
  // The picture carries transparency worth keeping.
  bool HasAlpha() const { return m_picture.alpha; }
  // RGBA, 4 bytes a pixel, rows from the top without padding.
  const std::vector<uint8_t>& Pixels() const { return m_picture.rgba; }

  // To newWidth x newHeight into dest (null: this picture). Mode 0 bilinear, averaging the covered areas when an
  // opaque picture grows on neither side; 1 nearest pixel; 2 bicubic spline. A same-size call copies. False for a
  // side of 0 or less, a size above the bounds, an unknown mode or an empty picture.
  bool Resample(long newWidth, long newHeight, int mode = kResampleNearest, CxImage* dest = nullptr);
  // The rectangle from (left, top) to (right, bottom), right and bottom exclusive, into dest (null: this picture).
  // Each pair may come in either order; the edges are clamped to the picture. False when nothing is left.
  bool Crop(long left, long top, long right, long bottom, CxImage* dest = nullptr);
  // The picture turned a quarter clockwise, a quarter counter-clockwise or half round, into dest (null: this
  // picture); width and height trade places on a quarter turn. False for an empty picture.
  bool RotateRight(CxImage* dest = nullptr);
  bool RotateLeft(CxImage* dest = nullptr);
  bool Rotate180(CxImage* dest = nullptr);

 private:
  // Turns by 90, 180 or 270 degrees clockwise into dest (null: this picture).
  bool InterRotate(int clockwiseDegrees, CxImage* dest);
  // Puts the pixels made from this picture (a resample, crop or turn) into dest (null: this picture).
  void InterTake(CxImage* dest, uint32_t width, uint32_t height, std::vector<uint8_t>& pixels);

  unsigned int m_uType;
  cximage::Picture m_picture;
};
