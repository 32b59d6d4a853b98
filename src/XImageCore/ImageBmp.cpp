// BMP pictures: uncompressed 24- and 32-bit files are read, 24-bit files are written.
#include <cstring>

#include "XImageCore/ImageCodec.h"

namespace zu {
namespace image {

namespace {

// Converts between BMP file bytes and RGBA pictures with rows from the top. DecodeBmp checks the
// headers, the picture size and the room for the rows before it allocates pixels, and changes the
// caller's picture only on success. EncodeBmp builds the whole file in memory and hands it to
// WritePictureFile. Both use byte helpers that treat numbers as little-endian whatever the host's
// byte order or the alignment.
constexpr size_t kFileHeader = 14;
constexpr size_t kInfoHeader = 40;
constexpr uint32_t kUncompressed = 0;

uint32_t InterGet32(const uint8_t* p) {
  // The top byte is made unsigned before its shift, because 128 or more shifted by 24 does not fit
  // an int.
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}
uint16_t InterGet16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

void InterPut32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    p[i] = static_cast<uint8_t>(v >> (8 * i));
}
void InterPut16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool DecodeBmp(const std::vector<uint8_t>& bytes, Picture& picture) {
  if (bytes.size() < kFileHeader + kInfoHeader || bytes[0] != 'B' || bytes[1] != 'M')
    return false;
  const uint8_t* info = bytes.data() + kFileHeader;
  const uint64_t offset = InterGet32(bytes.data() + 10);
  const int32_t width = static_cast<int32_t>(InterGet32(info + 4));
  const int32_t signedHeight = static_cast<int32_t>(InterGet32(info + 8));
  const uint16_t bits = InterGet16(info + 14);
  const bool topDown = signedHeight < 0;
  // Widened before negating, since -2147483648 has no positive counterpart in 32 bits.
  const uint64_t height = topDown ? -static_cast<int64_t>(signedHeight) : signedHeight;
  // A longer info header is accepted, because the pixels are found through the file's own offset;
  // a height of 0 fails in PictureSizeAllowed.
  if (InterGet32(info) < kInfoHeader || InterGet32(info + 16) != kUncompressed || (bits != 24 && bits != 32) ||
      width <= 0 || !PictureSizeAllowed(static_cast<uint64_t>(width), height))
    return false;
  // Rows are padded to a multiple of 4 bytes: 5 pixels of 24 bits take 15 bytes and are stored in
  // 16.
  const uint64_t stride = (static_cast<uint64_t>(width) * bits / 8 + 3) & ~3ULL;
  // The offset is tested first so that the subtraction cannot wrap. The width is positive here, so
  // stride is at least 4 and the division is valid.
  if (offset > bytes.size() || (bytes.size() - offset) / stride < height)
    return false;
  std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * 4);
  for (uint64_t y = 0; y < height; ++y) {
    // Rows are stored from the bottom unless the height was negative: with height 3, output row 0
    // comes from file row 2.
    const uint8_t* row = bytes.data() + offset + (topDown ? y : height - 1 - y) * stride;
    uint8_t* out = &rgba[y * width * 4];
    for (int32_t x = 0; x < width; ++x, row += bits / 8, out += 4) {
      out[0] = row[2];
      out[1] = row[1];
      out[2] = row[0];
      out[3] = 0xFF;  // the fourth byte of uncompressed 32-bit files is unused
    }
  }
  picture.width = static_cast<uint32_t>(width);
  picture.height = static_cast<uint32_t>(height);
  picture.hasAlpha = false;
  picture.rgba.swap(rgba);
  return true;
}

bool EncodeBmp(const Picture& picture, const std::string& path) {
  const size_t stride = (static_cast<size_t>(picture.width) * 3 + 3) & ~static_cast<size_t>(3);
  const size_t pixels = stride * picture.height;
  // The zero fill supplies the row padding and the header fields that are not set below.
  std::vector<uint8_t> file(kFileHeader + kInfoHeader + pixels, 0);
  file[0] = 'B';
  file[1] = 'M';
  InterPut32(&file[2], static_cast<uint32_t>(file.size()));
  InterPut32(&file[10], static_cast<uint32_t>(kFileHeader + kInfoHeader));
  uint8_t* info = &file[kFileHeader];
  InterPut32(info, kInfoHeader);
  InterPut32(info + 4, picture.width);
  // A positive height declares rows from the bottom, which the loop below has to match.
  InterPut32(info + 8, picture.height);
  InterPut16(info + 12, 1);
  InterPut16(info + 14, 24);
  InterPut32(info + 16, kUncompressed);
  InterPut32(info + 20, static_cast<uint32_t>(pixels));
  // Rows from the bottom, blue-green-red; the alpha channel is dropped.
  for (uint32_t y = 0; y < picture.height; ++y) {
    const uint8_t* in = &picture.rgba[static_cast<size_t>(picture.height - 1 - y) * picture.width * 4];
    uint8_t* out = &file[kFileHeader + kInfoHeader + y * stride];
    for (uint32_t x = 0; x < picture.width; ++x, in += 4, out += 3) {
      out[0] = in[2];
      out[1] = in[1];
      out[2] = in[0];
    }
  }
  return WritePictureFile(path, file.data(), file.size());
}

}  // namespace image
}  // namespace zu
