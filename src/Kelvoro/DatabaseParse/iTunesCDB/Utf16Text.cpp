// UTF-16LE to UTF-8 and back, with U+FFFD for what does not convert.
#include "Kelvoro/DatabaseParse/iTunesCDB/Utf16Text.h"

#include "TextUtility.h"

namespace zu {
namespace itdb {

namespace {

// Converts text one code point at a time in both directions without keeping state. Malformed input
// does not stop a conversion; decoding goes on behind it.
constexpr unsigned int kReplacement = 0xFFFD;

inline unsigned int InterUnit(const char* bytes, size_t i) {
  // The casts keep bytes from 0x80 up from being sign-extended where char is signed.
  return static_cast<unsigned char>(bytes[2 * i]) |
         static_cast<unsigned int>(static_cast<unsigned char>(bytes[2 * i + 1])) << 8;
}

inline bool InterIsHigh(unsigned int u) { return u >= 0xD800 && u <= 0xDBFF; }
inline bool InterIsLow(unsigned int u) { return u >= 0xDC00 && u <= 0xDFFF; }

void InterPutUtf16(std::string& out, unsigned int c) {
  if (c >= 0x10000) {
    // U+1F600 less 0x10000 is 0xF600, giving the units 0xD83D and 0xDE00. Both are below 0x10000,
    // so the recursion is one level deep.
    c -= 0x10000;
    InterPutUtf16(out, 0xD800 + (c >> 10));
    InterPutUtf16(out, 0xDC00 + (c & 0x3FF));
    return;
  }
  out += static_cast<char>(c & 0xFF);
  out += static_cast<char>(c >> 8);
}

// The code point of the UTF-8 sequence at text[i], advancing i; kReplacement (one byte consumed) for a
// malformed, overlong or surrogate sequence.
unsigned int InterNextCodePoint(const std::string& text, size_t& i) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  ++i;
  if (lead < 0x80)
    return lead;
  int more = 0;
  unsigned int c = 0, least = 0;
  // 0xC0 and 0xC1 could only start overlong forms, and leads above 0xF4 only values beyond
  // U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    more = 1, c = lead & 0x1F, least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    more = 2, c = lead & 0x0F, least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    more = 3, c = lead & 0x07, least = 0x10000;
  } else {
    return kReplacement;
  }
  // i moves only on success, so bytes after a bad lead are decoded again: E2 82 41 gives two
  // U+FFFD and then "A".
  size_t j = i;
  for (int k = 0; k < more; ++k, ++j) {
    if (j >= text.size() || (static_cast<unsigned char>(text[j]) & 0xC0) != 0x80)
      return kReplacement;
    c = (c << 6) | (static_cast<unsigned char>(text[j]) & 0x3F);
  }
  // The smallest value for the sequence length exposes overlong forms: E0 80 80 yields 0, below
  // 0x800.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))
    return kReplacement;
  i = j;
  return c;
}

}  // namespace

std::string Utf16LeToUtf8(const char* bytes, size_t length) {
  // An odd last byte is left out.
  const size_t units = length / 2;
  std::string out;
  out.reserve(units);
  for (size_t i = 0; i < units; ++i) {
    unsigned int u = InterUnit(bytes, i);
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (InterIsHigh(u) && i + 1 < units && InterIsLow(InterUnit(bytes, i + 1))) {
      zu::text::append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (InterUnit(bytes, i + 1) - 0xDC00));
      ++i;
    } else {
      zu::text::append_utf8(out, u);
    }
  }
  return out;
}

std::string Utf8ToUtf16Le(const std::string& text) {
  std::string out;
  // Enough for any input, since no UTF-8 byte yields more than two bytes of UTF-16.
  out.reserve(text.size() * 2);
  for (size_t i = 0; i < text.size();)
    InterPutUtf16(out, InterNextCodePoint(text, i));
  return out;
}

}  // namespace itdb
}  // namespace zu
