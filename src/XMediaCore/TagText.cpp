// Tag texts of the media library to UTF-8, and the Latin-1 and 16-bit converters.
#include "XMediaCore/XMediaCore.h"

#include <iconv.h>

#include <cstdlib>
#include <cstring>

#include "TextUtility.h"

namespace {

// Turns tag texts and raw Latin-1 or UTF-16 buffers into UTF-8. toWString sorts a text by its
// characters: wide text goes to UnicodeTagText, ASCII is returned as it is, and the rest is
// narrowed by condata and tried as GBK before falling back to Latin-1. Each GBK conversion opens
// its own iconv descriptor, so calls share no state.
struct Converter {
  iconv_t cd = iconv_open("UTF-8", "GBK");
  Converter() = default;
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1))
      iconv_close(cd);
  }
};

// The bytes as GBK, converted whole; false when they are not valid GBK from start to end.
bool InterGbkToUtf8(const std::vector<char>& bytes, std::string& out) {
  Converter conv;
  if (conv.cd == reinterpret_cast<iconv_t>(-1))
    return false;
  // A GBK character of one or two bytes never takes more than three bytes of UTF-8.
  std::string buffer(bytes.size() * 3 + 4, '\0');
  char* in = const_cast<char*>(bytes.data());
  size_t in_left = bytes.size();
  char* dst = &buffer[0];
  size_t dst_left = buffer.size();
  // iconv also fails on a character cut off at the end; out is still untouched then, which lets
  // toWString fall back.
  if (iconv(conv.cd, &in, &in_left, &dst, &dst_left) == static_cast<size_t>(-1) || in_left != 0)
    return false;
  buffer.resize(buffer.size() - dst_left);
  out = buffer;
  return true;
}

}  // namespace

std::string UnicodeTagText(const std::wstring& whole) {
  std::string out;
  for (wchar_t c : whole.substr(0, whole.find(L'\0')))
    zu::text::append_utf8(out, static_cast<unsigned int>(c));
  return out;
}

std::vector<char> condata(const std::wstring& text, aType form) {
  std::vector<char> bytes;
  if (form != aType_Byte)
    return bytes;
  bytes.reserve(text.size());
  for (wchar_t c : text)
    bytes.push_back(static_cast<char>(static_cast<unsigned int>(c) & 0xFF));
  return bytes;
}

std::string toWString(const std::wstring& whole) {
  const std::wstring text = whole.substr(0, whole.find(L'\0'));
  bool ascii = true;
  for (wchar_t c : text) {
    // Such a character cannot have come from a single byte, and condata would cut it to its low 8
    // bits.
    if (static_cast<unsigned int>(c) >= 0x100)
      return UnicodeTagText(text);
    ascii = ascii && c < 0x80;
  }
  std::vector<char> bytes = condata(text, aType_Byte);
  if (ascii)
    return std::string(bytes.begin(), bytes.end());
  std::string out;
  // U+00C4 U+00E3 narrows to C4 E3, valid GBK for U+4F60; a lone U+00E9 is half a GBK pair, so it
  // stays U+00E9.
  if (InterGbkToUtf8(bytes, out))
    return out;
  return UnicodeTagText(text);
}

size_t iso8859_1_to_utf8(char* buffer, size_t size) {
  if (buffer == nullptr)
    return 1;
  size_t length = strnlen(buffer, size);
  size_t high = 0;
  for (size_t i = 0; i < length; ++i)
    high += static_cast<unsigned char>(buffer[i]) >= 0x80;
  // Each byte from 0x80 up becomes two: the single byte E9 needs 1 + 1 + 1 = 3 with the zero.
  size_t needed = length + high + 1;
  if (size < needed)
    return needed;
  size_t dst = length + high;
  buffer[dst] = '\0';
  // Working from the end keeps dst from overwriting bytes not yet read. A pair is stored last byte
  // first: E9 writes A9, then C3.
  for (size_t src = length; src-- > 0;) {
    unsigned char b = static_cast<unsigned char>(buffer[src]);
    if (b < 0x80) {
      buffer[--dst] = static_cast<char>(b);
    } else {
      buffer[--dst] = static_cast<char>(0x80 | (b & 0x3F));
      buffer[--dst] = static_cast<char>(0xC0 | (b >> 6));
    }
  }
  return 0;
}

char* iso88959_to_utf8(const char* text, int length) {
  if (text == nullptr || length < 0)
    return nullptr;
  // Room for every byte doubling, computed in size_t so that a large length does not overflow int.
  char* out = static_cast<char*>(malloc(2 * static_cast<size_t>(length) + 1));
  if (out == nullptr)
    return nullptr;
  char* dst = out;
  for (int i = 0; i < length && text[i] != '\0'; ++i) {
    unsigned char b = static_cast<unsigned char>(text[i]);
    if (b < 0x80) {
      *dst++ = static_cast<char>(b);
    } else {
      *dst++ = static_cast<char>(0xC0 | (b >> 6));
      *dst++ = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  *dst = '\0';
  return out;
}

int UTF16to8(const char16_t* source, char* destination) {
  if (source == nullptr || destination == nullptr)
    return 0;
  std::string out;
  for (; *source != 0; ++source) {
    unsigned int u = *source;
    // Reading source[1] stays inside the text, since the current unit is not the terminator.
    if (u >= 0xD800 && u <= 0xDBFF && source[1] >= 0xDC00 && source[1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      u = 0x10000 + ((u - 0xD800) << 10) + (source[1] - 0xDC00);
      ++source;
    }
    zu::text::append_utf8(out, u);
  }
  memcpy(destination, out.data(), out.size());
  destination[out.size()] = '\0';
  return static_cast<int>(out.size());
}
