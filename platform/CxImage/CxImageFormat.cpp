// Formats by name and by signature, the bounds on pictures, and the codec of each format.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"

namespace {

struct InterName {
  const char* prefix;
  unsigned int type;
};

const InterName kNames[] = {
    {"bmp", CXIMAGE_FORMAT_BMP}, {"jpg", CXIMAGE_FORMAT_JPG}, {"jpe", CXIMAGE_FORMAT_JPG}, {"jfi", CXIMAGE_FORMAT_JPG},
    {"gif", CXIMAGE_FORMAT_GIF}, {"png", CXIMAGE_FORMAT_PNG}, {"ico", CXIMAGE_FORMAT_ICO}, {"cur", CXIMAGE_FORMAT_ICO},
    {"tif", CXIMAGE_FORMAT_TIF}, {"tga", CXIMAGE_FORMAT_TGA}, {"pcx", CXIMAGE_FORMAT_PCX}, {"wbm", CXIMAGE_FORMAT_WBMP},
    {"wmf", CXIMAGE_FORMAT_WMF}, {"emf", CXIMAGE_FORMAT_WMF}, {"jp2", CXIMAGE_FORMAT_JP2}, {"j2k", CXIMAGE_FORMAT_JP2},
    {"jpc", CXIMAGE_FORMAT_JPC}, {"j2c", CXIMAGE_FORMAT_JPC}, {"pgx", CXIMAGE_FORMAT_PGX}, {"pnm", CXIMAGE_FORMAT_PNM},
    {"pgm", CXIMAGE_FORMAT_PNM}, {"ppm", CXIMAGE_FORMAT_PNM}, {"ras", CXIMAGE_FORMAT_RAS}, {"ska", CXIMAGE_FORMAT_SKA},
};

struct InterSignature {
  const char* bytes;
  size_t length;
  unsigned int type;
};

const InterSignature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, CXIMAGE_FORMAT_PNG},
    {"II*\0", 4, CXIMAGE_FORMAT_TIF},
    {"MM\0*", 4, CXIMAGE_FORMAT_TIF},
    {"\xFF\xD8\xFF", 3, CXIMAGE_FORMAT_JPG},
    {"GIF87a", 6, CXIMAGE_FORMAT_GIF},
    {"GIF89a", 6, CXIMAGE_FORMAT_GIF},
    {"\0\0\0\x0cjP  \r\n\x87\n", 12, CXIMAGE_FORMAT_JP2},
    {"\xFF\x4F\xFF\x51", 4, CXIMAGE_FORMAT_JPC},
    {"BM", 2, CXIMAGE_FORMAT_BMP},
};

// "P1" to "P6" followed by white space.
bool InterIsPnm(const uint8_t* data, size_t size) {
  return size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
         (data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r' || data[2] == '#');
}

}  // namespace

unsigned int CxImage::GetTypeIdFromName(const char* name) {
  if (name == nullptr || strlen(name) < 3)
    return CXIMAGE_FORMAT_UNKNOWN;
  for (const InterName& entry : kNames) {
    if (strncasecmp(name, entry.prefix, 3) == 0)
      return entry.type;
  }
  return CXIMAGE_FORMAT_UNKNOWN;
}

bool CxImage::IsSaveSupported(unsigned int imageType) {
  switch (imageType) {
    case CXIMAGE_FORMAT_BMP:
    case CXIMAGE_FORMAT_GIF:
    case CXIMAGE_FORMAT_JPG:
    case CXIMAGE_FORMAT_PNG:
    case CXIMAGE_FORMAT_TIF:
    case CXIMAGE_FORMAT_JP2:
    case CXIMAGE_FORMAT_JPC:
    case CXIMAGE_FORMAT_PNM:
      return true;
    default:
      return false;
  }
}

namespace cximage {

bool SizeAllowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= CxImage::kMaxSide && height <= CxImage::kMaxSide &&
         width * height <= CxImage::kMaxPixels;
}

bool Allocate(Picture& picture, uint64_t width, uint64_t height, bool alpha) {
  if (!SizeAllowed(width, height))
    return false;
  picture.width = static_cast<uint32_t>(width);
  picture.height = static_cast<uint32_t>(height);
  picture.alpha = alpha;
  picture.rgba.resize(static_cast<size_t>(width * height * 4));
  return true;
}

uint64_t MemoryFile::Read(void* buffer, uint64_t size) {
  const uint64_t left = position < Size() ? Size() - position : 0;
  const uint64_t n = std::min(left, size);
  if (n > 0)
    memcpy(buffer, Data() + position, static_cast<size_t>(n));
  position += n;
  return n;
}

bool MemoryFile::Write(const void* buffer, uint64_t size) {
  const uint64_t end = position + size;
  if (end > CxImage::kMaxFileBytes)
    return false;
  if (end > out->size())
    out->resize(static_cast<size_t>(end));
  memcpy(out->data() + position, buffer, static_cast<size_t>(size));
  position = end;
  return true;
}

unsigned int TypeFromContent(const uint8_t* data, size_t size) {
  for (const InterSignature& signature : kSignatures) {
    if (size >= signature.length && memcmp(data, signature.bytes, signature.length) == 0)
      return signature.type;
  }
  return InterIsPnm(data, size) ? CXIMAGE_FORMAT_PNM : CXIMAGE_FORMAT_UNKNOWN;
}

bool DecodeAs(unsigned int type, const uint8_t* data, size_t size, Picture& picture) {
  if (data == nullptr || size == 0 || size > CxImage::kMaxFileBytes)
    return false;
  switch (type) {
    case CXIMAGE_FORMAT_BMP:
      return DecodeBmp(data, size, picture);
    case CXIMAGE_FORMAT_GIF:
      return DecodeGif(data, size, picture);
    case CXIMAGE_FORMAT_JPG:
      return DecodeJpeg(data, size, picture);
    case CXIMAGE_FORMAT_PNG:
      return DecodePng(data, size, picture);
    case CXIMAGE_FORMAT_TIF:
      return DecodeTiff(data, size, picture);
    case CXIMAGE_FORMAT_JP2:
      return DecodeJpeg2000(data, size, false, picture);
    case CXIMAGE_FORMAT_JPC:
      return DecodeJpeg2000(data, size, true, picture);
    case CXIMAGE_FORMAT_PNM:
      return DecodePnm(data, size, picture);
    default:
      return false;
  }
}

bool EncodeAs(unsigned int type, const Picture& picture, std::vector<uint8_t>& out) {
  switch (type) {
    case CXIMAGE_FORMAT_BMP:
      return EncodeBmp(picture, out);
    case CXIMAGE_FORMAT_GIF:
      return EncodeGif(picture, out);
    case CXIMAGE_FORMAT_JPG:
      return EncodeJpeg(picture, out);
    case CXIMAGE_FORMAT_PNG:
      return EncodePng(picture, out);
    case CXIMAGE_FORMAT_TIF:
      return EncodeTiff(picture, out);
    case CXIMAGE_FORMAT_JP2:
      return EncodeJpeg2000(picture, false, out);
    case CXIMAGE_FORMAT_JPC:
      return EncodeJpeg2000(picture, true, out);
    case CXIMAGE_FORMAT_PNM:
      return EncodePnm(picture, out);
    default:
      return false;
  }
}

}  // namespace cximage
