// Formats by name and by content, the bounds on pictures, and the codec of each format.
#include <strings.h>

#include <algorithm>
#include <cstring>

#include "CxImage/CxImage.h"
#include "CxImage/CxImageCodec.h"

namespace {

// Maps names and leading bytes to format numbers, and format numbers to codecs, and holds the size
// limits and in-memory file helpers that codecs share. TypeFromContent tries the fixed signatures,
// then the PNM check, then the checks in kCodecs in table order. DecodeAs and EncodeAs find the
// codec by its number and forward to it. SizeAllowed gates Allocate, while AppendBounded and
// MemoryFile::Write refuse to grow their output past kMaxFileBytes.
struct InterName {
  const char* prefix;
  unsigned int type;
};

// Three letters are compared, so "tiff" is found through "tif" and "jpeg" through "jpe".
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
  // Stored explicitly because some signatures contain zero bytes, where strlen would stop early.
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
  // A '#' is accepted as well, for a comment that directly follows the digit.
  return size >= 3 && data[0] == 'P' && data[1] >= '1' && data[1] <= '6' &&
         (data[2] == ' ' || data[2] == '\t' || data[2] == '\n' || data[2] == '\r' || data[2] == '#');
}

}  // namespace

namespace cximage {

namespace {

// A format's decoder, its encoder (null: not written) and, for formats without a fixed signature, the check that
// detects it from content.
struct InterCodec {
  unsigned int type;
  bool (*decode)(const uint8_t*, size_t, Picture&);
  bool (*encode)(const Picture&, std::vector<uint8_t>&);
  bool (*is)(const uint8_t*, size_t);
};

// In the order content is checked in: the checks of formats whose headers say more come first.
const InterCodec kCodecs[] = {
    {CXIMAGE_FORMAT_BMP, DecodeBmp, EncodeBmp, nullptr},
    {CXIMAGE_FORMAT_GIF, DecodeGif, EncodeGif, nullptr},
    {CXIMAGE_FORMAT_JPG, DecodeJpeg, EncodeJpeg, nullptr},
    {CXIMAGE_FORMAT_PNG, DecodePng, EncodePng, nullptr},
    {CXIMAGE_FORMAT_TIF, DecodeTiff, EncodeTiff, nullptr},
    {CXIMAGE_FORMAT_JP2, [](const uint8_t* d, size_t n, Picture& p) { return DecodeJpeg2000(d, n, false, p); },
     [](const Picture& p, std::vector<uint8_t>& o) { return EncodeJpeg2000(p, false, o); }, nullptr},
    {CXIMAGE_FORMAT_JPC, [](const uint8_t* d, size_t n, Picture& p) { return DecodeJpeg2000(d, n, true, p); },
     [](const Picture& p, std::vector<uint8_t>& o) { return EncodeJpeg2000(p, true, o); }, nullptr},
    {CXIMAGE_FORMAT_PNM, DecodePnm, EncodePnm, nullptr},
    {CXIMAGE_FORMAT_RAS, DecodeRas, EncodeRas, IsRas},
    {CXIMAGE_FORMAT_WMF, DecodeWmf, nullptr, IsWmf},
    {CXIMAGE_FORMAT_ICO, DecodeIco, EncodeIco, IsIcon},
    {CXIMAGE_FORMAT_PGX, DecodePgx, EncodePgx, IsPgx},
    {CXIMAGE_FORMAT_PCX, DecodePcx, EncodePcx, IsPcx},
    {CXIMAGE_FORMAT_WBMP, DecodeWbmp, EncodeWbmp, IsWbmp},
    {CXIMAGE_FORMAT_SKA, DecodeSka, EncodeSka, IsSka},
    {CXIMAGE_FORMAT_TGA, DecodeTga, EncodeTga, IsTga},
};

// The result points into the static table, so nobody frees it; null means the type has no entry,
// as for CXIMAGE_FORMAT_UNKNOWN.
const InterCodec* InterCodecOf(unsigned int type) {
  for (const InterCodec& codec : kCodecs) {
    if (codec.type == type)
      return &codec;
  }
  return nullptr;
}

}  // namespace

}  // namespace cximage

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
  const cximage::InterCodec* codec = cximage::InterCodecOf(imageType);
  // Finding an entry is not enough: WMF has a decoder but a null encoder.
  return codec != nullptr && codec->encode != nullptr;
}

