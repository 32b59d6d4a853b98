// The part of the CxImage imaging kit the system uses: a picture loaded from a file, turned a quarter or
// half turn in place, and saved; JPEG through libturbojpeg. External synchronization required.
#pragma once

#include <string>
#include <vector>

enum ENUM_CXIMAGE_FORMATS : unsigned int {
  CXIMAGE_FORMAT_UNKNOWN = 0,
  CXIMAGE_FORMAT_JPG = 3,
};

class CxImage {
 public:
  explicit CxImage(unsigned int imageType = CXIMAGE_FORMAT_UNKNOWN);

  // The format of a file extension (without its dot, any case); unknown for what the layer cannot read.
  static unsigned int GetTypeIdFromName(const char* extension);
  // False, leaving the picture as it was, when the file cannot be read in that format.
  bool Load(const char* path, unsigned int imageType);
  // False when there is no picture or the file cannot be written; a failed write leaves no file.
  bool Save(const char* path, unsigned int imageType);
  bool IsValid() const { return !m_vecPixels.empty(); }
  unsigned int GetWidth() const { return static_cast<unsigned int>(m_iWidth); }
  unsigned int GetHeight() const { return static_cast<unsigned int>(m_iHeight); }

  // A quarter turn clockwise, counter-clockwise, or a half turn, into dest (null: into this picture).
  bool RotateRight(CxImage* dest = nullptr);
  bool RotateLeft(CxImage* dest = nullptr);
  bool Rotate180(CxImage* dest = nullptr);

 private:
  // Maps every output pixel (x, y) of a w x h picture to the source pixel source(x, y).
  template <typename Source>
  bool InterTurn(CxImage* dest, int width, int height, Source source);

  unsigned int m_uType;
  int m_iWidth = 0;
  int m_iHeight = 0;
  std::vector<unsigned char> m_vecPixels;  // RGB, rows top down
};
