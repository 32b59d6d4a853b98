// Data objects: hand-made byte fixtures read and written back byte for byte, new objects, malformed ones.
#include <gtest/gtest.h>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"

#ifdef __SANITIZE_ADDRESS__
// A read that allocates what a file merely claims fails the test run.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=64"; }
#endif

namespace {

// Little-endian words: the tag "mhod", header size 0x18 = 24, total 0x2e = 46, type 1 and two zero
// words. A 16-byte value head follows, whose second word is the text length in bytes, 6, then
// "abc" as UTF-16LE. The sum 24 + 16 + 6 gives the 46. Several tests compare against these bytes,
// so a change here moves their expected sizes too.
const char kAbc[] =
    "6d686f64 18000000 2e000000 01000000 00000000 00000000"
    "01000000 06000000 00000000 00000000 6100 6200 6300";

// Reads the first data object of the bytes through the factory; null when it is refused.
CBaseDatabaseElement::Ptr ReadObject(const ItdbFiles& files, const std::string& bytes) {
  CBinaryReader reader;
  reader.LoadFile(files.Put("object.bin", bytes));
  // The last argument is the offset at which the enclosing data ends; here it is the whole file,
  // so only the object's own sizes and the file can limit the read.
  CBaseDatabaseElement::Ptr object = CMHODHelp::ParseItunesCDBMHOD(nullptr, reader, bytes.size());
  // A null from the factory and a failed Read both become null, so callers learn that the bytes
  // were refused but not at which of the two stages.
  if (!object || !object->Read(reader))
    return CBaseDatabaseElement::Ptr();
  return object;
}

// The kind column selects the class the factory has to produce and how the text column is
// understood; for "raw" rows the text is not looked at.
struct RoundTrip {
  const char* name;
  const char* hex;
  const char* kind;  // "string", "order" or "raw"
  int type;
  const char* text;  // string objects: the text read; order objects: the position as text
};

class DataObjectRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(DataObjectRoundTrip, ReadsAndWritesBackTheSameBytes) {
  ItdbFiles files;
  const RoundTrip& row = GetParam();
  const std::string bytes = Hex(row.hex);
  CBaseDatabaseElement::Ptr object = ReadObject(files, bytes);
  ASSERT_TRUE(object);
  // The reference form of dynamic_cast throws on a mismatch, so an object of a foreign class fails
  // the test here instead of being read through a null pointer.
  auto& base = dynamic_cast<CMHODBaseDatabase&>(*object);
  EXPECT_EQ(row.type, base.m_iMhodType);
  // The size must come out right for an object that was read, including tails the class does not
  // interpret: 48 for the row with the deadbeef tail, which is 24 + 16 + 4 + 4.
  EXPECT_EQ(static_cast<int>(bytes.size()), object->GetSectionSize());
  const std::string kind = row.kind;
  if (kind == "string") {
    auto* text = dynamic_cast<CMHODString*>(object.get());
    ASSERT_NE(nullptr, text);
    EXPECT_EQ(row.text, text->GetText());
  } else if (kind == "order") {
    auto* order = dynamic_cast<CMHODOrder*>(object.get());
    ASSERT_NE(nullptr, order);
    // The position is turned into text so that one column of the table can serve both kinds.
    EXPECT_EQ(row.text, std::to_string(order->m_iOrder));
  } else {
    EXPECT_NE(nullptr, dynamic_cast<CMHOD_Default*>(object.get()));
  }
  EXPECT_EQ(ToHex(bytes), ToHex(files.Written(*object)));
}

// The rows put bytes where a rewrite from parsed values would lose them. A header of 0x1c = 28
// carries four extra bytes. A text length of 5 holds two whole units and the lone byte 63, which
// is missing from the text "ab" but must be written again. The unit D800 has no partner and reads
// as U+FFFD, yet the file keeps 00d8. Type fbffffff is -5, so types are signed, and types 100 and
// 102 both read as position objects.
const RoundTrip kRoundTrips[] = {
    {"abc", kAbc, "string", 1, "abc"},
    {"text_with_tail_and_carried_words",
     "6d686f64 18000000 30000000 04000000 07000000 09000000"
     "01000000 04000000 05000000 06000000 5a00 6f00 deadbeef",
     "string", 4, "Zo"},
    {"text_with_header_tail",
     "6d686f64 1c000000 2e000000 01000000 00000000 00000000 11223344"
     "02000000 02000000 00000000 00000000 7800",
     "string", 1, "x"},
    {"odd_length_text",
     "6d686f64 18000000 2d000000 01000000 00000000 00000000"
     "01000000 05000000 00000000 00000000 6100 6200 63",
     "string", 1, "ab"},
    {"unpaired_surrogate",
     "6d686f64 18000000 2c000000 01000000 00000000 00000000"
     "01000000 04000000 00000000 00000000 6100 00d8",
     "string", 1, "a\xEF\xBF\xBD"},
    {"beyond_the_bmp",
     "6d686f64 18000000 2c000000 03000000 00000000 00000000"
     "01000000 04000000 00000000 00000000 3dd8 00de",
     "string", 3, "\xF0\x9F\x98\x80"},
    {"empty_text",
     "6d686f64 18000000 28000000 c8000000 00000000 00000000"
     "01000000 00000000 00000000 00000000",
     "string", 200, ""},
    {"raw_type_52", "6d686f64 18000000 1e000000 34000000 00000000 00000000 010203040506", "raw", 52, ""},
    {"raw_negative_type", "6d686f64 18000000 1a000000 fbffffff 01000000 02000000 aabb", "raw", -5, ""},
    {"position_type_102_with_tail", "6d686f64 18000000 24000000 66000000 00000000 00000000 07000000 0102030405060708",
     "order", 102, "7"},
    {"position_without_tail", "6d686f64 18000000 1c000000 64000000 00000000 00000000 09000000", "order", 100, "9"},
};

// The row name becomes part of the test name, where GoogleTest accepts only letters, digits and
// underscores and wants no duplicates; a name with spaces would not do here.
INSTANTIATE_TEST_SUITE_P(Fixtures, DataObjectRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(DataObject, CreatedTitleWritesTheAbcBytes) {
  ItdbFiles files;
  // The object is built without reading a file, so the header size, value head and zero words
  // compared below come from the class's own defaults.
  boost::shared_ptr<CMHODString> title = CMHODHelp::CreateMHODString(nullptr, Tavro_MhodType_Title, "abc");
  EXPECT_EQ(46, title->GetSectionSize());
  EXPECT_EQ(ToHex(Hex(kAbc)), ToHex(files.Written(*title)));
}

TEST(DataObject, CreatedTextLengthCountsUtf16Units) {
  // The length column is in bytes, two for each UTF-16 unit: the accented letter gives 2, the
  // surrogate pair 4, and "a" with its replacement character 4 as well.
  struct {
    const char* text;
    int length;
    const char* kept;
  } rows[] = {
      {"\xC3\xA9", 2, "\xC3\xA9"},                  // one accented letter: one unit
      {"\xF0\x9F\x98\x80", 4, "\xF0\x9F\x98\x80"},  // beyond the BMP: a surrogate pair
      {"", 0, ""},
      {"a\xFF", 4, "a\xEF\xBF\xBD"},  // malformed UTF-8 is written as U+FFFD
  };
  for (const auto& row : rows) {
    boost::shared_ptr<CMHODString> text = CMHODHelp::CreateMHODString(nullptr, Tavro_MhodType_Artist, row.text);
    EXPECT_EQ(row.length, static_cast<int>(text->GetUnits().size())) << row.text;
    // Header 24 plus value head 16 plus the text, so the empty text still makes an object of 40
    // bytes.
    EXPECT_EQ(24 + 16 + row.length, text->GetSectionSize()) << row.text;
    EXPECT_EQ(row.kept, text->GetText());
  }
}

TEST(DataObject, EmbeddedNulCutsTheText) {
  ItdbFiles files;
  // The explicit length 5 is needed: built from the bare literal, the string would already end at
  // the zero and the cut under test would not be reached.
  boost::shared_ptr<CMHODString> text =
      CMHODHelp::CreateMHODString(nullptr, Tavro_MhodType_Album, std::string("ab\0cd", 5));
  EXPECT_EQ("ab", text->GetText());
  // Reading the written bytes back shows that the cut was made in the stored data as well, not
  // just in what GetText returns.
  CBaseDatabaseElement::Ptr back = ReadObject(files, files.Written(*text));
  ASSERT_TRUE(back);
  EXPECT_EQ("ab", dynamic_cast<CMHODString&>(*back).GetText());
  EXPECT_EQ(3, dynamic_cast<CMHODString&>(*back).m_iMhodType);
}

TEST(DataObject, SettingTheTextReplacesTheStoredBytes) {
  ItdbFiles files;
  // The starting object is 45 bytes long, with text length 5 and a lone last byte, so its stored
  // bytes differ from anything SetText would produce.
  CBaseDatabaseElement::Ptr object =
      ReadObject(files, Hex("6d686f64 18000000 2d000000 01000000 00000000 00000000 01000000 05000000 00000000 00000000 "
                            "6100 6200 63"));
  ASSERT_TRUE(object);
  auto& text = dynamic_cast<CMHODString&>(*object);
  // The length has to go from 5 to 6 and the total from 45 to 46; a leftover odd byte or an old
  // size would break the comparison with kAbc.
  text.SetText("abc");
  EXPECT_EQ(ToHex(Hex(kAbc)), ToHex(files.Written(text)));
}

TEST(DataObject, NewPositionIs44BytesEndingInSixteenZeros) {
  ItdbFiles files;
  CMHODOrder order(nullptr);
  // 501 is 0x1f5, written low byte first as f5010000. The total is 24 + 4 + 16 = 44, or 0x2c.
  order.m_iOrder = 501;
  EXPECT_EQ(44, order.GetSectionSize());
  EXPECT_EQ(ToHex(Hex("6d686f64 18000000 2c000000 64000000 00000000 00000000 f5010000"
                      "00000000 00000000 00000000 00000000")),
            ToHex(files.Written(order)));
}

// Holds finished bytes rather than hex text because some rows are filled up to a fixed size by
// Padded. The names are used just in failure messages, so spaces are fine.
struct Malformed {
  const char* name;
  std::string bytes;
};

// Fills with zeros up to the size, so the file really has that many bytes while its fields claim
// far more. A size below the hex text's own length would cut it instead.
std::string Padded(const std::string& hex, size_t size) {
  std::string bytes = Hex(hex);
  bytes.resize(size, '\0');
  return bytes;
}

TEST(DataObject, MalformedObjectsFailCleanly) {
  // Each row breaks one size rule. Text length 8 needs 24 + 16 + 8 = 48 bytes in an object of 46;
  // a position with total 0x1a = 26 has no room for its four-byte value after a header of 24. The
  // text claim 0x7ffffff0 matters for the arithmetic too: adding the 40 bytes before the text
  // overflows a signed 32-bit sum, so a check written as a plain addition could let it through.
  const Malformed rows[] = {
      {"wrong tag", Hex("6d686f65 18000000 2e000000 01000000 00000000 00000000"
                        "01000000 06000000 00000000 00000000 6100 6200 6300")},
      {"header below 24", Hex("6d686f64 14000000 2e000000 01000000 00000000 00000000"
                              "01000000 06000000 00000000 00000000 6100 6200 6300")},
      {"negative text length", Hex("6d686f64 18000000 2e000000 01000000 00000000 00000000"
                                   "01000000 ffffffff 00000000 00000000 6100 6200 6300")},
      {"text length beyond the object", Hex("6d686f64 18000000 2e000000 01000000 00000000 00000000"
                                            "01000000 08000000 00000000 00000000 6100 6200 6300")},
      {"text object shorter than its value head", Hex("6d686f64 18000000 1e000000 01000000 00000000 00000000"
                                                      "01000000 00000000")},
      {"total beyond the file", Hex("6d686f64 18000000 30000000 01000000 00000000 00000000"
                                    "01000000 06000000 00000000 00000000 6100 6200 6300")},
      {"position total below header + 4", Hex("6d686f64 18000000 1a000000 64000000 00000000 00000000 0700")},
      {"raw total below header", Hex("6d686f64 18000000 14000000 34000000 00000000 00000000")},
      {"header beyond the file", Hex("6d686f64 00010000 2e000000 34000000 00000000 00000000")},
      {"cut after ten bytes", Hex("6d686f64 18000000 2e00")},
      {"2 GiB total in a 100-byte file", Padded("6d686f64 18000000 ffffff7f 34000000 00000000 00000000", 100)},
      {"2 GiB text in a 100-byte file",
       Padded("6d686f64 18000000 64000000 01000000 00000000 00000000 01000000 f0ffff7f", 100)},
      {"2 GiB header in a 100-byte file", Padded("6d686f64 ffffff7f 64000000 34000000", 100)},
  };
  ItdbFiles files;
  // The loop uses EXPECT, so one accepted row does not hide the results of the rows after it.
  for (const Malformed& row : rows)
    EXPECT_FALSE(ReadObject(files, row.bytes)) << row.name;
}

TEST(DataObject, ReadStopsAtTheEnclosingRecordsEnd) {
  ItdbFiles files;
  CBinaryReader reader;
  reader.LoadFile(files.Put("object.bin", Hex(kAbc)));
  // The file holds all 46 bytes and the object is well formed; only the limit of 45 can make it
  // fail. The factory still returns an object, so the limit takes effect in Read.
  CBaseDatabaseElement::Ptr object = CMHODHelp::ParseItunesCDBMHOD(nullptr, reader, 45);
  ASSERT_TRUE(object);
  EXPECT_FALSE(object->Read(reader));
}

}  // namespace
