// Pairing QR code images: a text as a QR symbol (level H, 8-bit bytes) written as a 24-bit BMP, top row first.
// Stateless; safe for concurrent use.
#pragma once

#include <cstdint>
#include <string>

class CQRGenerator {
 public:
  CQRGenerator() = default;
  ~CQRGenerator() = default;

  // Largest image file written: its size field holds a signed 32-bit number.
  static constexpr int64_t kMaxImageFileBytes = INT32_MAX;

  // Writes the symbol of the text with every module a square of width / modules pixels and no margin; true once
  // the whole file is in place. False, with no file made and an earlier file at the path as it was, when the text
  // fits no symbol, the width gives a module less than one pixel, the file would be larger than
  // kMaxImageFileBytes, or the file cannot be written whole.
  static bool GenerateQRCode(const std::string& text, const std::string& path, int width);
};
