// Number, hex, string and encoding utilities.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "TextUtility.h"
#include "Variant.h"

using zu::text::format_utility_t;
using zu::text::string_utility_t;
namespace tc = zu::text::transcode;
// Pins the exact results of the number, hex, string and encoding helpers for char and wchar_t. The
// two instances do not always agree, so their differences are tested side by side. Bad input is
// reported by a neutral value, such as 0, -1, null or empty text, and several tests fill the
// output beforehand to show whether a call replaces it or leaves it alone.
typedef format_utility_t<char> FmtA;
typedef format_utility_t<wchar_t> FmtW;
typedef string_utility_t<char> StrA;

TEST(FormatUtility, NumbersToText) {
  EXPECT_EQ("5", FmtA::to_string(5u));
  EXPECT_EQ("-3", FmtA::to_string(-3));
  EXPECT_EQ("18446744073709551615", FmtA::to_string(18446744073709551615ULL));
  // The smallest 64-bit value has no positive counterpart, so code that negates it before printing
  // would overflow.
  EXPECT_EQ("-9223372036854775808", FmtA::to_string(std::numeric_limits<long long>::min()));
  EXPECT_EQ("1.500000", FmtA::to_string(1.5f));
  EXPECT_EQ("-0.250000", FmtA::to_string(-0.25));
  EXPECT_EQ(L"-3", FmtW::to_string(-3));
  EXPECT_EQ(L"1.500000", FmtW::to_string(1.5f));
  EXPECT_EQ(L"4294967295", FmtW::to_string(4294967295u));
  // Very large values are printed whole.
  EXPECT_EQ(308u + 1 + 7, FmtA::to_string(1e308).size());
}

