// The database file: plain and deflated bodies, malformed roots, saving, the identifier bytes.
#include <gtest/gtest.h>
#include <zlib.h>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ItdbHex.h"
#include "Kelvoro/HASH/NIPODZlib.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "RecordBytes.h"

namespace {

// A small body: a track set with one track, a playlist set with the master playlist, albums and artists.
std::vector<std::string> Sets() {
  // The master playlist has the id 5, which the tests expect back from GetMainPlaylist. It
  // declares one data object and no entries, since the count at 16 stays zero.
  return {
      DataSet(1, List("mhlt", {Track(584, 2011, {TextObject(1, "Song")}).Bytes()}), 96),
      DataSet(2,
              List("mhlp", {RecordBytes("mhyp", 140).I32(12, 1).I8(20, 1).I64(28, 5).Add(TextObject(1, "L")).Bytes()}),
              96),
      DataSet(4, List("mhla", {}), 96), DataSet(8, List("mhli", {}), 96)};
}

// The sets as they stand before deflating, for comparison with a saved body.
std::string Body() {
  std::string body;
  for (const std::string& set : Sets())
    body += set;
  return body;
}

class RootFile : public ::testing::Test {
 protected:
  // The reader loads from a path, so the bytes go through a file, which is overwritten on every
  // call.
  bool Read(CITunesCDB& database, const std::string& bytes) {
    CBinaryReader reader;
    reader.LoadFile(files.Put("db.bin", bytes));
    return database.Read(reader);
  }

