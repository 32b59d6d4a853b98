// Element framework: header tails kept and made, section sizes with deleted children, raw bodies.
#include <gtest/gtest.h>

#include "ItdbFixture.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ArtworkDefault.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/MHODDatabase.h"

namespace {

// A record whose class reads 16 header bytes: tag, header size and two words.
class CSixteenByteRecord : public CBaseDatabaseElement {
 public:
  // The head size is what Write puts out for a new record; tests that read pass 0, so a different
  // value afterwards can only come from the file. The required size is the 16 bytes that Read and
  // Write handle by name, and what lies beyond it counts as the unused tail.
  explicit CSixteenByteRecord(int headSize) : CBaseDatabaseElement(nullptr) {
    m_strIdentify = "mhzz";
    m_iHeadSize = headSize;
    m_iRequiredHeaderSize = 16;
  }
  // ReadHead takes the tag and the header size, eight bytes, and the two words bring the reader to
  // offset 16. ReadToHeaderEnd has to come last, since it takes the rest of the header from where
  // the reader stands.
  bool Read(CBinaryReader& reader) override {
    if (!ReadHead(reader, "mhzz"))
      return false;
    m_iWord8 = reader.ReadInt32();
    m_iWord12 = reader.ReadInt32();
    return ReadToHeaderEnd(reader);
  }
  // Must put out the fields in the order Read takes them, with the tail last. The header size is
  // written as stored, so it and the tail's length have to agree.
  void Write(CBinaryWriter& writer) override {
    WriteTag(writer);
    writer.WriteInt32(m_iHeadSize);
    writer.WriteInt32(m_iWord8);
    writer.WriteInt32(m_iWord12);
    WriteUnusedHead(writer);
  }
  int m_iWord8 = 0;
  int m_iWord12 = 0;
};

// Header size 0x64 = 100. The tail runs from 0x30 to 0x83 without repeating a byte, 84 in all,
// which with the 16 bytes before it makes the 100.
const char kHundredByteHeader[] =
    "6d687a7a 64000000 01000000 02000000"
    "30 31 32 33 34 35 36 37 38 39 3a 3b 3c 3d 3e 3f 40 41 42 43 44 45 46 47 48 49 4a 4b 4c 4d 4e 4f 50 51"
    "52 53 54 55 56 57 58 59 5a 5b 5c 5d 5e 5f 60 61 62 63 64 65 66 67 68 69 6a 6b 6c 6d 6e 6f 70 71 72 73"
    "74 75 76 77 78 79 7a 7b 7c 7d 7e 7f 80 81 82 83";

TEST(Element, ReadHeaderKeepsItsTailByteForByte) {
  ItdbFiles files;
  CSixteenByteRecord record(0);
  ASSERT_TRUE(files.ReadFrom(Hex(kHundredByteHeader), record));
  EXPECT_EQ(100, record.m_iHeadSize);
  // 100 from the file less the 16 bytes the class reads itself.
  EXPECT_EQ(84, record.m_iUnusedHeadSize);
  EXPECT_EQ(2, record.m_iWord12);
  EXPECT_EQ(ToHex(Hex(kHundredByteHeader)), ToHex(files.Written(record)));
}

TEST(Element, NewHeaderGetsZeroTail) {
  ItdbFiles files;
  // Nothing is read into this record, so the 84 tail bytes have to be made up from the head size
  // alone.
  CSixteenByteRecord record(100);
  record.m_iWord8 = 1;
  record.m_iWord12 = 2;
  EXPECT_EQ(ToHex(Hex("6d687a7a 64000000 01000000 02000000") + std::string(84, '\0')), ToHex(files.Written(record)));
  // InitUnusedData clears a tail that was read.
  CSixteenByteRecord read(0);
  ASSERT_TRUE(files.ReadFrom(Hex(kHundredByteHeader), read));
  read.InitUnusedData();
  EXPECT_EQ(ToHex(Hex("6d687a7a 64000000 01000000 02000000") + std::string(84, '\0')), ToHex(files.Written(read)));
}

TEST(Element, HeaderShorterThanTheClassReadsOrWrongTagFails) {
  ItdbFiles files;
  // The first header claims 0x0c = 12, less than the required 16; the second has a fitting size
  // but the tag "mhzy". Both files hold a full 16 bytes, so neither fails for want of data.
  for (const char* hex : {"6d687a7a 0c000000 01000000 02000000", "6d687a79 10000000 01000000 02000000"}) {
    CSixteenByteRecord record(0);
    EXPECT_FALSE(files.ReadFrom(Hex(hex), record)) << hex;
  }
}

TEST(Element, SectionSizeLeavesOutDeletedChildrenAndCountsRecordlessOnes) {
  CSixteenByteRecord parent(100);
  parent.m_vecChildren.push_back(CMHODHelp::CreateMHODString(nullptr, Tavro_MhodType_Title, "abc"));  // 46, no record
  // Twenty bytes that must not be counted: with them the sum would be 196 instead of 176.
  boost::shared_ptr<CSixteenByteRecord> deleted(new CSixteenByteRecord(20));
  // The operation mark sits in the attached item, not in the element, so an element without an
  // item has no mark and counts as present.
  deleted->m_pItem.reset(new Tavro_BaseItem);
  deleted->m_pItem->Operator = Tavro_OperationType_Delete;
  parent.m_vecChildren.push_back(deleted);
  boost::shared_ptr<CSixteenByteRecord> modified(new CSixteenByteRecord(30));
  modified->m_pItem.reset(new Tavro_BaseItem);
  modified->m_pItem->Operator = Tavro_OperationType_Modify;
  parent.m_vecChildren.push_back(modified);
  EXPECT_EQ(100 + 46 + 30, parent.GetSectionSize());
}

TEST(Element, RawBodyKeepsItsBytesAndRefusesClaimsBeyondTheFile) {
  ItdbFiles files;
  CArtworkDefault body(nullptr);
  // A raw body has no header stating its length, so the count must be set before Read.
  body.SetReadCount(5);
  ASSERT_TRUE(files.ReadFrom(Hex("0102030405"), body));
  EXPECT_EQ(5, body.GetSectionSize());
  EXPECT_EQ("0102030405", ToHex(files.Written(body)));
  // One byte more than the file holds, a negative count, and the largest int, which must be
  // refused without first allocating that much.
  for (int count : {6, -1, 0x7fffffff}) {
    CArtworkDefault claim(nullptr);
    claim.SetReadCount(count);
    EXPECT_FALSE(files.ReadFrom(Hex("0102030405"), claim)) << count;
  }
}

}  // namespace
