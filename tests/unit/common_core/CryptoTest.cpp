// Base64, SHA-1, DES, MD5 and HMAC-MD5 against known vectors.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "TextUtility.h"
#include "crypto/CryptUtil.h"
#include "crypto/DesKeySettings.h"
#include "crypto/md5.h"

namespace {

using namespace zu::crypto;

// Compares digests and ciphertexts as uppercase hex or Base64 text, with small helpers for byte
// pointers and for the three-step MD5 sequence. Known answers are joined by checks that piecewise
// and one-shot calls agree and by checks of empty, null and malformed input. Many functions append
// to their output, so the tests use a fresh string wherever an exact result is expected. The DES
// keys are shared by the whole process: each DES test sets them before use and clears them at its
// end.
std::string Hex(const unsigned char* bytes, unsigned n) {
  return zu::text::format_utility_t<char>::bytes_to_hex_string(bytes, n);
}

// The pointer is valid as long as the string lives and is unchanged, and the length has to be
// passed beside it because zero bytes count as data.
const unsigned char* U(const std::string& s) { return reinterpret_cast<const unsigned char*>(s.data()); }

// Follows the required order of starts, update and finish. Going through a context also gives a
// digest for empty text, which md5_data does not.
std::string Md5(const std::string& s) {
  md5_context ctx;
  md5_starts(&ctx);
  md5_update(&ctx, U(s), static_cast<unsigned>(s.size()));
  unsigned char out[16];
  md5_finish(&ctx, out);
  return Hex(out, 16);
}

TEST(Base64, Rfc4648Vectors) {
  // The lengths cover each remainder modulo 3: one byte left over gives "==", two give "=", none
  // gives no padding.
  struct Row {
    const char* plain;
    const char* encoded;
  } rows[] = {{"f", "Zg=="},        {"fo", "Zm8="},        {"foo", "Zm9v"},
              {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}};
  for (const Row& r : rows) {
    // New strings for each row, because both functions append and the rows would otherwise run
    // together.
    std::string enc, dec;
    CCryptUtil::Base64Encoder(r.plain, enc);
    EXPECT_EQ(r.encoded, enc);
    CCryptUtil::Base64Decoder(r.encoded, dec);
    EXPECT_EQ(r.plain, dec);
  }
}

TEST(Base64, OneLineAppendsAndSkipsForeignCharacters) {
  std::string enc;
  CCryptUtil::Base64Encoder(std::string(100, '\0'), enc);
  // 100 bytes are 33 groups of three and one byte over, so 34 groups of four characters make 136,
  // the last two being padding.
  EXPECT_EQ(136u, enc.size());
  EXPECT_EQ(std::string::npos, enc.find('\n'));
  EXPECT_EQ("==", enc.substr(134));
  std::string dec;
  std::string broken = enc;
  // Index 10 lies inside a four-character group. Index 50 counts the two characters just inserted,
  // so it is 48 in the original text, on a group boundary.
  broken.insert(10, "\r\n");
  broken.insert(50, " \n\t");
  CCryptUtil::Base64Decoder(broken, dec);
  EXPECT_EQ(std::string(100, '\0'), dec);

  std::string none;
  CCryptUtil::Base64Encoder(std::string(), none);
  EXPECT_EQ("", none);
  // Text already in the output stays in front of the result, for encoding and decoding alike.
  std::string kept = "data:";
  CCryptUtil::Base64Encoder(U("foo"), 3, kept);
  EXPECT_EQ("data:Zm9v", kept);
  std::string decoded = "x";
  CCryptUtil::Base64Decoder(U("Zm9v"), 4, decoded);
  EXPECT_EQ("xfoo", decoded);
  // A data URL prefix: the comma and the other foreign characters are skipped.
  std::string photo;
  CCryptUtil::Base64Decoder(std::string(",Zm9v"), photo);
  EXPECT_EQ("foo", photo);
}

// Padding is neither needed nor a stop mark. "Zg" carries 12 bits, which give the byte 66 and four
// dropped bits, while "Z" has just 6 bits and gives nothing. In "Zm9v=Zm9v" decoding goes on after
// the sign and yields "foo" twice.
TEST(Base64, DecodingSkipsPaddingAndForeignCharactersAnywhere) {
  struct Row {
    const char* encoded;
    const char* plainHex;
  } rows[] = {{"Zg", "66"},
              {"Zm9", "666F"},
              {"Z", ""},
              {"Zm9v=Zm9v", "666F6F666F6F"},
              {"Zm 9v\nYg", "666F6F62"},
              {"Zm9vYg=", "666F6F62"},
              {"=Zm9v", "666F6F"},
              {"Zm9vYmFy====", "666F6F626172"}};
  for (const Row& r : rows) {
    std::string plain;
    CCryptUtil::Base64Decoder(std::string(r.encoded), plain);
    EXPECT_EQ(r.plainHex, zu::text::format_utility_t<char>::bytes_to_hex_string(plain)) << r.encoded;
  }
}

// The 56-byte text has no room for the end mark and length in its 64-byte block, so padding needs
// a second one. The million letters fill exactly 15625 blocks, so padding gets a block of its own.
TEST(Sha1, Fips180Vectors) {
  struct Row {
    std::string input;
    const char* digest;
  } rows[] = {
      {"", "DA39A3EE5E6B4B0D3255BFEF95601890AFD80709"},
      {"abc", "A9993E364706816ABA3E25717850C26C9CD0D89D"},
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983E441C3BD26EBAAE4AA1F95129E5E54670F1"},
      {std::string(1000000, 'a'), "34AA973CD4C4DAA4F61EEB2BDBAD27316534016F"},
  };
  for (const Row& r : rows) {
    std::string out;
    CCryptUtil::EncrypBySHA1(r.input, out);
    // The message shows ten characters at most, or a failure in the last row would print a
    // million.
    EXPECT_EQ(r.digest, out) << r.input.substr(0, 10);
  }
  std::string kept = "prefix:";
  std::string abc = "abc";
  // This overload takes a non-const pointer, hence the writable string. It also appends to the
  // output.
  CCryptUtil::EncrypBySHA1(reinterpret_cast<unsigned char*>(&abc[0]), 3, kept);
  EXPECT_EQ("prefix:A9993E364706816ABA3E25717850C26C9CD0D89D", kept);
}

// The 62-character row leaves no room for the padding in its first 64-byte block, and the
// 80-character row has data in two blocks.
TEST(Md5, Rfc1321Vectors) {
  struct Row {
    const char* input;
    const char* digest;
  } rows[] = {
      {"", "D41D8CD98F00B204E9800998ECF8427E"},
      {"a", "0CC175B9C0F1B6A831C399E269772661"},
      {"abc", "900150983CD24FB0D6963F7D28E17F72"},
      {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
      {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57EDF4A22BE3C955AC49DA2E2107B67A"},
  };
  for (const Row& r : rows)
    EXPECT_EQ(r.digest, Md5(r.input)) << r.input;
}

TEST(Md5, PiecesAndOneShotAgree) {
  std::string data;
  // Multiplying by 7 gives a pattern that repeats after 256 bytes, so neighbouring blocks differ
  // and a lost or swapped piece changes the digest.
  for (int i = 0; i < 1000; ++i)
    data += static_cast<char>(i * 7);
  unsigned char whole[16];
  md5_data(U(data), static_cast<unsigned>(data.size()), whole);
  // 63, 64 and 65 lie around MD5's 64-byte block, 1 and 3 fill it in small steps, and 200 spans
  // several blocks in one call.
  for (unsigned piece : {1u, 3u, 63u, 64u, 65u, 200u}) {
    md5_context ctx;
    md5_starts(&ctx);
    for (size_t p = 0; p < data.size(); p += piece) {
      // The last piece may be shorter: with 64, fifteen full pieces leave 40 bytes.
      md5_update(&ctx, U(data) + p, static_cast<unsigned>(std::min<size_t>(piece, data.size() - p)));
    }
    // A null pointer must add nothing, even with a length of 5, or the digest would no longer
    // match.
    md5_update(&ctx, nullptr, 5);
    unsigned char out[16];
    md5_finish(&ctx, out);
    EXPECT_EQ(Hex(whole, 16), Hex(out, 16)) << piece;
  }
  unsigned char hashed[16];
  md5::hash_data(U(data), static_cast<unsigned>(data.size()), hashed);
  EXPECT_EQ(Hex(whole, 16), Hex(hashed, 16));

  unsigned char untouched[16];
  // A known filling shows whether anything was written. With null or empty data md5_data leaves
  // the output alone, so a caller must not take the buffer for a digest.
  std::fill(untouched, untouched + 16, 0x5A);
  md5_data(nullptr, 4, untouched);
  md5_data(U(data), 0, untouched);
  for (unsigned char b : untouched)
    EXPECT_EQ(0x5A, b);
}

TEST(Md5, File) {
  unsigned char out[16] = {0};
  // The result tells the failures apart: 3 for an empty or null path, 1 for a file that cannot be
  // opened, 2 for a failed read, and 0 for success.
  EXPECT_EQ(3, md5_file("", out));
  EXPECT_EQ(3, md5_file(nullptr, out));
  EXPECT_EQ(1, md5_file("/nonexistent/core-md5", out));
  char dir[] = "/tmp/core_md5_XXXXXX";
  ASSERT_NE(nullptr, mkdtemp(dir));
  const std::string path = std::string(dir) + "/f";
  std::string content(5000, 'q');
  std::ofstream(path, std::ios::binary) << content;
  EXPECT_EQ(0, md5_file(path.c_str(), out));
  EXPECT_EQ(Md5(content), Hex(out, 16));
  // On Linux a folder can be opened for reading and fails at the first read, so the result is 2
  // and not 1.
  EXPECT_EQ(2, md5_file(dir, out));  // reading a folder fails
  std::remove(path.c_str());
  rmdir(dir);
}

// The 80-byte key is longer than MD5's 64-byte block and is therefore hashed first. The other keys
// are used as they are, filled up with zeros.
TEST(HmacMd5, Rfc2202Vectors) {
  struct Row {
    std::string key, data;
    const char* mac;
  } rows[] = {
      {std::string(16, '\x0b'), "Hi There", "9294727A3638BB1C13F48EF8158BFC9D"},
      {"Jefe", "what do ya want for nothing?", "750C783E6AB0B503EAA86E310A5DB738"},
      {std::string(16, '\xaa'), std::string(50, '\xdd'), "56BE34521D144C88DBB8C733F0E8B3F6"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "6B1AB7FE4BD7BF8F0B62E6CE61B9D0CD"},
  };
  for (const Row& r : rows) {
    unsigned char out[16];
    md5_hmac_data(U(r.key), static_cast<unsigned>(r.key.size()), U(r.data), static_cast<unsigned>(r.data.size()), out);
    EXPECT_EQ(r.mac, Hex(out, 16)) << r.data;
    md5_context ctx;
    md5_hmac_starts(&ctx, U(r.key), static_cast<unsigned>(r.key.size()));
    // One byte per call must give the same code as the one-shot function.
    for (char c : r.data)
      md5_hmac_update(&ctx, reinterpret_cast<const unsigned char*>(&c), 1);
    md5_hmac_finish(&ctx, out);
    EXPECT_EQ(r.mac, Hex(out, 16)) << r.data;
  }
}

TEST(HmacMd5, LongKeyIsItsDigestAndEmptyInputsLeaveOutput) {
  const std::string key(65, 'k');
  unsigned char keyDigest[16];
  md5_data(U(key), 65, keyDigest);
  unsigned char a[16], b[16];
  // 65 bytes is one more than the block, so the key is replaced by its 16-byte digest. Passing
  // that digest as the key has to give the same result.
  md5_hmac_data(U(key), 65, U("msg"), 3, a);
  md5_hmac_data(keyDigest, 16, U("msg"), 3, b);
  EXPECT_EQ(Hex(a, 16), Hex(b, 16));
  unsigned char untouched[16];
  std::fill(untouched, untouched + 16, 0x77);
  // A null key or empty data leaves the output unwritten, as with md5_data.
  md5_hmac_data(nullptr, 3, U("msg"), 3, untouched);
  md5_hmac_data(U("k"), 1, U("msg"), 0, untouched);
  for (unsigned char c : untouched)
    EXPECT_EQ(0x77, c);
}

// Ciphertexts as the earlier DES implementation wrote them; stored texts depend on them staying the same.
TEST(Des, KnownAnswers) {
  // Padding is added even to whole blocks: "1234567" gives 8 bytes, 16 hex digits, and "12345678"
  // gives 16 bytes, 32 digits. "12345678" and "123456789" share their first cipher block, because
  // they begin with the same eight characters.
  struct Row {
    const char* plain;
    const char* withKeyA;  // Base64
    const char* withKeyB;  // hex
  } rows[] = {
      {"", "7h5Pd157wxw=", "6EDD4D859B4420B2"},
      {"a", "O2/m5L0e6lU=", "B8DAB7A5A18FC63B"},
      {"1234567", "eauz/DwQofA=", "B8D89AA0EC883D01"},
      {"12345678", "oArTRhOAeT4BHRU56yzMzg==", "A8F8E622CB71F82248207A414D58D661"},
      {"123456789", "oArTRhOAeT55wUOTgj8NiA==", "A8F8E622CB71F82225421BAC26B9C266"},
      {"hello world, this is a longer text!", "XyqjOCYfXQ1HjBIuOiSFGrMAb+K8UeqMpiVmlQ+L4cCpoLUNFycbpw==",
       "9D2AAAB8A60784CAC125A67D0F057107209BE70F7CCEE48D6D7E1B7CC712D8BC99CF77EB22035EF5"},
  };
  // Key A takes a key and an IV, key B a single value. The expected texts hold for these settings
  // alone, so a refused key ends the test.
  ASSERT_TRUE(SetDesKeyA("Ab3$kL9q", "12345678"));
  ASSERT_TRUE(SetDesKeyB("Ab3$kL9q"));
  for (const Row& r : rows) {
    EXPECT_EQ(r.withKeyA, CCryptUtil::EncryptByDES(std::string(r.plain))) << r.plain;
    EXPECT_EQ(r.plain, CCryptUtil::DecryptByDES(std::string(r.withKeyA))) << r.plain;
    EXPECT_EQ(r.withKeyB, CCryptUtil::EncryptByDES2(r.plain)) << r.plain;
  }
  // Empty values clear the settings, so that no later test runs with these keys.
  SetDesKeyA("", "");
  SetDesKeyB("");
}

// DES with settings; the settings are process-wide, so one test owns them.
TEST(Des, SettingsAndRoundTrips) {
  ASSERT_TRUE(SetDesKeyA("", ""));
  ASSERT_TRUE(SetDesKeyB(""));
  // Without a key the result is empty. A real encryption is not, since even empty text becomes one
  // padded block.
  EXPECT_EQ("", CCryptUtil::EncryptByDES(std::string("abc")));
  EXPECT_EQ("", CCryptUtil::EncryptByDES2("abc"));
  // A key needs eight characters, so five and nine are refused. Key B also refuses the control
  // character 01, while key A accepts that byte in the call below.
  EXPECT_FALSE(SetDesKeyA("short", "12345678"));
  EXPECT_FALSE(SetDesKeyB("1234567\x01"));
  EXPECT_FALSE(SetDesKeyB("123456789"));

  // FIPS 81 CBC example: key 0123456789ABCDEF, IV 1234567890ABCDEF.
  ASSERT_TRUE(SetDesKeyA(CFormatUtil::hex_string_to_bytes("0123456789ABCDEF"),
                         CFormatUtil::hex_string_to_bytes("1234567890ABCDEF")));
  const std::string plain = "Now is the time for all ";
  std::string cipher;
  CCryptUtil::Base64Decoder(CCryptUtil::EncryptByDES(plain), cipher);
  ASSERT_EQ(32u, cipher.size());  // a whole block of padding follows
  // Just the first 24 bytes are compared, because the published example has no padding block.
  EXPECT_EQ("E5C7CDDE872BF27C43E934008C389C0F683788499A7C05F6",
            zu::text::format_utility_t<char>::bytes_to_hex_string(cipher.substr(0, 24)));
  EXPECT_EQ(plain, CCryptUtil::DecryptByDES(CCryptUtil::EncryptByDES(plain)));

  // Empty text becomes 8 bytes and so 12 Base64 characters. Eight characters become 16 bytes and
  // so 24, ending in "==".
  EXPECT_EQ(12u, CCryptUtil::EncryptByDES(std::string()).size());
  const std::string eight = CCryptUtil::EncryptByDES(std::string("12345678"));
  EXPECT_EQ(24u, eight.size());
  EXPECT_EQ("==", eight.substr(22));
  // Empty text comes back as empty, the same result as for bad ciphertext, so the two cannot be
  // told apart from the return value.
  EXPECT_EQ("", CCryptUtil::DecryptByDES(CCryptUtil::EncryptByDES(std::string())));

  // The text mixes Chinese, ASCII and a character above U+FFFF, all of which must survive the
  // round trip.
  const std::wstring wide = L"\u4E2D\u6587 text \U0001F600";
  const std::wstring wideCipher = CCryptUtil::EncryptByDES(wide);
  EXPECT_FALSE(wideCipher.empty());
  EXPECT_EQ(wide, CCryptUtil::DecryptByDES(wideCipher));

  // Bad ciphertext gives empty text instead of an exception.
  for (const char* bad : {"", "QUJD", "AAAAAAAAAAAAAAAAAAAAAA==", "!!!!"}) {
    // "QUJD" decodes to three bytes, which is no whole block. The long row decodes to 16 bytes, so
    // a correct size alone is not enough, and "!!!!" holds no Base64 character.
    EXPECT_EQ("", CCryptUtil::DecryptByDES(std::string(bad))) << bad;
  }
  EXPECT_EQ(L"", CCryptUtil::DecryptByDES(std::wstring(L"QUJD")));

  ASSERT_TRUE(SetDesKeyB("Ab3$kL9q"));
  const std::string hex = CCryptUtil::EncryptByDES2("12345678");
  EXPECT_EQ(32u, hex.size());
  for (char c : hex)
    EXPECT_TRUE(isdigit(static_cast<unsigned char>(c)) || (c >= 'A' && c <= 'F')) << hex;
  // Key B is also the IV.
  ASSERT_TRUE(SetDesKeyA("Ab3$kL9q", "Ab3$kL9q"));
  std::string same;
  CCryptUtil::Base64Decoder(CCryptUtil::EncryptByDES(std::string("12345678")), same);
  // With key A's key and IV both equal to key B, the two functions give the same bytes and differ
  // just in the text form.
  EXPECT_EQ(hex, zu::text::format_utility_t<char>::bytes_to_hex_string(same));
  SetDesKeyA("", "");
  SetDesKeyB("");
}

}  // namespace
