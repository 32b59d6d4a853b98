// Text utilities: numbers to and from text, byte sizes, hex, case-insensitive search, splitting,
// byte-order reversal and encoding conversion. Stateless; safe for concurrent use.
#pragma once

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <type_traits>
#include <vector>

class CVariant;

namespace zu {
namespace text {

namespace detail {

template <typename C>
constexpr const C* pick(const char* narrow, const wchar_t* wide);
template <>
constexpr const char* pick<char>(const char* narrow, const wchar_t*) {
  return narrow;
}
template <>
constexpr const wchar_t* pick<wchar_t>(const char*, const wchar_t* wide) {
  return wide;
}
#define ZU_TEXT_LIT(C, s) ::zu::text::detail::pick<C>(s, L##s)

// printf into a string of any length, then widened (the texts are ASCII).
template <typename C, typename... Args>
std::basic_string<C> print(const char* format, Args... args) {
  char small[128];
  int n = std::snprintf(small, sizeof(small), format, args...);
  if (n < 0)
    return std::basic_string<C>();
  std::string text;
  if (n < static_cast<int>(sizeof(small))) {
    text.assign(small, n);
  } else {
    text.resize(n + 1);
    std::snprintf(&text[0], text.size(), format, args...);
    text.resize(n);
  }
  return std::basic_string<C>(text.begin(), text.end());
}

template <typename C, typename T>
T scan(const C* text, const char* narrowFormat, const wchar_t* wideFormat) {
  T value = T();
  if (text == nullptr)
    return value;
  if constexpr (std::is_same<C, char>::value) {
    if (std::sscanf(text, narrowFormat, &value) != 1)
      value = T();
  } else {
    if (std::swscanf(text, wideFormat, &value) != 1)
      value = T();
  }
  return value;
}

inline int casecmp(const char* a, const char* b) { return strcasecmp(a, b); }
inline int casecmp(const wchar_t* a, const wchar_t* b) { return wcscasecmp(a, b); }

}  // namespace detail

// Numbers to text and back, byte sizes, hex encoding; instantiated for char and wchar_t.
template <typename C>
class format_utility_t {
 public:
  typedef std::basic_string<C> string_type;

  static constexpr char s_hex_data_map[17] = "0123456789ABCDEF";

  static string_type to_string(unsigned int v) { return detail::print<C>("%u", v); }
  static string_type to_string(int v) { return detail::print<C>("%d", v); }
  static string_type to_string(unsigned long long v) { return detail::print<C>("%llu", v); }
  static string_type to_string(long long v) { return detail::print<C>("%lld", v); }
  static string_type to_string(float v) { return detail::print<C>("%f", static_cast<double>(v)); }
  static string_type to_string(double v) { return detail::print<C>("%lf", v); }

  static unsigned int str_to_uint32(const C* s) { return detail::scan<C, unsigned int>(s, "%u", L"%u"); }
  // char: decimal; wchar_t: "%i" (0x hexadecimal, leading-zero octal).
  static int str_to_sint32(const C* s) {
    if constexpr (std::is_same<C, char>::value) {
      return s ? std::atoi(s) : 0;
    } else {
      return detail::scan<C, int>(s, "%i", L"%i");
    }
  }
  template <typename S = C, typename = typename std::enable_if<std::is_same<S, char>::value>::type>
  static int str_to_sint32(const std::string& s) {
    return str_to_sint32(s.c_str());
  }
  static unsigned long long str_to_uint64(const C* s) {
    return detail::scan<C, unsigned long long>(s, "%llu", L"%llu");
  }
  // char: decimal; wchar_t: read unsigned and returned as signed.
  static long long str_to_sint64(const C* s) {
    if constexpr (std::is_same<C, char>::value) {
      return s ? std::atoll(s) : 0;
    } else {
      return static_cast<long long>(str_to_uint64(s));
    }
  }
  template <typename S = C, typename = typename std::enable_if<std::is_same<S, char>::value>::type>
  static long long str_to_sint64(const std::string& s) {
    return str_to_sint64(s.c_str());
  }
  static float str_to_float32(const C* s) { return detail::scan<C, float>(s, "%f", L"%f"); }
  static double str_to_float64(const C* s) { return detail::scan<C, double>(s, "%lf", L"%lf"); }
  // "true" (any case) or "1".
  static bool str_to_bool(const C* s) {
    if (s == nullptr)
      return false;
    return detail::casecmp(s, ZU_TEXT_LIT(C, "true")) == 0 || detail::casecmp(s, ZU_TEXT_LIT(C, "1")) == 0;
  }

