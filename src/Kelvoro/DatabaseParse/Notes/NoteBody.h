// Note bodies of the phone's notes database: a gzip stream, inflated within a bound, holding a protocol-buffer
// message whose note text is found at fixed places. Stateless; safe for concurrent use.
#pragma once

#include <cstddef>
#include <string>

class CNoteBody {
 public:
  // Inflated bodies larger than this are not read.
  static constexpr size_t kMaxInflated = 32u * 1024 * 1024;
  // What a note of only line feeds and attachment marks shows.
  static constexpr const char* kPhotoOnly = "[Photo]";

  // The note's text (invalid UTF-8 repaired, cut at a zero byte), or kPhotoOnly; false with the content empty for
  // a body that does not inflate as gzip, is cut or beyond the bound, or lacks the layout.
  static bool Decode(const unsigned char* data, size_t size, std::string& content);
};
