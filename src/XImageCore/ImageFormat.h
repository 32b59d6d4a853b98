// Picture formats of the image core: by the name a file extension gives and by a file's first bytes.
#pragma once

#include <cstddef>
#include <string>

namespace zu {
namespace image {

enum class ImageFormat : unsigned {
  Unknown = 0,
  Bmp,
  Gif,
  Jpeg,
  Png,
  Icon,
  Tiff,
  Tga,
  Pcx,
  Wbmp,
  Metafile,
  Jp2,
  Jpc,
  Pgx,
  Pnm,
  Ras,
  Ska,
};

// The format a name gives by its first three letters, case ignored: "jpg", "jpe", "jfi", "JPEG" are JPEG,
// "tif" and "tiff" TIFF, "png" PNG, "bmp" BMP...; Unknown for anything else.
ImageFormat FormatFromName(const std::string& name);
// The format of a path's extension (the text after the last "." of its file name).
ImageFormat FormatFromPath(const std::string& path);
// The format whose signature the bytes start with (PNG, TIFF, JPEG, BMP, GIF), or Unknown.
ImageFormat FormatFromContent(const unsigned char* data, size_t length);

// Formats the image core reads and writes.
bool CanDecode(ImageFormat format);
bool CanEncode(ImageFormat format);
// The usual extension of a format the image core writes, without the dot ("png", "jpg", "bmp", "tif").
const char* FormatExtension(ImageFormat format);

}  // namespace image
}  // namespace zu