  // Byte count as "1.50KB", "3.00GB", "512B"; empty for a negative count or NaN.
  static string_type kilo_format(double bytes) {
    const double kb = 1024.0, mb = kb * 1024.0, gb = mb * 1024.0, tb = gb * 1024.0;
    if (bytes > tb)
      return detail::print<C>("%0.2lfTB", bytes / tb);
    if (bytes > gb)
      return detail::print<C>("%0.2lfGB", bytes / gb);
    if (bytes > mb)
      return detail::print<C>("%0.2lfMB", bytes / mb);
    if (bytes > kb)
      return detail::print<C>("%0.2lfKB", bytes / kb);
    if (bytes >= 0)
      return detail::print<C>("%.0lfB", bytes);
    return string_type();
  }

  // Two upper-case digits, no terminator: 1, or 0 when out is null or room < 2.
  static int byte_to_hex(unsigned char byte, char* out, unsigned room) {
    if (out == nullptr || room < 2)
      return 0;
    out[0] = s_hex_data_map[byte >> 4];
    out[1] = s_hex_data_map[byte & 0x0F];
    return 1;
  }
  // 0-15, or -1 for a character that is not a hex digit.
  static int hex_to_int(char c) {
    if (c >= '0' && c <= '9')
      return c - '0';
    if (c >= 'A' && c <= 'F')
      return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
      return c - 'a' + 10;
    return -1;
  }
  static std::string bytes_to_hex_string(const unsigned char* bytes, unsigned count) {
    std::string out;
    if (bytes == nullptr || count == 0)
      return out;
    out.resize(count * 2);
    for (unsigned i = 0; i < count; ++i)
      byte_to_hex(bytes[i], &out[i * 2], 2);
    return out;
  }
  static std::string bytes_to_hex_string(const std::string& bytes) {
    return bytes_to_hex_string(reinterpret_cast<const unsigned char*>(bytes.data()),
                               static_cast<unsigned>(bytes.size()));
  }
  // n/2, or -1 (all bits set) for null arguments, odd n, too little room or a bad digit.
  static unsigned hex_string_to_bytes(const char* hex, unsigned n, unsigned char* out, unsigned room) {
    if (hex == nullptr || out == nullptr || n % 2 != 0 || room < n / 2)
      return unsigned(-1);
    for (unsigned i = 0; i < n / 2; ++i) {
      int high = hex_to_int(hex[2 * i]);
      int low = hex_to_int(hex[2 * i + 1]);
      if (high < 0 || low < 0)
        return unsigned(-1);
      out[i] = static_cast<unsigned char>(high << 4 | low);
    }
    return n / 2;
  }
  static unsigned hex_string_to_bytes(const std::string& hex, unsigned char* out, unsigned room) {
    return hex_string_to_bytes(hex.data(), static_cast<unsigned>(hex.size()), out, room);
  }
};

// Case-insensitive comparison and search, lower-casing and splitting.
template <typename C>
class string_utility_t {
 public:
  static int compare_nocase(const C* a, const C* b) { return detail::casecmp(a, b); }

