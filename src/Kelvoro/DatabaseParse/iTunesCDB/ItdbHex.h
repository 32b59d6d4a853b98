// The device identifier text as the 20 raw bytes the database's signing step is given. Stateless.
#pragma once

#include <cstddef>

// 0-9 for "0"-"9", 10-15 for "a"-"f" and "A"-"F", -1 for any other character.
int ord_from_hex_char(char c);
// Pairs of hex digits of the text (a leading "0x" or "0X" skipped) into out, in order. -8 and nothing
// written when the text has more than 2 * size digits left; 0 when it ends right after a complete pair;
// -9 when a character that is not a hex digit comes first (an empty text and a digit without partner
// included), the bytes written up to there kept.
int itdb_hex_from_string(unsigned char* out, size_t size, const char* text);
