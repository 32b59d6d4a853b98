// Decoding picture files into pixels and encoding pixels into picture files, per format.
// No shared state: safe for concurrent use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "XImageCore/ImageFormat.h"

namespace zu {
namespace image {

// Bounds on pictures from outside: the file read whole, and the pixels decoded.
constexpr size_t kMaxPictureFile = 256 * 1024 * 1024;
constexpr uint32_t kMaxPictureSide = 65535;
constexpr uint64_t kMaxPicturePixels = 64ULL * 1024 * 1024;

// Decoded pixels: 8-bit red, green, blue and alpha per pixel, rows from the top.
struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool hasAlpha = false;  // the source carried transparency worth keeping
  std::vector<uint8_t> rgba;
};

// True when width and height are within the bounds above.
bool PictureSizeAllowed(uint64_t width, uint64_t height);

// Decodes the bytes as the format; false for a format the core cannot read or bytes that are not one.
bool Decode(ImageFormat format, const std::vector<uint8_t>& bytes, Picture& picture);
// Writes the picture to path in the format; false (and no file left at path) when that fails.
bool Encode(ImageFormat format, const Picture& picture, const std::string& path);

// The whole file at path, at most kMaxPictureFile bytes; false when it cannot be read or is larger.
bool ReadPictureFile(const std::string& path, std::vector<uint8_t>& bytes);
// Creates or replaces the file at path with the bytes; false (and no file) when they are not all written.
bool WritePictureFile(const std::string& path, const uint8_t* data, size_t length);

// The formats themselves.
bool DecodePng(const std::vector<uint8_t>& bytes, Picture& picture);
bool EncodePng(const Picture& picture, const std::string& path);
bool DecodeTiff(const std::vector<uint8_t>& bytes, Picture& picture);
bool EncodeTiff(const Picture& picture, const std::string& path);
bool DecodeJpeg(const std::vector<uint8_t>& bytes, Picture& picture);
bool EncodeJpeg(const Picture& picture, const std::string& path);
bool DecodeBmp(const std::vector<uint8_t>& bytes, Picture& picture);
bool EncodeBmp(const Picture& picture, const std::string& path);

}  // namespace image
}  // namespace zu
