// Hex text of a device identifier to its bytes.
#include "Kelvoro/DatabaseParse/iTunesCDB/ItdbHex.h"

#include <cstring>

#include "TextUtility.h"

// Decodes hex text pairwise into the caller's buffer, with the length checked before the first
// byte is written.
int ord_from_hex_char(char c) { return zu::text::format_utility_t<char>::hex_to_int(c); }

int itdb_hex_from_string(unsigned char* out, size_t size, const char* text) {
  if (!text)
    return -9;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    text += 2;
  if (std::strlen(text) > 2 * size)
    return -8;
  for (size_t i = 0;; ++i, text += 2) {
    // Empty text does not pass at i = 0, so its terminator is refused as a digit with -9.
    if (*text == '\0' && i > 0)
      return 0;
    const int high = ord_from_hex_char(text[0]);
    // A bad first digit may be the terminator, so text[1] is read only after a good one.
    const int low = high < 0 ? -1 : ord_from_hex_char(text[1]);
    if (low < 0)
      return -9;
    out[i] = static_cast<unsigned char>(high << 4 | low);
  }
}