namespace cximage {

bool SizeAllowed(uint64_t width, uint64_t height) {
  // Both sides are checked before the product, so the multiplication cannot overflow. 65535 x 1024
  // is 67107840 pixels and passes under the limit of 67108864; 65535 x 1025 does not.
  return width > 0 && height > 0 && width <= CxImage::kMaxSide && height <= CxImage::kMaxSide &&
         width * height <= CxImage::kMaxPixels;
}

bool Allocate(Picture& picture, uint64_t width, uint64_t height, bool alpha) {
  if (!SizeAllowed(width, height))
    return false;
  picture.width = static_cast<uint32_t>(width);
  picture.height = static_cast<uint32_t>(height);
  picture.alpha = alpha;
  // Starting from an empty vector, this zero-fills, so pixels a decoder leaves alone are
  // transparent black; InterDrawFrame relies on that.
  picture.rgba.resize(static_cast<size_t>(width * height * 4));
  return true;
}

int AppendBounded(std::vector<uint8_t>& out, const void* buffer, int length) {
  // The sign is tested first, because a negative length cast to size_t would become a huge count.
  if (length < 0 || out.size() + static_cast<size_t>(length) > CxImage::kMaxFileBytes)
    return 0;
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  out.insert(out.end(), bytes, bytes + length);
  return length;
}

uint64_t MemoryFile::Read(void* buffer, uint64_t size) {
  // A position past the end counts as nothing left instead of wrapping the unsigned subtraction.
  // With 10 bytes, position 8 and a request for 5, 2 are copied; at position 12, none.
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
  // Needs `out` to be set. A write inside the existing bytes overwrites them without growing the
  // file; one that starts past the end leaves zeros in the gap, so 4 bytes at position 12 of a
  // 10-byte file make it 16 long.
  if (end > out->size())
    out->resize(static_cast<size_t>(end));
  memcpy(out->data() + position, buffer, static_cast<size_t>(size));
  position = end;
  return true;
}

unsigned int TypeFromContent(const uint8_t* data, size_t size) {
  for (const InterSignature& signature : kSignatures) {
    // The size test comes first so that memcmp does not read past a short input.
    if (size >= signature.length && memcmp(data, signature.bytes, signature.length) == 0)
      return signature.type;
  }
  if (InterIsPnm(data, size))
    return CXIMAGE_FORMAT_PNM;
  // Formats without a signature of their own, those whose headers say most first.
  for (const InterCodec& codec : kCodecs) {
    // Codecs with a null check were already covered by the signatures or by the PNM test above.
    if (codec.is != nullptr && codec.is(data, size))
      return codec.type;
  }
  return CXIMAGE_FORMAT_UNKNOWN;
}

bool DecodeAs(unsigned int type, const uint8_t* data, size_t size, Picture& picture) {
  const InterCodec* codec = InterCodecOf(type);
  // Evaluated left to right, so a decoder runs only with non-null data of 1 to kMaxFileBytes
  // bytes.
  return data != nullptr && size > 0 && size <= CxImage::kMaxFileBytes && codec != nullptr &&
         codec->decode(data, size, picture);
}

bool EncodeAs(unsigned int type, const Picture& picture, std::vector<uint8_t>& out) {
  const InterCodec* codec = InterCodecOf(type);
  return codec != nullptr && codec->encode != nullptr && codec->encode(picture, out);
}

}  // namespace cximage
