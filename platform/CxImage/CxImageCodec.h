// Inside the imaging layer: decoded pixels, and the decoder and encoder of each format over bytes in memory.
// Stateless; safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CxImage/CxImagePicture.h"

namespace cximage {

// Pixels at least this opaque are written opaque where a format keeps only opaque or transparent ones.
constexpr uint8_t kOpaqueFrom = 128;

// True when a width x height picture is within the layer's bounds.
bool SizeAllowed(uint64_t width, uint64_t height);
// Sizes the picture's pixels after checking the bounds; false (nothing allocated) outside them.
bool Allocate(Picture& picture, uint64_t width, uint64_t height, bool alpha);

// The format whose signature the bytes start with, or CXIMAGE_FORMAT_UNKNOWN.
unsigned int TypeFromContent(const uint8_t* data, size_t size);
// Decodes the bytes as the format; false for a format the layer does not read or bytes that are not one.
bool DecodeAs(unsigned int type, const uint8_t* data, size_t size, Picture& picture);
// Encodes the picture as a file of the format; false for a format the layer does not write.
bool EncodeAs(unsigned int type, const Picture& picture, std::vector<uint8_t>& out);

// Appends what a library writes through a callback; the count appended, or 0 (nothing appended) when the file
// would exceed CxImage::kMaxFileBytes.
int AppendBounded(std::vector<uint8_t>& out, const void* buffer, int length);

// A file in memory behind a library's stream callbacks: read from `in`, or written to `out`.
struct MemoryFile {
  const uint8_t* in = nullptr;
  size_t inSize = 0;
  std::vector<uint8_t>* out = nullptr;
  uint64_t position = 0;

  uint64_t Size() const { return out ? out->size() : inSize; }
  const uint8_t* Data() const { return out ? out->data() : in; }
  // Copies up to `size` bytes from the position on and moves past them; the count copied (0 at or past the end).
  uint64_t Read(void* buffer, uint64_t size);
  // Writes the bytes at the position into `out`, growing it, and moves past them; false (nothing written) when
  // the file would exceed CxImage::kMaxFileBytes.
  bool Write(const void* buffer, uint64_t size);
};

bool DecodeJpeg(const uint8_t* data, size_t size, Picture& picture);
bool EncodeJpeg(const Picture& picture, std::vector<uint8_t>& out);
bool DecodePng(const uint8_t* data, size_t size, Picture& picture);
bool EncodePng(const Picture& picture, std::vector<uint8_t>& out);
bool DecodeTiff(const uint8_t* data, size_t size, Picture& picture);
bool EncodeTiff(const Picture& picture, std::vector<uint8_t>& out);
bool DecodeGif(const uint8_t* data, size_t size, Picture& picture);
bool EncodeGif(const Picture& picture, std::vector<uint8_t>& out);
// JPEG 2000 as a JP2 file or as a bare code stream.
bool DecodeJpeg2000(const uint8_t* data, size_t size, bool codestream, Picture& picture);
bool EncodeJpeg2000(const Picture& picture, bool codestream, std::vector<uint8_t>& out);
bool DecodeBmp(const uint8_t* data, size_t size, Picture& picture);
bool EncodeBmp(const Picture& picture, std::vector<uint8_t>& out);
bool DecodePnm(const uint8_t* data, size_t size, Picture& picture);
bool EncodePnm(const Picture& picture, std::vector<uint8_t>& out);
bool DecodeIco(const uint8_t* data, size_t size, Picture& picture);
bool EncodeIco(const Picture& picture, std::vector<uint8_t>& out);
bool DecodeTga(const uint8_t* data, size_t size, Picture& picture);
bool EncodeTga(const Picture& picture, std::vector<uint8_t>& out);
bool DecodePcx(const uint8_t* data, size_t size, Picture& picture);
bool EncodePcx(const Picture& picture, std::vector<uint8_t>& out);
bool DecodeWbmp(const uint8_t* data, size_t size, Picture& picture);
bool EncodeWbmp(const Picture& picture, std::vector<uint8_t>& out);
bool DecodeSka(const uint8_t* data, size_t size, Picture& picture);
bool EncodeSka(const Picture& picture, std::vector<uint8_t>& out);
bool DecodePgx(const uint8_t* data, size_t size, Picture& picture);
bool EncodePgx(const Picture& picture, std::vector<uint8_t>& out);
bool DecodeRas(const uint8_t* data, size_t size, Picture& picture);
bool EncodeRas(const Picture& picture, std::vector<uint8_t>& out);
bool DecodeWmf(const uint8_t* data, size_t size, Picture& picture);

// Whether the bytes start as a file of the format does: a signature, or for formats without one a header that
// holds together (and, for WBMP and SKA, accounts for the file's size exactly).
bool IsIcon(const uint8_t* data, size_t size);
bool IsTga(const uint8_t* data, size_t size);
bool IsPcx(const uint8_t* data, size_t size);
bool IsWbmp(const uint8_t* data, size_t size);
bool IsSka(const uint8_t* data, size_t size);
bool IsPgx(const uint8_t* data, size_t size);
bool IsRas(const uint8_t* data, size_t size);
bool IsWmf(const uint8_t* data, size_t size);

// A bitmap without its file header (as icons hold them): its info header at `dib`, its pixels `pixelOffset`
// bytes on; an icon's bitmap is twice its height, the pixels right after its colour table, then its mask.
bool DecodeDib(const uint8_t* dib, size_t size, uint64_t pixelOffset, bool icon, Picture& picture);
// The 40-byte info header of an uncompressed bitmap.
constexpr size_t kDibHeader = 40;
void PutDibHeader(uint8_t* info, uint32_t width, uint32_t height, uint16_t bits, uint32_t pixelBytes);
// Row y of the picture as blue-green-red bytes (the alpha channel dropped).
void PutBgrRow(const Picture& picture, uint32_t y, uint8_t* out);
// The picture as an icon's 32-bit bitmap with alpha and mask.
std::vector<uint8_t> IconDib(const Picture& picture);

// The picture as at most 256 colours (red, green, blue each) and a colour number a pixel: exact when it has few
// enough, else quantized. With `transparent` the last colour is kept for pixels less than half opaque.
bool PaletteOf(const Picture& picture, bool transparent, std::vector<uint8_t>& indexes, std::vector<uint8_t>& colours);
// A pixel's brightness, 0..255.
inline uint8_t Brightness(const uint8_t* rgba) {
  return static_cast<uint8_t>((299u * rgba[0] + 587u * rgba[1] + 114u * rgba[2] + 500) / 1000);
}

}  // namespace cximage
