// Encoding conversion through iconv, and the hex and byte-buffer functions of CFormatUtil.
#include "TextUtility.h"

#include <iconv.h>

#include <vector>

#include "Variant.h"

namespace zu {
namespace text {
// Encodes single code points as UTF-8, converts whole texts between encodings, mends damaged UTF-8
// and moves bytes to and from hex and CVariant. The tstring functions only forward, the overload
// picking a conversion or a plain copy by character type. Conversions meet in InterConvert, which
// opens and closes its own iconv descriptor per call, so nothing is shared between calls.
// Repairing and cleaning are one walk with different replacements. CFormatUtil checks its signed
// lengths before handing them to templates that take unsigned ones.
void append_utf8(std::string& out, unsigned int c) {
  if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF)
    c = 0xFFFD;
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // U+00E9 gives C3 A9: the top bits 3 go into the lead byte, the low six bits 0x29 into the
    // continuation byte.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    // U+1F600 gives F0 9F 98 80.
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

namespace transcode {

namespace {

// Converts n input units into a zero-filled buffer of `room` output units (the last stays free),
// stopping silently at the first bad sequence; the output is the buffer up to its first zero unit.
template <typename In, typename Out>
void InterConvert(const char* to, const char* from, const In* in, unsigned n, size_t room,
                  std::basic_string<Out>& out) {
  // Cleared before the checks, so null input, no input and an encoding iconv does not know all
  // give an empty string. For the same reason in must not point into out.
  out.clear();
  if (in == nullptr || n == 0)
    return;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1))
    return;
  std::vector<Out> buffer(room, Out());
  char* src = const_cast<char*>(reinterpret_cast<const char*>(in));
  // iconv counts bytes, not units, hence the sizeof factors here and for dstLeft.
  size_t srcLeft = static_cast<size_t>(n) * sizeof(In);
  char* dst = reinterpret_cast<char*>(buffer.data());
  size_t dstLeft = (room - 1) * sizeof(Out);
  iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  // Stops at a zero unit; the one kept out of dstLeft guarantees there is one even when the output
  // fills the buffer.
  out.assign(buffer.data());
}

// Unlike InterConvert, copies exactly n units, zero units included.
template <typename C>
void InterCopy(const C* in, unsigned n, std::basic_string<C>& out) {
  if (in == nullptr) {
    out.clear();
  } else {
    out.assign(in, n);
  }
}

}  // namespace

void Unicode_to_UTF8(const wchar_t* in, unsigned n, std::string& out) {
  // 4 bytes per character: characters above U+FFFF need 4 in UTF-8.
  InterConvert("UTF-8", "WCHAR_T", in, n, static_cast<size_t>(n) * 4 + 1, out);
}
void UTF8_to_Unicode(const char* in, unsigned n, std::wstring& out) {
  // Each wide character comes from at least one byte, so n units suffice.
  InterConvert("WCHAR_T", "UTF-8", in, n, static_cast<size_t>(n) + 1, out);
}
void GBK_to_UTF8(const char* in, unsigned n, std::string& out) { InterCopy(in, n, out); }
void UTF8_to_GBK(const char* in, unsigned n, std::string& out) {
  // Room n is enough: a GBK character takes at most two bytes, and whatever needs two in GBK had
  // at least two in UTF-8.
  InterConvert("GBK", "UTF-8", in, n, static_cast<size_t>(n) + 1, out);
}
void Unicode_to_GBK(const wchar_t* in, unsigned n, std::string& out) {
  // Up to two GBK bytes per wide character.
  InterConvert("GBK", "WCHAR_T", in, n, static_cast<size_t>(n) * 2 + 1, out);
}
void GBK_to_Unicode(const char* in, unsigned n, std::wstring& out) {
  InterConvert("WCHAR_T", "GBK", in, n, static_cast<size_t>(n) + 1, out);
}
void Unicode_to_ANSI(const wchar_t* in, unsigned n, std::string& out) {
  // MS-ANSI is iconv's name for Windows code page 1252; a character outside it, such as a Chinese
  // one, ends the conversion there.
  InterConvert("MS-ANSI", "WCHAR_T", in, n, static_cast<size_t>(n) * 2 + 1, out);
}
void ANSI_to_Unicode(const char* in, unsigned n, std::wstring& out) {
  InterConvert("WCHAR_T", "MS-ANSI", in, n, static_cast<size_t>(n) + 1, out);
}

void UTF8_to_tstring(const char* in, unsigned n, std::string& out) { UTF8_to_GBK(in, n, out); }
void UTF8_to_tstring(const char* in, unsigned n, std::wstring& out) { UTF8_to_Unicode(in, n, out); }
void tstring_to_UTF8(const char* in, unsigned n, std::string& out) { GBK_to_UTF8(in, n, out); }
void tstring_to_UTF8(const wchar_t* in, unsigned n, std::string& out) { Unicode_to_UTF8(in, n, out); }
void tstring_to_GBK(const char* in, unsigned n, std::string& out) { InterCopy(in, n, out); }
void tstring_to_GBK(const wchar_t* in, unsigned n, std::string& out) { Unicode_to_GBK(in, n, out); }
void GBK_to_tstring(const char* in, unsigned n, std::string& out) { InterCopy(in, n, out); }
void GBK_to_tstring(const char* in, unsigned n, std::wstring& out) { GBK_to_Unicode(in, n, out); }
void tstring_to_Unicode(const char* in, unsigned n, std::wstring& out) { ANSI_to_Unicode(in, n, out); }
void tstring_to_Unicode(const wchar_t* in, unsigned n, std::wstring& out) { InterCopy(in, n, out); }
void Unicode_to_tstring(const wchar_t* in, unsigned n, std::string& out) { Unicode_to_ANSI(in, n, out); }
void Unicode_to_tstring(const wchar_t* in, unsigned n, std::wstring& out) { InterCopy(in, n, out); }
void tstring_to_ANSI(const char* in, unsigned n, std::string& out) { InterCopy(in, n, out); }
void tstring_to_ANSI(const wchar_t* in, unsigned n, std::string& out) { Unicode_to_ANSI(in, n, out); }
void ANSI_to_tstring(const char* in, unsigned n, std::string& out) { InterCopy(in, n, out); }
void ANSI_to_tstring(const char* in, unsigned n, std::wstring& out) { ANSI_to_Unicode(in, n, out); }

namespace {

// Length of the well-formed UTF-8 sequence at p (n bytes left), or 0 when the byte at p starts none.
size_t InterSequenceLength(const unsigned char* p, size_t n) {
  const unsigned char c = p[0];
  size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (c < 0x80)
    return 1;
  // 80 to BF are continuation bytes, and C0 and C1 could only begin overlong forms.
  if (c < 0xC2)
    return 0;
  if (c < 0xE0) {
    length = 2;
  } else if (c < 0xF0) {
    length = 3;
    // A smaller second byte would encode a value below U+0800, which fits in two bytes.
    if (c == 0xE0)
      low = 0xA0;
    // ED A0 and up would be the surrogates from U+D800.
    if (c == 0xED)
      high = 0x9F;
  } else if (c < 0xF5) {
    length = 4;
    // Below 90 the value would be under U+10000 and thus overlong.
    if (c == 0xF0)
      low = 0x90;
    // F4 90 would already be U+110000, past the last code point.
    if (c == 0xF4)
      high = 0x8F;
  } else {
    return 0;
  }
  // The length test comes first, so p[1] is not read beyond the text.
  if (n < length || p[1] < low || p[1] > high)
    return 0;
  for (size_t i = 2; i < length; ++i)
    if ((p[i] & 0xC0) != 0x80)
      return 0;
  return length;
}

}  // namespace

namespace {

// Puts `replacement` in place of every byte outside a well-formed sequence.
void InterRepair(std::string& text, const char* replacement) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  size_t i = 0, length = 0;
  while (i < n && (length = InterSequenceLength(p + i, n - i)) != 0)
    i += length;
  if (i == n)
    return;  // valid text is not copied
  // Output goes to a second string because p still points into text, which changes only at the
  // final swap.
  std::string out(text, 0, i);
  while (i < n) {
    length = InterSequenceLength(p + i, n - i);
    if (length == 0) {
      out.append(replacement);
      // Advances one byte, not a whole supposed sequence, so the following bytes are judged
      // afresh: E2 82 41 gives two replacements and then "A".
      ++i;
    } else {
      out.append(text, i, length);
      i += length;
    }
  }
  text.swap(out);
}

}  // namespace

