// Pairing QR code images through libqrencode.
#include "QREncode/QRGenerator.h"

#include <qrencode.h>

#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "filesystem/file_utility.h"

namespace {

// Encodes a text as a QR symbol, enlarges each module to a whole number of pixels and builds a
// complete BMP in memory before one call writes it. All sizes are worked out in 64 bits and
// checked before the buffer is allocated. The buffer starts white, the headers overwrite its first
// 54 bytes, and only dark modules are painted.
constexpr size_t kFileHeaderBytes = 14;
constexpr size_t kInfoHeaderBytes = 40;
constexpr size_t kPixelOffset = kFileHeaderBytes + kInfoHeaderBytes;
constexpr int kBytesPerPixel = 3;

struct SymbolFree {
  void operator()(QRcode* symbol) const { QRcode_free(symbol); }
};

// BMP fields are little-endian, so bytes are placed by shifting, whatever the host's order. The
// caller must have sized the vector already.
void Put16(std::vector<unsigned char>& out, size_t at, uint16_t value) {
  out[at] = static_cast<unsigned char>(value);
  out[at + 1] = static_cast<unsigned char>(value >> 8);
}

void Put32(std::vector<unsigned char>& out, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    out[at + i] = static_cast<unsigned char>(value >> (8 * i));
}

// Needs the buffer at its final length, because out.size() becomes the file size field.
void PutHeaders(std::vector<unsigned char>& out, int32_t side) {
  out[0] = 'B';
  out[1] = 'M';
  Put32(out, 2, static_cast<uint32_t>(out.size()));
  Put32(out, 6, 0);
  Put32(out, 10, kPixelOffset);
  Put32(out, 14, kInfoHeaderBytes);
  Put32(out, 18, static_cast<uint32_t>(side));
  Put32(out, 22, static_cast<uint32_t>(-side));  // negative height: rows stored top row first
  Put16(out, 26, 1);
  Put16(out, 28, 8 * kBytesPerPixel);
  // The remaining header fields must be cleared, since the buffer was filled with 255; zero
  // compression means plain pixels.
  for (size_t at = 30; at < kPixelOffset; at += 4)
    Put32(out, at, 0);
}

}  // namespace

bool CQRGenerator::GenerateQRCode(const std::string& text, const std::string& path, int width) {
  std::unique_ptr<QRcode, SymbolFree> symbol(QRcode_encodeString(text.c_str(), 0, QR_ECLEVEL_H, QR_MODE_8, 1));
  if (!symbol || symbol->width <= 0 || width < 0)
    return false;
  const int64_t modules = symbol->width;
  // Rounds down, so the image may be narrower than asked: width 100 with 29 modules gives scale 3
  // and side 87.
  const int64_t scale = width / modules;
  if (scale < 1)
    return false;
  const int64_t side = modules * scale;
  if (side > kMaxImageFileBytes / kBytesPerPixel)  // not even one row fits
    return false;
  // BMP rows are padded to a multiple of 4 bytes: side 87 needs 261 bytes and takes 264.
  const int64_t row = (side * kBytesPerPixel + 3) / 4 * 4;
  const int64_t fileBytes = static_cast<int64_t>(kPixelOffset) + row * side;
  if (fileBytes > kMaxImageFileBytes)
    return false;

  std::vector<unsigned char> image;
  try {
    image.assign(static_cast<size_t>(fileBytes), 255);
  } catch (const std::bad_alloc&) {
    return false;
  }
  PutHeaders(image, static_cast<int32_t>(side));
  const size_t squareRow = static_cast<size_t>(scale) * kBytesPerPixel;
  for (int64_t r = 0; r < modules; ++r) {
    for (int64_t c = 0; c < modules; ++c) {
      // The lowest bit of a libqrencode module is its colour, 1 for dark; the other bits describe
      // its role.
      if ((symbol->data[r * modules + c] & 1) == 0)
        continue;
      for (int64_t y = r * scale; y < (r + 1) * scale; ++y)
        std::memset(&image[kPixelOffset + y * row + c * scale * kBytesPerPixel], 0, squareRow);
    }
  }
  return zu::filesystem::file_utility::write_file_replacing(path.c_str(), image.data(), image.size());
}