  // Position of the first case-insensitive occurrence in `text`; null when none or either is empty.
  static const char* find_nocase(const char* text, const char* pattern) {
    if (text == nullptr || pattern == nullptr || *text == '\0' || *pattern == '\0')
      return nullptr;
    std::string t = to_lower(text), p = to_lower(pattern);
    std::string::size_type pos = t.find(p);
    return pos == std::string::npos ? nullptr : text + pos;
  }
  static void lower(char* text) {
    if (text == nullptr)
      return;
    for (; *text; ++text)
      *text = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
  }
  static std::string to_lower(const std::string& text) {
    std::string out(text);
    for (char& c : out)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
  }
  // Splits at every whole occurrence of `separator`; returns the number of pieces. An empty text
  // or separator gives 0 and leaves `pieces` alone. No trailing empty piece.
  static int split_string(const std::string& text, const char* separator, std::vector<std::string>& pieces,
                          bool keepEmpty) {
    if (text.empty() || separator == nullptr || *separator == '\0')
      return 0;
    pieces.clear();
    const std::string::size_type len = std::strlen(separator);
    std::string::size_type p = 0;
    while (p < text.size()) {
      std::string::size_type q = text.find(separator, p, len);
      if (q == std::string::npos) {
        pieces.push_back(text.substr(p));
        break;
      }
      if (q > p || keepEmpty)
        pieces.push_back(text.substr(p, q - p));
      p = q + len;
    }
    return static_cast<int>(pieces.size());
  }
};

// Appends the code point as UTF-8; a surrogate or a value above U+10FFFF as U+FFFD.
void append_utf8(std::string& out, unsigned int code_point);

// Encoding conversion through iconv. Each function replaces `out`; conversion stops at the first
// invalid input sequence, keeping what was converted before it.
namespace transcode {

void Unicode_to_UTF8(const wchar_t* in, unsigned n, std::string& out);
void UTF8_to_Unicode(const char* in, unsigned n, std::wstring& out);
// Copies the bytes unchanged.
void GBK_to_UTF8(const char* in, unsigned n, std::string& out);
void UTF8_to_GBK(const char* in, unsigned n, std::string& out);
void Unicode_to_GBK(const wchar_t* in, unsigned n, std::string& out);
void GBK_to_Unicode(const char* in, unsigned n, std::wstring& out);
void Unicode_to_ANSI(const wchar_t* in, unsigned n, std::string& out);
void ANSI_to_Unicode(const char* in, unsigned n, std::wstring& out);

// tstring is GBK / ANSI 8-bit text or wide text; same-kind overloads copy the n units.
void UTF8_to_tstring(const char* in, unsigned n, std::string& out);
void UTF8_to_tstring(const char* in, unsigned n, std::wstring& out);
void tstring_to_UTF8(const char* in, unsigned n, std::string& out);
void tstring_to_UTF8(const wchar_t* in, unsigned n, std::string& out);
// Makes the text valid UTF-8 in place: every byte that is not part of a well-formed sequence (stray
// continuation bytes, cut or overlong sequences, surrogates, code points above U+10FFFF) becomes U+FFFD.
void repair_UTF8(std::string& text);
// Drops every byte that is not part of a well-formed UTF-8 sequence; valid text stays as it is.
void clean_UTF8(std::string& text);
void tstring_to_GBK(const char* in, unsigned n, std::string& out);
void tstring_to_GBK(const wchar_t* in, unsigned n, std::string& out);
void GBK_to_tstring(const char* in, unsigned n, std::string& out);
void GBK_to_tstring(const char* in, unsigned n, std::wstring& out);
void tstring_to_Unicode(const char* in, unsigned n, std::wstring& out);
void tstring_to_Unicode(const wchar_t* in, unsigned n, std::wstring& out);
void Unicode_to_tstring(const wchar_t* in, unsigned n, std::string& out);
void Unicode_to_tstring(const wchar_t* in, unsigned n, std::wstring& out);
void tstring_to_ANSI(const char* in, unsigned n, std::string& out);
void tstring_to_ANSI(const wchar_t* in, unsigned n, std::string& out);
void ANSI_to_tstring(const char* in, unsigned n, std::string& out);
void ANSI_to_tstring(const char* in, unsigned n, std::wstring& out);

}  // namespace transcode

}  // namespace text
}  // namespace zu

// Hex encoding and the conversions between text and the byte-buffer kind of CVariant.
class CFormatUtil {
 public:
  static int byte_to_hex(unsigned char byte, char* out, int room);
  static int hex_to_int(unsigned char c);
  // Decoded byte count, or -1.
  static int hex_string_to_bytes(const unsigned char* hex, int n, unsigned char* out, int room);
  static std::string bytes_to_hex_string(const unsigned char* bytes, int count);
  // Decoded bytes; empty when the text is not valid hex.
  static std::string hex_string_to_bytes(const std::string& hex);
  // Sets `value` to a byte buffer holding every byte of `bytes`.
  static void string_to_bytes(const std::string& bytes, CVariant& value);
  // The byte buffer's bytes; empty when `value` holds no byte buffer.
  static std::string bytes_to_string(CVariant& value);
};

// Reverse the byte order in place.
inline void endian_swap(unsigned int& v) {
  v = (v >> 24) | ((v >> 8) & 0x0000FF00u) | ((v << 8) & 0x00FF0000u) | (v << 24);
}
inline void endian_swap(unsigned short& v) { v = static_cast<unsigned short>((v >> 8) | (v << 8)); }
