// Data sets: bodies by type, raw sets kept exactly, a row of sets failing as a whole.
#include <gtest/gtest.h>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ArtworkDefault.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "RecordBytes.h"

namespace {

// GoogleTest builds the fixture anew for each test, so ids counted on the device and files written
// by one test do not reach another.
class DataSets : public ::testing::Test {
 protected:
  CIOSDevice device{nullptr};
  ItdbFiles files;
};

TEST_F(DataSets, UninterpretedTypeKeepsItsTailAndBody) {
  std::string body;
  for (int i = 0; i < 20; ++i)
    body += static_cast<char>(0xA0 + i);
  RecordBytes set("mhsd", 96);
  // The word at offset 12 is the set's type; 5 is one whose body is kept as raw bytes.
  set.I32(12, 5);
  // Each tail byte holds its own offset, so a lost or shifted byte shows up in the hex comparison.
  for (int at = 16; at < 96; ++at)
    set.I8(at, at);
  const std::string bytes = set.Add(body).Bytes();
  ASSERT_EQ(116u, bytes.size());
  CITunesMHSD read(&device);
  ASSERT_TRUE(files.ReadFrom(bytes, read));
  EXPECT_EQ(5, read.GetChildType());
  EXPECT_EQ(116, read.GetSectionSize());
  EXPECT_NE(nullptr, dynamic_cast<CArtworkDefault*>(read.m_vecChildren.at(0).get()));
  EXPECT_EQ(ToHex(bytes), ToHex(files.Written(read)));
}

TEST_F(DataSets, RowOfSetsReadsAndWritesBack) {
  // Mixes a filled track list, empty lists and the uninterpreted type 9 in one row, so a set that
  // reads too far or stops short spoils the sets behind it.
  const std::string row = DataSet(1, List("mhlt", {Track(584, 2011, {TextObject(1, "T")}).Bytes()}), 96) +
                          DataSet(2, List("mhlp", {}), 96) + DataSet(9, "raw!") + DataSet(8, List("mhli", {}));
  std::vector<ElementPtr> sets;
  ASSERT_TRUE(ReadSets(files.Put("row.bin", row), &device, sets));
  ASSERT_EQ(4u, sets.size());
  EXPECT_EQ(ToHex(row), ToHex(WriteAll(files.Path("out.bin"), sets)));
}

TEST_F(DataSets, MalformedRowsFail) {
  // A good set goes first in two of the rows: the call has to fail even though one set was already
  // read.
  const std::string first = DataSet(2, List("mhlp", {}));
  std::string wrongTag = DataSet(4, List("mhla", {}));
  // Turns the tag "mhsd" into "mhsx" and leaves the sizes alone, so the tag is the sole reason to
  // refuse it.
  wrongTag[3] = 'x';
  std::string totalBelowHeader = DataSet(4, List("mhla", {}));
  // Offset 8 is the low byte of the little-endian total, which drops below the size of the set's
  // own header.
  totalBelowHeader[8] = 8;
  const struct {
    const char* name;
    std::string row;
  } rows[] = {
      {"second set with a wrong tag", first + wrongTag},
      {"total below the header", first + totalBelowHeader},
      {"set header below 16", RecordBytes("mhsd", 12).Bytes()},
      {"total past the file", first.substr(0, first.size() - 1)},
      {"list running past its set", DataSet(1, List("mhlt", {})).substr(0, 20) + std::string(8, '\0')},
      {"album count above its records", DataSet(4, RecordBytes("mhla", 12).I32(8, 1).Bytes(false))},
  };
  for (const auto& row : rows) {
    std::vector<ElementPtr> sets;
    EXPECT_FALSE(ReadSets(files.Put("row.bin", row.row), &device, sets)) << row.name;
  }
}

}  // namespace
