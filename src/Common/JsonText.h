// Compact JSON text of a Json::Value (sorted keys, fixed real form) and the permissive parse.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <type_traits>

#include <json/json.h>

namespace zu {

// Deepest nesting of arrays and objects a JSON text may have; deeper texts do not parse.
constexpr int kJsonDepthLimit = 1000;

// The compact text of a value: no white space, no trailing line feed, keys in byte order,
// reals as "%#.16g" with trailing zeros cut to one digit, non-finite reals as 0.0.
std::string toSimpleString(const Json::Value& value);

// Appends the compact text of a value to out.
void AppendSimpleString(const Json::Value& value, std::string& out);

// Appends the real form used in JSON text ("%#.16g", trailing zeros cut).
void AppendJsonReal(double value, std::string& out);
void AppendJsonInteger(long long value, std::string& out);
void AppendJsonInteger(unsigned long long value, std::string& out);
// Appends [begin, end) quoted and escaped; the text ends at its first zero byte.
void AppendJsonString(const char* begin, const char* end, std::string& out);

// The pieces of the above for writers that fill their own room; inline for their inner loops.
constexpr size_t kJsonRealBytes = 40;     // room for a real's form
constexpr size_t kJsonIntegerBytes = 20;  // room for any 64-bit integer's digits and sign
constexpr size_t kJsonEscapeBytes = 6;    // room for the escape of one byte

// Writes the real form into `to` (kJsonRealBytes of room); returns its length.
size_t FormatJsonReal(double value, char* to);

// Bytes that stand for themselves inside a string: not a control character, quote or backslash.
struct InterJsonPlainBytes {
  bool plain[256];
  constexpr InterJsonPlainBytes() : plain() {
    for (int c = 0; c < 256; ++c)
      plain[c] = c >= 0x20 && c != '"' && c != '\\';
  }
};
inline constexpr InterJsonPlainBytes kJsonPlainBytes;
inline bool JsonByteIsPlain(unsigned char c) { return kJsonPlainBytes.plain[c]; }

// Writes the escape of a byte that does not stand for itself and is not zero; returns its end.
inline char* WriteJsonEscape(unsigned char c, char* to) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  *to++ = '\\';
  switch (c) {
    case '"':
    case '\\':
      *to++ = static_cast<char>(c);
      return to;
    case '\b':
      *to++ = 'b';
      return to;
    case '\f':
      *to++ = 'f';
      return to;
    case '\n':
      *to++ = 'n';
      return to;
    case '\r':
      *to++ = 'r';
      return to;
    case '\t':
      *to++ = 't';
      return to;
    default:
      *to++ = 'u';
      *to++ = '0';
      *to++ = '0';
      *to++ = kHex[c >> 4];
      *to++ = kHex[c & 0xF];
      return to;
  }
}

// Writes the digits of a 64-bit integer into `to`; returns their end.
template <typename T>
char* WriteJsonInteger(T value, char* to) {
  static_assert(std::is_integral_v<T> && sizeof(T) == 8, "a 64-bit integer");
  char buf[kJsonIntegerBytes];
  char* p = buf + sizeof buf;
  const bool negative = value < 0;
  // Work in the unsigned domain so that the most negative value needs no negation.
  unsigned long long u =
      negative ? 0ULL - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
  do {
    *--p = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  if (negative)
    *--p = '-';
  const size_t n = static_cast<size_t>(buf + sizeof buf - p);
  std::memcpy(to, p, n);
  return to + n;
}

// Parses [begin, end) permissively (comments allowed and dropped, any value as root); anything after
// the first complete value is ignored. Returns false, leaving root null, when the text does not parse
// or nests deeper than kJsonDepthLimit.
bool ParseJson(const char* begin, const char* end, Json::Value& root);
bool ParseJson(const std::string& text, Json::Value& root);

}  // namespace zu
