// Command frames: byte layout of headers and payloads, growth and bounded reads.
#include "CommandBytesStream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks the byte layout of command frames and the limits of writing and reading them. A stream
// starts with a 10-byte header, payload is appended with << or copy_byte_to, and Encode then fills
// in the length, so it has to come last. This helper copies the written bytes out, so whole frames
// can be compared with literal tables. The remaining tests follow the counters for written, read
// and remaining bytes as the buffer fills up and grows.
std::vector<unsigned char> Bytes(const CommandBytesStream& s) {
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.get_ptr());
  return std::vector<unsigned char>(p, p + s.get_bytes_written());
}

using V = std::vector<unsigned char>;

TEST(CommandBytesStream, FrameByteTable) {
  struct Row {
    const char* name;
    void (*fill)(CommandBytesStream&);
    uint64_t following;
    V expect;
  };
  // The header is the command in 2 bytes and the length in 8, lowest byte first: 107 gives 6B 00.
  // The length counts the payload without the header, plus the bytes announced to follow: "abc"
  // takes 4 + 3 = 7, and 7 + 4096 = 4103 is 0x1007, stored as 07 10. Numbers are packed without
  // padding, so the mixed row has 1 + 2 + 8 = 11 bytes.
  const Row rows[] = {
      {"header only", [](CommandBytesStream&) {}, 0, {0x6B, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
      {"u32 one", [](CommandBytesStream& s) { s << uint32_t(1); }, 0, {0x6B, 0, 4, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0}},
      {"string abc",
       [](CommandBytesStream& s) { s << std::string("abc"); },
       0,
       {0x6B, 0, 7, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}},
      {"following bytes",
       [](CommandBytesStream& s) { s << std::string("abc"); },
       4096,
       {0x6B, 0, 0x07, 0x10, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 'a', 'b', 'c'}},
      {"mixed widths",
       [](CommandBytesStream& s) { s << uint8_t(0xAA) << uint16_t(0x0102) << uint64_t(0x0807060504030201ULL); },
       0,
       {0x6B, 0, 11, 0, 0, 0, 0, 0, 0, 0, 0xAA, 2, 1, 1, 2, 3, 4, 5, 6, 7, 8}},
      {"raw bytes",
       [](CommandBytesStream& s) { s.copy_byte_to("\x00\xFFz", 3); },
       0,
       {0x6B, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 'z'}},
  };
  for (const Row& r : rows) {
    CommandBytesStream s(107);
    r.fill(s);
    s.Encode(r.following);
    EXPECT_EQ(Bytes(s), r.expect) << r.name;
  }
}

TEST(CommandBytesStream, QrConnectHeaderAndDefaultInit) {
  CommandBytesStream s;
  EXPECT_EQ(s.get_ptr(), nullptr);
  EXPECT_EQ(s.get_bytes_written(), 0u);
  s.Init(44);
  // The second call must change nothing: the frame keeps command 44, which is 0x2C, and does not
  // get a second header.
  s.Init(45);  // the header is there already
  s.Encode(0);
  EXPECT_EQ(Bytes(s), (V{0x2C, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(CommandBytesStream, GrowthLeavesTenSpareBytes) {
  CommandBytesStream s(1);
  EXPECT_EQ(s.get_len(), 2u);  // 12-byte buffer, 10 written
  s << uint16_t(7);
  // The two bytes fit exactly, so the buffer does not grow.
  EXPECT_EQ(s.get_len(), 0u);
  s << uint32_t(7);
  // Four bytes do not fit into none, so the buffer grows to hold them and 10 more.
  EXPECT_EQ(s.get_len(), 10u);
  std::string big(1000, 'x');
  s << big;
  // The terms are the header, the two numbers, the string's 4-byte length and its text, 1020 bytes
  // in all.
  EXPECT_EQ(s.get_bytes_written(), 10u + 2 + 4 + 4 + 1000);
  s.Encode(0);
  EXPECT_EQ(Bytes(s).size(), s.get_bytes_written());
}

TEST(CommandBytesStream, ReadsStopAtTheEndWithoutChangingAnything) {
  CommandBytesStream s(1);  // two bytes are left after the header
  uint64_t v = 42;
  s >> v;
  EXPECT_EQ(v, 42u);
  EXPECT_EQ(s.get_bytes_read(), 0u);
  EXPECT_EQ(s.get_len(), 2u);
  uint16_t w = 0;
  s >> w;  // two bytes are there (unwritten spare)
  EXPECT_EQ(s.get_bytes_read(), 2u);
  char out[4] = {1, 1, 1, 1};
  // Four bytes are asked for when the two spare ones are used up. The read is all or nothing, so
  // the output keeps its old content.
  s.copy_byte_from(out, 4);
  EXPECT_EQ(out[0], 1);
  // Skipping past the end must leave the remaining count at 0 and not wrap it around.
  s.cross_length(1);
  EXPECT_EQ(s.get_len(), 0u);
}

TEST(CommandBytesStream, StringReaderKeepsValueOnShortData) {
  CommandBytesStream shortData(1);  // 2 free bytes: a 4-byte length does not fit
  std::string s = "keep";
  // The length prefix cannot be read, so neither the string nor the read counter may change.
  shortData >> s;
  EXPECT_EQ(s, "keep");
  EXPECT_EQ(shortData.get_bytes_read(), 0u);
}

TEST(CommandBytesStream, ResetCountersOnly) {
  CommandBytesStream s(3);
  s.reset_bytes_written();
  EXPECT_EQ(s.get_bytes_written(), 0u);
  // Only the counter goes back to 0; the buffer stays allocated.
  EXPECT_NE(s.get_ptr(), nullptr);
}

}  // namespace