// A bad byte becomes three bytes, so the text can grow to three times its size.
void repair_UTF8(std::string& text) { InterRepair(text, "\xEF\xBF\xBD"); }

void clean_UTF8(std::string& text) { InterRepair(text, ""); }

}  // namespace transcode
}  // namespace text
}  // namespace zu

namespace {
typedef zu::text::format_utility_t<char> Format;
}

int CFormatUtil::byte_to_hex(unsigned char byte, char* out, int room) {
  // Tested while still signed: a negative room cast to unsigned would look huge and pass the
  // template's own check.
  return room < 2 ? 0 : Format::byte_to_hex(byte, out, static_cast<unsigned>(room));
}

int CFormatUtil::hex_to_int(unsigned char c) { return Format::hex_to_int(static_cast<char>(c)); }

int CFormatUtil::hex_string_to_bytes(const unsigned char* hex, int n, unsigned char* out, int room) {
  if (n < 0 || room < 0)
    return -1;
  // The template's all-ones failure value turns back into -1 in this cast.
  return static_cast<int>(Format::hex_string_to_bytes(reinterpret_cast<const char*>(hex), static_cast<unsigned>(n), out,
                                                      static_cast<unsigned>(room)));
}

std::string CFormatUtil::bytes_to_hex_string(const unsigned char* bytes, int count) {
  return count <= 0 ? std::string() : Format::bytes_to_hex_string(bytes, static_cast<unsigned>(count));
}

std::string CFormatUtil::hex_string_to_bytes(const std::string& hex) {
  std::string bytes(hex.size() / 2, '\0');
  // An odd length such as "ABC" is refused by the template. On a bad digit, bytes decoded before
  // it are dropped with the buffer.
  if (hex.empty() || Format::hex_string_to_bytes(hex, reinterpret_cast<unsigned char*>(&bytes[0]),
                                                 static_cast<unsigned>(bytes.size())) == unsigned(-1)) {
    return std::string();
  }
  return bytes;
}

void CFormatUtil::string_to_bytes(const std::string& bytes, CVariant& value) {
  // The length is passed explicitly, so zero bytes do not end the data.
  value.SetBuffer(reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
}

std::string CFormatUtil::bytes_to_string(CVariant& value) {
  const boost::shared_array<unsigned char>* bytes = value.GetP<boost::shared_array<unsigned char>>();
  // Each test guards the next step: the pointer before it is dereferenced, the array before its
  // bytes are read. A shared_array does not know its size, so the length comes from m_nBufLen.
  if (bytes == nullptr || !*bytes || value.m_nBufLen <= 0)
    return std::string();
  return std::string(reinterpret_cast<const char*>(bytes->get()), value.m_nBufLen);
}
