// Inside the imaging layer: decoded pixels, and the decoder and encoder of each format over bytes in memory.
// Stateless; safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CxImage/CxImagePicture.h"

namespace cximage {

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

}  // namespace cximage
