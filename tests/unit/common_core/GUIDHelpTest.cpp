// GUID text forms, binary GUIDs and persistent ids.
#include <gtest/gtest.h>

#include <set>

#include "GUIDHelp.h"
#include "Variant.h"

namespace {

// Checks the conversions between GUID text, 16-byte buffers held in a CVariant, and plain numbers.
// New GUIDs are random, so their tests look at form, fixed digits and duplicates, while the
// conversions are compared with exact values. Input that is short, malformed or of another kind
// gives zeros or empty text, not an error.
bool IsUpperHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); }

// Needs a variant that holds a buffer, since the pointer from GetP is used at once. Copying by
// m_nBufLen keeps zero bytes.
std::string Bytes(CVariant& v) {
  return std::string(reinterpret_cast<const char*>(v.GetP<boost::shared_array<unsigned char>>()->get()), v.m_nBufLen);
}

TEST(GUIDHelp, NewGUIDForms) {
  std::set<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    const std::string d = CGUIDHelp::CreateGUID_D();
    ASSERT_EQ(36u, d.size());
    for (size_t p = 0; p < d.size(); ++p) {
      if (p == 8 || p == 13 || p == 18 || p == 23) {
        EXPECT_EQ('-', d[p]) << d;
      } else {
        EXPECT_TRUE(IsUpperHex(d[p])) << d;
      }
    }
    // In the dashed form index 14 is the version digit, 4 for random GUIDs, and index 19 holds the
    // variant bits, which allow 8, 9, A and B.
    EXPECT_EQ('4', d[14]) << d;
    EXPECT_NE(std::string::npos, std::string("89AB").find(d[19])) << d;
    // insert reports false for a value already in the set, so a repeated GUID fails here.
    EXPECT_TRUE(seen.insert(d).second);

    const std::string n = CGUIDHelp::CreateGUID_N();
    ASSERT_EQ(32u, n.size());
    for (char c : n)
      EXPECT_TRUE(IsUpperHex(c)) << n;
    // Without the two dashes before it the version digit moves from 14 to 12. In the braced form
    // below it is at 15.
    EXPECT_EQ('4', n[12]);

    const std::string b = CGUIDHelp::CreateGUID_B();
    ASSERT_EQ(38u, b.size());
    EXPECT_EQ('{', b.front());
    EXPECT_EQ('}', b.back());
    EXPECT_EQ('-', b[9]);
    EXPECT_EQ('4', b[15]);
  }
}

TEST(GUIDHelp, TextToBinaryAndBack) {
  const std::string expected("\x00\x11\x22\x33\x44\x55\x66\x77\x88\x99\xAA\xBB\xCC\xDD\xEE\xFF", 16);
  // Lower case is accepted and text after the 36th character is ignored, so all three inputs give
  // the same bytes and the same uppercase text.
  for (const char* text : {"00112233-4455-6677-8899-AABBCCDDEEFF", "00112233-4455-6677-8899-aabbccddeeff",
                           "00112233-4455-6677-8899-AABBCCDDEEFF-and-more"}) {
    CVariant v;
    CGUIDHelp::ConvertStringToBinGUID(text, v);
    ASSERT_EQ(VariantType_Buffer, v.m_vType);
    ASSERT_EQ(16, v.m_nBufLen);
    EXPECT_EQ(expected, Bytes(v)) << text;
    EXPECT_EQ("00112233-4455-6677-8899-AABBCCDDEEFF", CGUIDHelp::ConvertBinGUIDToString(v));
  }
  CVariant empty;
  CGUIDHelp::ConvertStringToBinGUID("", empty);
  EXPECT_EQ(std::string(16, '\0'), Bytes(empty));
  CVariant bad;
  CGUIDHelp::ConvertStringToBinGUID("zz11", bad);
  // Digits that are not hex count as 0 and do not stop the conversion: "zz" gives 00, then "11"
  // gives 11, and the rest stays zero.
  EXPECT_EQ(std::string("\x00\x11", 2) + std::string(14, '\0'), Bytes(bad));
}