TEST(FormatUtility, TextToNumbersDifferByInstance) {
  // The narrow form reads decimal, so "010" is 10 and "0x1F" stops at the x with 0. The wide form
  // takes the base from the prefix, which gives 8 and 31. Both skip leading spaces and stop at the
  // first character that does not fit.
  struct Row {
    const char* narrow;
    const wchar_t* wide;
    int a, w;
  } rows[] = {
      {"010", L"010", 10, 8},      {"0x1F", L"0x1F", 0, 31}, {"  -42x", L"  -42x", -42, -42},
      {"12abc", L"12abc", 12, 12}, {"abc", L"abc", 0, 0},    {"", L"", 0, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(r.a, FmtA::str_to_sint32(r.narrow)) << r.narrow;
    EXPECT_EQ(r.w, FmtW::str_to_sint32(r.wide)) << r.narrow;
  }
  EXPECT_EQ(7, FmtA::str_to_sint32(std::string("7")));
  EXPECT_EQ(8, FmtW::str_to_sint32(L"010"));
  // The cast picks the pointer overload, where null gives 0.
  EXPECT_EQ(0, FmtA::str_to_sint32(static_cast<const char*>(nullptr)));
}

TEST(FormatUtility, TextToOtherNumbers) {
  EXPECT_EQ(42u, FmtA::str_to_uint32("  42x"));
  EXPECT_EQ(42u, FmtW::str_to_uint32(L"  42x"));
  EXPECT_EQ(0u, FmtA::str_to_uint32("x42"));
  EXPECT_EQ(18446744073709551615ULL, FmtA::str_to_uint64("18446744073709551615"));
  // The value does not fit in 32 bits, so a narrower step on the way would change it.
  EXPECT_EQ(-9000000000LL, FmtA::str_to_sint64("-9000000000"));
  EXPECT_EQ(-9000000000LL, FmtA::str_to_sint64(std::string("-9000000000 B")));
  // The wide form reads unsigned and returns the bits as signed.
  EXPECT_EQ(-1LL, FmtW::str_to_sint64(L"18446744073709551615"));
  EXPECT_FLOAT_EQ(2.5f, FmtA::str_to_float32("2.5kg"));
  EXPECT_DOUBLE_EQ(0.0, FmtA::str_to_float64("abc"));
  EXPECT_DOUBLE_EQ(-1.25e3, FmtW::str_to_float64(L" -1.25e3"));
}

TEST(FormatUtility, TextToBool) {
  for (const char* t : {"TRUE", "True", "true", "1"})
    EXPECT_TRUE(FmtA::str_to_bool(t)) << t;
  // The whole text has to match: " 1" is not trimmed and "truex" is not cut to its beginning.
  for (const char* t : {"yes", "2", "", "truex", " 1"})
    EXPECT_FALSE(FmtA::str_to_bool(t)) << t;
  EXPECT_TRUE(FmtW::str_to_bool(L"tRuE"));
  EXPECT_FALSE(FmtW::str_to_bool(L"0"));
  EXPECT_FALSE(FmtA::str_to_bool(nullptr));
}

TEST(FormatUtility, KiloFormat) {
  const double kGiB = 1073741824.0;
  // The unit changes above 1024, not at it: 1024 stays "1024B", 1025 becomes "1.00KB" and 1048576
  // is still "1024.00KB". 5e12 divided by 1024 four times is about 4.547, shown as 4.55TB.
  // Negative values and NaN give empty text.
  struct Row {
    double bytes;
    const char* text;
  } rows[] = {
      {0, "0B"},
      {1024, "1024B"},
      {1025, "1.00KB"},
      {1536, "1.50KB"},
      {1048576, "1024.00KB"},
      {3 * kGiB, "3.00GB"},
      {1024 * kGiB, "1024.00GB"},
      {5e12, "4.55TB"},
      {-1, ""},
      {std::nan(""), ""},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.text, FmtA::kilo_format(r.bytes)) << r.bytes;
  EXPECT_EQ(L"1.50KB", FmtW::kilo_format(1536));
}

TEST(FormatUtility, HexEncoding) {
  const unsigned char bytes[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ("00AB7F", FmtA::bytes_to_hex_string(bytes, 3));
  EXPECT_EQ("", FmtA::bytes_to_hex_string(bytes, 0));
  EXPECT_EQ("", FmtA::bytes_to_hex_string(nullptr, 3));
  // The string overload goes by the length, so the zero in the middle becomes "00".
  EXPECT_EQ("610062", FmtA::bytes_to_hex_string(std::string("a\0b", 3)));

  // The third element is a guard: byte_to_hex writes two digits and no closing zero, so it has to
  // keep its 'x'.
  char out[3] = {'x', 'x', 'x'};
  EXPECT_EQ(1, FmtA::byte_to_hex(0xC5, out, 2));
  EXPECT_EQ('C', out[0]);
  EXPECT_EQ('5', out[1]);
  EXPECT_EQ('x', out[2]);
  // Room for fewer than two characters is refused with 0, as is a null output.
  EXPECT_EQ(0, FmtA::byte_to_hex(0xC5, out, 1));
  EXPECT_EQ(0, FmtA::byte_to_hex(0xC5, nullptr, 2));

  EXPECT_EQ(0, FmtA::hex_to_int('0'));
  EXPECT_EQ(15, FmtA::hex_to_int('f'));
  EXPECT_EQ(10, FmtA::hex_to_int('A'));
  EXPECT_EQ(-1, FmtA::hex_to_int('g'));
  EXPECT_EQ(-1, FmtA::hex_to_int(' '));
}

TEST(FormatUtility, HexDecoding) {
  unsigned char out[4] = {0};
  // The result counts bytes, not digits: four digits give 2.
  EXPECT_EQ(2u, FmtA::hex_string_to_bytes("0aFf", 4, out, 4));
  EXPECT_EQ(0x0A, out[0]);
  EXPECT_EQ(0xFF, out[1]);
  // Failure is -1 as an unsigned number, so callers must compare with this value and cannot test
  // for less than 0.
  const unsigned kFail = unsigned(-1);
  // The five failures are an odd number of digits, a character that is not hex, an output that is
  // too small, a null input and a null output.
  EXPECT_EQ(kFail, FmtA::hex_string_to_bytes("ABC", 3, out, 4));
  EXPECT_EQ(kFail, FmtA::hex_string_to_bytes("1G", 2, out, 4));
  EXPECT_EQ(kFail, FmtA::hex_string_to_bytes("AABB", 4, out, 1));
  EXPECT_EQ(kFail, FmtA::hex_string_to_bytes(nullptr, 2, out, 4));
  EXPECT_EQ(kFail, FmtA::hex_string_to_bytes("AA", 2, nullptr, 4));
  // Pairs before the bad one are already written.
  out[0] = out[1] = 0;
  EXPECT_EQ(kFail, FmtA::hex_string_to_bytes(std::string("12zz"), out, 4));
  EXPECT_EQ(0x12, out[0]);
}

TEST(FormatUtil, HexAndBuffers) {
  // This form reports failure as an empty string, the same as for empty input.
  EXPECT_EQ("", CFormatUtil::hex_string_to_bytes(std::string("zz")));
  EXPECT_EQ("", CFormatUtil::hex_string_to_bytes(std::string("ABC")));
  EXPECT_EQ("", CFormatUtil::hex_string_to_bytes(std::string()));
  EXPECT_EQ(std::string("\x0A\x00\xFF", 3), CFormatUtil::hex_string_to_bytes(std::string("0a00ff")));
  const unsigned char bytes[] = {0x01, 0xFE};
  EXPECT_EQ("01FE", CFormatUtil::bytes_to_hex_string(bytes, 2));
  EXPECT_EQ("", CFormatUtil::bytes_to_hex_string(bytes, -1));
  unsigned char out[2];
  EXPECT_EQ(2, CFormatUtil::hex_string_to_bytes(reinterpret_cast<const unsigned char*>("beef"), 4, out, 2));
  // The int version returns a plain -1 when the output is too small for the two bytes.
  EXPECT_EQ(-1, CFormatUtil::hex_string_to_bytes(reinterpret_cast<const unsigned char*>("beef"), 4, out, 1));
  EXPECT_EQ(11, CFormatUtil::hex_to_int('b'));

  CVariant v;
  CFormatUtil::string_to_bytes(std::string("a\0b", 3), v);
  EXPECT_EQ(VariantType_Buffer, v.m_vType);
  EXPECT_EQ(3, v.m_nBufLen);
  EXPECT_EQ(std::string("a\0b", 3), CFormatUtil::bytes_to_string(v));
  CVariant text("abc");
  // A variant holding text is not a buffer, so it gives an empty string and not its text.
  EXPECT_EQ("", CFormatUtil::bytes_to_string(text));
}

TEST(StringUtility, CompareAndFind) {
  EXPECT_EQ(0, StrA::compare_nocase("HeLLo", "hello"));
  // Just the sign is checked, since the size of the difference is no part of the result to rely
  // on.
  EXPECT_LT(StrA::compare_nocase("abc", "ABD"), 0);
  EXPECT_EQ(0, string_utility_t<wchar_t>::compare_nocase(L"ABC", L"abc"));
  const char* text = "Hello World";
  // The result points into the searched text, here at offset 6, so it lives no longer than that
  // text.
  EXPECT_EQ(text + 6, StrA::find_nocase(text, "WORLD"));
  // An empty search text finds nothing, unlike strstr, which would return the start.
  EXPECT_EQ(nullptr, StrA::find_nocase(text, ""));
  EXPECT_EQ(nullptr, StrA::find_nocase("", "a"));
  EXPECT_EQ(nullptr, StrA::find_nocase(text, "planet"));
  EXPECT_EQ(nullptr, StrA::find_nocase(nullptr, "a"));
  char buf[] = "MiXeD 1";
  // lower changes the text in place and needs a writable array, while to_lower returns the result.
  // A null pointer is ignored.
  StrA::lower(buf);
  EXPECT_STREQ("mixed 1", buf);
  StrA::lower(nullptr);
  EXPECT_EQ("abc-d", StrA::to_lower("ABC-D"));
}

TEST(StringUtility, Split) {
  // The separator is matched as a whole, so "--" leaves "b-c" in one piece. Keeping empty pieces
  // does not add one after a final separator: ",a," gives an empty piece and "a", and "," gives a
  // single empty piece.
  struct Row {
    const char* text;
    const char* sep;
    bool keep;
    std::vector<std::string> pieces;
  } rows[] = {
      {"a,,b", ",", false, {"a", "b"}}, {"a,,b", ",", true, {"a", "", "b"}},   {",a,", ",", true, {"", "a"}},
      {",a,", ",", false, {"a"}},       {"a--b-c", "--", false, {"a", "b-c"}}, {"abc", ",", false, {"abc"}},
      {",", ",", true, {""}},
  };
  for (const Row& r : rows) {
    // The old entry must be gone afterwards, since a split replaces the list.
    std::vector<std::string> pieces{"old"};
    EXPECT_EQ(static_cast<int>(r.pieces.size()), StrA::split_string(r.text, r.sep, pieces, r.keep)) << r.text;
    EXPECT_EQ(r.pieces, pieces) << r.text;
  }
  // Empty text or an empty or null separator returns 0 before the list is cleared, so a caller
  // that reuses a list still sees its old pieces.
  std::vector<std::string> untouched{"keep"};
  EXPECT_EQ(0, StrA::split_string("", ",", untouched, true));
  EXPECT_EQ(0, StrA::split_string("a,b", "", untouched, true));
  EXPECT_EQ(0, StrA::split_string("a,b", nullptr, untouched, true));
  EXPECT_EQ(std::vector<std::string>{"keep"}, untouched);
}

TEST(EndianSwap, ReversesBytes) {
  unsigned int v32 = 0x11223344u;
  // The argument is taken by reference and changed in place.
  endian_swap(v32);
  EXPECT_EQ(0x44332211u, v32);
  unsigned short v16 = 0x1122;
  endian_swap(v16);
  EXPECT_EQ(0x2211, v16);
}

TEST(Transcode, UTF8AndWide) {
  // The four characters take one, two, three and four bytes in UTF-8, so each length is covered.
  const std::wstring wide = L"A\u00E9\u4E2D\U0001F600";
  const std::string utf8 = "A\xC3\xA9\xE4\xB8\xAD\xF0\x9F\x98\x80";
  std::string out8 = "old";
  tc::Unicode_to_UTF8(wide.data(), wide.size(), out8);
  EXPECT_EQ(utf8, out8);
  // Characters above U+FFFF are not cut even when the text is made of them only.
  const std::wstring astral = L"\U0001F600\U0001F601\U0001F602";
  tc::Unicode_to_UTF8(astral.data(), astral.size(), out8);
  // Three characters of four bytes each: an output sized at three bytes per character would be too
  // short.
  EXPECT_EQ(12u, out8.size());
  std::wstring outW = L"old";
  tc::UTF8_to_Unicode(utf8.data(), utf8.size(), outW);
  EXPECT_EQ(wide, outW);
}

TEST(Transcode, StopsAtZeroAndInvalidInput) {
  // A zero ends the conversion even though the given length is 4, so 'c' is not reached.
  const wchar_t withZero[] = {L'a', L'b', 0, L'c'};
  std::string out8;
  tc::Unicode_to_UTF8(withZero, 4, out8);
  EXPECT_EQ("ab", out8);
  // Conversion stops at the first invalid byte and keeps what came before it, so the valid 'z' is
  // lost too.
  const std::string bad = "ab\xFF\xFEz";
  std::wstring outW;
  tc::UTF8_to_Unicode(bad.data(), bad.size(), outW);
  EXPECT_EQ(L"ab", outW);
  // Null input clears the "ab" left by the call before, and zero length does the same below.
  tc::UTF8_to_Unicode(nullptr, 3, outW);
  EXPECT_EQ(L"", outW);
  out8 = "old";
  tc::Unicode_to_UTF8(L"x", 0, out8);
  EXPECT_EQ("", out8);
}

TEST(Transcode, GBKAndANSI) {
  const std::wstring zhong = L"\u4E2D\u6587";  // 中文
  const std::string gbk = "\xD6\xD0\xCE\xC4";
  // The same two characters take three bytes each here and two each in GBK.
  const std::string utf8 = "\xE4\xB8\xAD\xE6\x96\x87";
  std::string out8;
  tc::Unicode_to_GBK(zhong.data(), zhong.size(), out8);
  EXPECT_EQ(gbk, out8);
  std::wstring outW;
  tc::GBK_to_Unicode(gbk.data(), gbk.size(), outW);
  EXPECT_EQ(zhong, outW);
  tc::UTF8_to_GBK(utf8.data(), utf8.size(), out8);
  EXPECT_EQ(gbk, out8);
  // The GBK-to-UTF-8 function passes bytes through unchanged.
  tc::GBK_to_UTF8(gbk.data(), gbk.size(), out8);
  EXPECT_EQ(gbk, out8);
  // The euro sign as byte 80 is the Windows-1252 assignment. Latin-1 has no euro sign.
  const std::wstring euro = L"\u20AC\u00E9";
  tc::Unicode_to_ANSI(euro.data(), euro.size(), out8);
  EXPECT_EQ("\x80\xE9", out8);
  tc::ANSI_to_Unicode("\x80\xE9", 2, outW);
  EXPECT_EQ(euro, outW);
}

TEST(Transcode, TstringOverloads) {
  std::string out8;
  std::wstring outW;
  const char bytes[] = {'a', 0, 'b'};
  tc::tstring_to_GBK(bytes, 3, out8);
  EXPECT_EQ(std::string(bytes, 3), out8);  // same kind: exactly n units, zero included
  tc::Unicode_to_tstring(L"x\0y", 3, outW);
  EXPECT_EQ(std::wstring(L"x\0y", 3), outW);
  tc::UTF8_to_tstring("\xE4\xB8\xAD", 3, outW);
  EXPECT_EQ(L"\u4E2D", outW);
  // A narrow target gets GBK here, so the three UTF-8 bytes become two.
  tc::UTF8_to_tstring("\xE4\xB8\xAD", 3, out8);
  EXPECT_EQ("\xD6\xD0", out8);
  tc::tstring_to_UTF8(L"\u4E2D", 1, out8);
  EXPECT_EQ("\xE4\xB8\xAD", out8);
  // Narrow text is read as ANSI here, so E9 alone is a whole character and not the first half of a
  // GBK pair.
  tc::tstring_to_Unicode("\xE9", 1, outW);
  EXPECT_EQ(L"\u00E9", outW);
  // Source and target are both narrow, so the byte passes through unchanged.
  tc::ANSI_to_tstring("\xE9", 1, out8);
  EXPECT_EQ("\xE9", out8);
  tc::GBK_to_tstring("\xD6\xD0", 2, outW);
  EXPECT_EQ(L"\u4E2D", outW);
  tc::tstring_to_ANSI(L"\u00E9", 1, out8);
  EXPECT_EQ("\xE9", out8);
}

TEST(Transcode, RepairAndCleanUTF8) {
  const std::string r = "\xEF\xBF\xBD";  // U+FFFD
  // Holds the input, the text expected from repair_UTF8 and the text expected from clean_UTF8.
  struct Case {
    const char* name;
    std::string in;
    std::string out;
    std::string cleaned;
  };
  // Each invalid byte gets its own replacement, not each broken sequence: the overlong row has two
  // and three bad bytes and so five marks. An ASCII letter after a cut sequence is kept. U+FFFD in
  // the input is valid text, so cleaning does not remove marks that an earlier repair put in.
  const Case cases[] = {
      {"ASCII", "plain text", "plain text", "plain text"},
      {"valid, every length", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80",
       "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"},
      {"stray continuation bytes", "a\x80\xBFz", "a" + r + r + "z", "az"},
      {"cut sequence at the end", "ab\xE2\x82", "ab" + r + r, "ab"},
      {"cut sequence before ASCII", "\xE2x", r + "x", "x"},
      {"overlong", "\xC0\xAF\xE0\x80\xAF", r + r + r + r + r, ""},
      {"surrogate", "\xED\xA0\x80", r + r + r, ""},
      {"above U+10FFFF", "\xF4\x90\x80\x80\xF5", r + r + r + r + r, ""},
      {"invalid lead bytes", "\xFE\xFF", r + r, ""},
      {"the replacement itself", r, r, r},
      {"empty", "", "", ""},
  };
  for (const Case& c : cases) {
    // Both functions change the string in place, so each starts from a new copy of the input.
    std::string text = c.in;
    tc::repair_UTF8(text);
    EXPECT_EQ(text, c.out) << c.name;
    text = c.in;
    tc::clean_UTF8(text);  // the same bytes dropped
    EXPECT_EQ(text, c.cleaned) << c.name;
  }
}
