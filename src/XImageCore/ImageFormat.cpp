// Picture formats by name and by signature.
#include "XImageCore/ImageFormat.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "filesystem/path_utility.h"

namespace zu {
namespace image {

namespace {

// Recognises picture formats by name or by leading bytes, and tells which of them the image core
// handles. Names and contents are each looked up in a constant table, and a path is reduced to its
// extension and then treated as a name. FormatExtension doubles as the list of supported formats:
// CanEncode asks it and CanDecode asks CanEncode, so a new case there changes all three answers.
struct InterName {
  const char* prefix;
  ImageFormat format;
};

// Each prefix must be three characters in lower case to match the lowered name. Being listed does
// not mean being decodable: "gif" gives Gif, for which CanDecode is false.
const InterName kNames[] = {
    {"bmp", ImageFormat::Bmp},      {"jpg", ImageFormat::Jpeg},     {"jpe", ImageFormat::Jpeg},
    {"jfi", ImageFormat::Jpeg},     {"gif", ImageFormat::Gif},      {"png", ImageFormat::Png},
    {"ico", ImageFormat::Icon},     {"cur", ImageFormat::Icon},     {"tif", ImageFormat::Tiff},
    {"tga", ImageFormat::Tga},      {"pcx", ImageFormat::Pcx},      {"wbm", ImageFormat::Wbmp},
    {"wmf", ImageFormat::Metafile}, {"emf", ImageFormat::Metafile}, {"jp2", ImageFormat::Jp2},
    {"j2k", ImageFormat::Jp2},      {"jpc", ImageFormat::Jpc},      {"j2c", ImageFormat::Jpc},
    {"pgx", ImageFormat::Pgx},      {"pnm", ImageFormat::Pnm},      {"pgm", ImageFormat::Pnm},
    {"ppm", ImageFormat::Pnm},      {"ras", ImageFormat::Ras},      {"ska", ImageFormat::Ska},
};

// The length is stored because the TIFF signatures contain a zero byte, where strlen would stop.
struct InterSignature {
  const char* bytes;
  size_t length;
  ImageFormat format;
};

const InterSignature kSignatures[] = {
    {"\x89PNG\r\n\x1a\n", 8, ImageFormat::Png}, {"II*\0", 4, ImageFormat::Tiff}, {"MM\0*", 4, ImageFormat::Tiff},
    {"\xFF\xD8\xFF", 3, ImageFormat::Jpeg},     {"BM", 2, ImageFormat::Bmp},     {"GIF8", 4, ImageFormat::Gif},
};

}  // namespace

ImageFormat FormatFromName(const std::string& name) {
  if (name.size() < 3)
    return ImageFormat::Unknown;
  std::string prefix = name.substr(0, 3);
  // The lambda takes unsigned char because tolower is undefined for negative values other than
  // EOF.
  std::transform(prefix.begin(), prefix.end(), prefix.begin(), [](unsigned char c) { return std::tolower(c); });
  for (const InterName& entry : kNames) {
    if (prefix == entry.prefix)
      return entry.format;
  }
  return ImageFormat::Unknown;
}

ImageFormat FormatFromPath(const std::string& path) {
  return FormatFromName(zu::filesystem::path_utility::get_file_ext(path.c_str()));
}

ImageFormat FormatFromContent(const unsigned char* data, size_t length) {
  for (const InterSignature& signature : kSignatures) {
    // The length test comes first so that memcmp never reads past short data.
    if (length >= signature.length && memcmp(data, signature.bytes, signature.length) == 0)
      return signature.format;
  }
  return ImageFormat::Unknown;
}

// Holds while the same four formats have both a decoder and an encoder; a format that can only be
// read would need its own test here.
bool CanDecode(ImageFormat format) { return CanEncode(format); }

bool CanEncode(ImageFormat format) { return FormatExtension(format) != nullptr; }

const char* FormatExtension(ImageFormat format) {
  switch (format) {
    case ImageFormat::Png:
      return "png";
    case ImageFormat::Jpeg:
      return "jpg";
    case ImageFormat::Bmp:
      return "bmp";
    case ImageFormat::Tiff:
      return "tif";
    default:
      return nullptr;
  }
}

}  // namespace image
}  // namespace zu