  CIOSDevice device{nullptr};
  ItdbFiles files;
};

TEST_F(RootFile, PlainAndDeflatedBodiesReadAlike) {
  // The 244-byte header is read with both kinds of body, so the header size alone must not decide
  // whether to inflate. 50 is the smallest header accepted.
  const struct {
    int headSize;
    bool compress;
  } rows[] = {{168, false}, {169, true}, {244, true}, {244, false}, {50, false}};
  for (const auto& row : rows) {
    CITunesCDB database(&device);
    ASSERT_TRUE(Read(database, Database(row.headSize, Sets(), row.compress))) << row.headSize;
    EXPECT_TRUE(database.ReadCompleted());
    ASSERT_EQ(4u, database.m_vecChildren.size());
    EXPECT_EQ(5, database.GetMainPlaylist());
    EXPECT_EQ(1, database.m_iHeader12);
    EXPECT_EQ(0x1122334455667788u, database.m_ullHeader24);
    // The id occupies bytes 72 to 79, so the 50-byte header has none and the field stays 0.
    EXPECT_EQ(row.headSize >= 80 ? -99 : 0, database.m_llPersistentID);
    EXPECT_EQ(CITunesCDB::kCheckSumScheme, database.m_iCheckSumType);
  }
}

TEST_F(RootFile, ResaveKeepsHeaderAndSetsAndDeflatesFrom169) {
  // 168 is the last header size saved with a plain body and 169 the first saved deflated.
  for (int headSize : {168, 169, 244}) {
    const std::string stored = Database(headSize, Sets(), headSize > 168);
    CITunesCDB database(&device);
    ASSERT_TRUE(Read(database, stored));
    const std::string path = files.Path("saved.bin");
    ASSERT_TRUE(database.WriteFile(path)) << headSize;
    const std::string saved = ItdbFiles::Get(path);
    // The header is the phone's but for the total length.
    std::string header = stored.substr(0, headSize);
    // The total depends on how well the body was deflated, so it is copied from the saved file
    // before the headers are compared. It is checked against the file size separately.
    header.replace(8, 4, saved.substr(8, 4));
    EXPECT_EQ(ToHex(header), ToHex(saved.substr(0, headSize))) << headSize;
    const unsigned total = static_cast<unsigned char>(saved[8]) | static_cast<unsigned char>(saved[9]) << 8 |
                           static_cast<unsigned char>(saved[10]) << 16;
    EXPECT_EQ(saved.size(), total);
    // Deflated bodies are compared after inflating, because two zlib streams of the same bytes may
    // differ.
    if (headSize == 168)
      EXPECT_EQ(ToHex(Body()), ToHex(saved.substr(168)));
    else
      EXPECT_EQ(ToHex(Body()), ToHex(Inflated(saved.substr(headSize))));
  }
}

// A zlib stream of more zero bytes than a body may have, made piece by piece.
std::string Bomb() {
  z_stream z{};
  deflateInit(&z, 1);
  std::string out, zeros(1 << 20, '\0');
  char window[1 << 16];
  // made counts the bytes fed before this round. With a bound of 2 MiB the rounds start at 0, 1
  // and 2 MiB; the third passes the bound, is the last one and finishes the stream.
  for (size_t made = 0; made <= NIPODZlib::kMaxInflatedBody; made += zeros.size()) {
    z.next_in = reinterpret_cast<Bytef*>(&zeros[0]);
    z.avail_in = static_cast<uInt>(zeros.size());
    const bool last = made + zeros.size() > NIPODZlib::kMaxInflatedBody;
    // A full window may mean that more output is waiting, so deflate is called again until it
    // leaves room.
    do {
      z.next_out = reinterpret_cast<Bytef*>(window);
      z.avail_out = sizeof(window);
      deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      out.append(window, sizeof(window) - z.avail_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return out;
}

TEST_F(RootFile, MalformedRootsFailAndKeepNoSet) {
  const std::string good = Database(244, Sets(), true);
  std::string cut = good.substr(0, good.size() - 20);
  // The total is rewritten to the shorter length, so the stream is cut but the length field is
  // right. Two bytes are enough for this small database.
  cut[8] = static_cast<char>(cut.size() & 0xFF), cut[9] = static_cast<char>(cut.size() >> 8);
  std::string pastFile = good;
  pastFile[8] = static_cast<char>(pastFile[8] + 1);
  std::string tooManySets = good;
  // The body holds four sets, so the first four can be read before the fifth is missed.
  tooManySets[20] = 5;
  std::string wrongTag = good;
  wrongTag[0] = 'M';
  const std::string bomb = RecordBytes("mhbd", 244).I32(20, 1).Add(Bomb()).Bytes();
  const struct {
    const char* name;
    std::string bytes;
  } rows[] = {
      {"cut stream", cut},
      {"total past the file", pastFile},
      {"more sets than the body holds", tooManySets},
      {"wrong tag", wrongTag},
      {"header below 50", Database(48, Sets(), false)},
      {"header only, yet a set declared", RecordBytes("mhbd", 244).I32(20, 1).Bytes()},
      {"a stream inflating beyond the bound", bomb},
  };
  for (const auto& row : rows) {
    CITunesCDB database(&device);
    EXPECT_FALSE(Read(database, row.bytes)) << row.name;
    EXPECT_FALSE(database.ReadCompleted()) << row.name;
    // Sets read before the failure must be dropped as well, as in the row that declares five.
    EXPECT_TRUE(database.m_vecChildren.empty()) << row.name;
  }
}

// A database without sets is its header alone when stored plain, and reads back as it was saved.
TEST_F(RootFile, HeaderOnlyDatabaseWithoutSetsRoundTrips) {
  // No set is declared, so the 40 extra bytes are accepted on reading but not written back: the
  // saved file is the 96-byte header alone.
  const std::string stored = RecordBytes("mhbd", 96).Add(std::string(40, '\x7f')).Bytes();  // bytes beyond the sets
  CITunesCDB database(&device);
  ASSERT_TRUE(Read(database, stored));
  const std::string path = files.Path("saved.bin");
  ASSERT_TRUE(database.WriteFile(path));
  const std::string saved = ItdbFiles::Get(path);
  EXPECT_EQ(96u, saved.size());
  CITunesCDB again(&device);
  ASSERT_TRUE(Read(again, saved));
  EXPECT_TRUE(again.m_vecChildren.empty());
}

TEST_F(RootFile, SaveAfterAFailedReadWritesNothing) {
  CITunesCDB database(&device);
  // The first 300 bytes keep the 244-byte header with its full total, but only 56 bytes of the
  // body.
  EXPECT_FALSE(Read(database, Database(244, Sets(), true).substr(0, 300)));
  const std::string path = files.Put("kept.bin", "the old file");
  // Save must refuse before it opens the target, or the old file would be lost. The same holds
  // below for a database that was never read.
  EXPECT_FALSE(database.Save(path));
  EXPECT_EQ("the old file", ItdbFiles::Get(path));
  CITunesCDB never(&device);
  EXPECT_FALSE(never.Save(path));
  EXPECT_EQ("the old file", ItdbFiles::Get(path));
}

TEST(ItdbHex, IdentifierTexts) {
  const std::string forty = "00112233445566778899aabbccddeeff0a1b2c3d";
  // A text too long for the buffer, 42 digits for 20 bytes, gives -8 and leaves the bytes zero. A
  // character that is no hex digit gives -9 but keeps the pairs before it: the dashed text stores
  // four bytes, and abc stores ab before its odd digit fails.
  const struct {
    std::string text;
    int result;
    const char* bytes;  // the 20 bytes afterwards, as hex
  } rows[] = {
      {forty, 0, "00112233445566778899aabbccddeeff0a1b2c3d"},
      {"0x" + forty, 0, "00112233445566778899aabbccddeeff0a1b2c3d"},
      {"0X" + forty, 0, "00112233445566778899aabbccddeeff0a1b2c3d"},
      {forty + "ee", -8, "0000000000000000000000000000000000000000"},
      {"00008030-001A35E01E68802E", -9, "0000803000000000000000000000000000000000"},
      {"", -9, "0000000000000000000000000000000000000000"},
      {"abc", -9, "ab00000000000000000000000000000000000000"},
      {"ABCD", 0, "abcd000000000000000000000000000000000000"},
  };
  for (const auto& row : rows) {
    // Zeroed for each row, so bytes that the call does not write show as 00.
    unsigned char bytes[20] = {};
    EXPECT_EQ(row.result, itdb_hex_from_string(bytes, sizeof(bytes), row.text.c_str())) << row.text;
    EXPECT_EQ(row.bytes, ToHex(std::string(reinterpret_cast<char*>(bytes), sizeof(bytes)))) << row.text;
  }
  EXPECT_EQ(10, ord_from_hex_char('a'));
  EXPECT_EQ(15, ord_from_hex_char('F'));
  EXPECT_EQ(-1, ord_from_hex_char('g'));
}

}  // namespace
