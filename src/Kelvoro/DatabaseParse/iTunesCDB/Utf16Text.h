// Conversion between the UTF-16LE texts of the iTunes database and UTF-8. What does not convert (an
// unpaired surrogate, a malformed UTF-8 sequence) becomes U+FFFD. Stateless.
#pragma once

#include <cstddef>
#include <string>

namespace zu {
namespace itdb {

// The length / 2 code units of the bytes (an odd last byte is left out) as UTF-8.
std::string Utf16LeToUtf8(const char* bytes, size_t length);
// The text as UTF-16LE bytes.
std::string Utf8ToUtf16Le(const std::string& text);

}  // namespace itdb
}  // namespace zu