TEST(GUIDHelp, BinaryToTextOfOtherLengthsAndKinds) {
  CVariant four;
  const unsigned char bytes[] = {0xDE, 0xAD, 0xBE, 0xEF, 0x01, 0x02, 0x03, 0x04, 0x05,
                                 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E};
  four.SetBuffer(bytes, 4);
  // The dash follows the fourth byte even when no more bytes come, so four bytes give nine
  // characters.
  EXPECT_EQ("DEADBEEF-", CGUIDHelp::ConvertBinGUIDToString(four));
  CVariant longer;
  longer.SetBuffer(bytes, 18);
  // Bytes after the sixteenth are left out.
  EXPECT_EQ("DEADBEEF-0102-0304-0506-0708090A0B0C0D0E", CGUIDHelp::ConvertBinGUIDToString(longer));
  CVariant none;
  none.SetBuffer(bytes, 0);
  EXPECT_EQ("", CGUIDHelp::ConvertBinGUIDToString(none));
  // Values from a database column that is empty or of another kind.
  CVariant empty, text("00112233-4455-6677-8899-AABBCCDDEEFF"), number(5);
  EXPECT_EQ("", CGUIDHelp::ConvertBinGUIDToString(empty));
  EXPECT_EQ("", CGUIDHelp::ConvertBinGUIDToString(text));
  EXPECT_EQ("", CGUIDHelp::ConvertBinGUIDToString(number));
}

TEST(GUIDHelp, HexNumbers) {
  // In "1g" the g counts as a zero digit, giving 0x10, which is 16. With more than sixteen digits
  // the leading ones are shifted out, so the 18-digit row loses its "12". Sixteen F digits set all
  // 64 bits, which read as signed is -1.
  struct Row {
    const char* text;
    long long number;
  } rows[] = {
      {"ff", 255},
      {"FF", 255},
      {"1g", 16},
      {"123456789ABCDEF0FF", 0x3456789ABCDEF0FFLL},
      {"", 0},
      {"FFFFFFFFFFFFFFFF", -1},
      {"8000000000000000", static_cast<long long>(0x8000000000000000ULL)},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.number, CGUIDHelp::ConvertHexStringToNumber(r.text)) << r.text;
  // Always sixteen digits, filled with zeros in front. Negative numbers show their two's
  // complement bits.
  EXPECT_EQ("0000000000000001", CGUIDHelp::ConvertNumberToHexString(1));
  EXPECT_EQ("FFFFFFFFFFFFFFFF", CGUIDHelp::ConvertNumberToHexString(-1));
  EXPECT_EQ("0123456789ABCDEF", CGUIDHelp::ConvertNumberToHexString(0x0123456789ABCDEFLL));
}

TEST(GUIDHelp, GUIDByID) {
  // The id fills the last four bytes, highest byte first. The row for -1 shows that the sign is
  // not carried into the bytes before them.
  struct Row {
    int id;
    const char* text;
  } rows[] = {
      {0x1234, "00000000-0000-0000-0000-000000001234"},
      {0, "00000000-0000-0000-0000-000000000000"},
      {-1, "00000000-0000-0000-0000-0000FFFFFFFF"},
      {0x7FFFFFFF, "00000000-0000-0000-0000-00007FFFFFFF"},
  };
  for (const Row& r : rows) {
    CVariant v;
    CGUIDHelp::CreateGUIDByID(r.id, v);
    ASSERT_EQ(16, v.m_nBufLen);
    EXPECT_EQ(r.text, CGUIDHelp::ConvertBinGUIDToString(v)) << r.id;
  }
}

TEST(GUIDHelp, PersistentIds) {
  // Both signs must turn up in 64 ids, so callers cannot count on positive values. If the signs
  // are evenly random, a false failure has a chance of 1 in 2^63.
  bool negative = false, positive = false;
  for (int i = 0; i < 64; ++i) {
    const long long id = CGUIDHelp::CreatePID();
    // Bits 12 to 15 are the 13th of sixteen hex digits, the place where CreateGUID_N has its 4.
    EXPECT_EQ(4, (id >> 12) & 0xF);
    (id < 0 ? negative : positive) = true;
  }
  EXPECT_TRUE(negative && positive);
  const unsigned char bytes[] = {0x0A, 0xFF};
  EXPECT_EQ("0AFF", CGUIDHelp::bytes_to_hex_string(bytes, 2));
  EXPECT_EQ("", CGUIDHelp::bytes_to_hex_string(bytes, 0));
  EXPECT_EQ("", CGUIDHelp::bytes_to_hex_string(nullptr, 2));
}

}  // namespace
