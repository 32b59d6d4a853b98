// Binary file stream: modes, little-endian values and reads at the end of the file.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "BinaryFileStream.h"

namespace {

// Runs CXFile against a real file and compares its results with bytes that are written and read
// without it. Each test gets its own temporary folder and one path in it, which the fixture
// removes afterwards. CXFile objects sit in blocks where the file is reopened or read raw, so that
// the destructor closes the file first. The tests also fix the values returned by short reads, by
// a closed object and by a second open.
class BinaryFileStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X characters, so the template has to be a writable
    // array.
    char dir[] = "/tmp/core_xfile_XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(dir));
    m_dir = dir;
    m_path = m_dir + "/f.bin";
  }
  void TearDown() override {
    // rmdir succeeds on an empty folder, so the file goes first. If a test made no file, remove
    // fails and the result is ignored.
    std::remove(m_path.c_str());
    rmdir(m_dir.c_str());
  }
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before CXFile opens it.
  void WriteBytes(const std::string& bytes) { std::ofstream(m_path, std::ios::binary) << bytes; }
  std::string ReadBytes() {
    std::ifstream in(m_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::string m_dir, m_path;
};

TEST_F(BinaryFileStreamTest, MissingFileByMode) {
  struct Row {
    CXFile::Mode mode;
    int result;
  } rows[] = {{CXFile::Mode_ReadOnly, 100},
              {CXFile::Mode_ReadWrite, 100},
              {CXFile::Mode_OpenOrCreate, 0},
              {CXFile::Mode_Create, 0}};
  for (const Row& r : rows) {
    // The creating modes leave a file behind, and with it a later row would no longer test a
    // missing file.
    std::remove(m_path.c_str());
    CXFile f;
    EXPECT_EQ(r.result, f.LoadFile(m_path, r.mode)) << r.mode;
    EXPECT_EQ(r.result == 0, f.IsOpen());
    if (r.result == 0) {
      EXPECT_EQ(0, f.GetFileSize());
    }
  }
}

TEST_F(BinaryFileStreamTest, OpenOrCreateKeepsCreateTruncates) {
  WriteBytes("abc");
  {
    CXFile f;
    ASSERT_EQ(0, f.LoadFile(m_path, CXFile::Mode_OpenOrCreate));
    // Three bytes and position 0 show that an existing file is kept and opened at its start, so
    // the next byte read is 'a'.
    EXPECT_EQ(3, f.GetFileSize());
    EXPECT_EQ(0, f.GetFilePosition());
    EXPECT_EQ('a', f.ReadByte());
  }
  {
    CXFile f;
    ASSERT_EQ(0, f.LoadFile(m_path, CXFile::Mode_Create));
    EXPECT_EQ(0, f.GetFileSize());
  }
}

TEST_F(BinaryFileStreamTest, LittleEndianValues) {
  {
    CXFile f;
    ASSERT_EQ(0, f.LoadFile(m_path, CXFile::Mode_Create));
    // Each writer returns the number of bytes it wrote, so the results are the widths of the
    // values.
    EXPECT_EQ(4, f.WriteUInt32(0x01020304u));
    EXPECT_EQ(2, f.WriteInt16(-2));
    EXPECT_EQ(8, f.WriteInt64(-3));
    EXPECT_EQ(8, f.WriteUInt64(0x1122334455667788ULL));
    EXPECT_EQ(1, f.WriteByte(0xAB));
    EXPECT_EQ(2, f.WriteUInt16(0xBEEF));
    EXPECT_EQ(4, f.WriteInt32(-1));
    // The explicit length keeps the zero inside the string. Built from the literal alone, it would
    // end after 'x'.
    EXPECT_EQ(3, f.WriteString(std::string("x\0y", 3)));
  }
  // 0x01020304 is stored lowest byte first, as 04 03 02 01. The raw read comes after the block,
  // when the writing object is gone.
  EXPECT_EQ(std::string("\x04\x03\x02\x01", 4), ReadBytes().substr(0, 4));
  CXFile f;
  ASSERT_EQ(0, f.LoadFile(m_path, CXFile::Mode_ReadOnly));
  // The reads must follow the order and widths of the writes, but the signedness may differ: the
  // -1 written as Int32 comes back as 0xFFFFFFFF from ReadUInt32.
  EXPECT_EQ(0x01020304, f.ReadInt32());
  EXPECT_EQ(-2, f.ReadInt16());
  EXPECT_EQ(-3, f.ReadInt64());
  EXPECT_EQ(0x1122334455667788ULL, f.ReadUInt64());
  EXPECT_EQ(0xAB, f.ReadByte());
  EXPECT_EQ(0xBEEF, f.ReadUInt16());
  EXPECT_EQ(0xFFFFFFFFu, f.ReadUInt32());
  EXPECT_EQ(std::string("x\0y", 3), f.ReadStringBySize(3));
  ASSERT_EQ(0, f.SetFilePositon(0));
  // The same four bytes that ReadInt32 turned into 0x01020304 give the reversed value here.
  EXPECT_EQ(0x04030201, f.ReadInt32Swap());
}

TEST_F(BinaryFileStreamTest, ReadsAtEndOfFile) {
  WriteBytes(std::string("\x11\x22\x33\x44\x55\xAB", 6));
  CXFile f;
  ASSERT_EQ(0, f.LoadFile(m_path, CXFile::Mode_ReadOnly));
  // Offset 5 is the last byte, so a two-byte read finds just AB and the missing high byte counts
  // as 0.
  ASSERT_EQ(0, f.SetFilePositon(5));
  EXPECT_EQ(0x00AB, f.ReadUInt16());
  ASSERT_EQ(0, f.SetFilePositon(4));
  // A short string read keeps the requested length: two bytes from the file, then three zeros.
  EXPECT_EQ(std::string("\x55\xAB\0\0\0", 5), f.ReadStringBySize(5));
  ASSERT_EQ(0, f.SetFilePositon(3));
  EXPECT_EQ(0x00AB5544, f.ReadInt32());  // low bytes from the file, the rest 0
  ASSERT_EQ(0, f.SetFilePositon(2));
  // Offset 2 leaves 33 44 55 AB for an eight-byte read, so the upper half is 0. The position is
  // then at the end, which the reads below rely on.
  EXPECT_EQ(0xAB554433ULL, f.ReadUInt64());
  EXPECT_EQ(0, f.ReadByte());
  EXPECT_EQ(0, f.ReadInt16());
  EXPECT_EQ(0, f.ReadInt32());
  EXPECT_EQ(0, f.ReadInt64());
  unsigned char buf[4];
  EXPECT_EQ(0, f.Read(buf, 4));
  EXPECT_EQ(std::string(3, '\0'), f.ReadStringBySize(3));
}

TEST_F(BinaryFileStreamTest, PositionSizeAndSkip) {
  CXFile f;
  EXPECT_EQ(-1, f.GetFileSize());
  ASSERT_EQ(0, f.LoadFile(m_path, CXFile::Mode_Create));
  const unsigned char ten[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(10, f.Write(ten, 10));
  ASSERT_EQ(0, f.SetFilePositon(2));
  // Write left the position at 10 and it was then set to 2. Asking for the size must not move it,
  // as the next line checks.
  EXPECT_EQ(10, f.GetFileSize());
  EXPECT_EQ(2, f.GetFilePosition());
  f.ReadInt32();
  // ReadInt32 moved from 2 to 6, so -4 leads back to 2 and +3 then to 5. Each byte's value equals
  // its offset, so a read shows where the position was.
  EXPECT_EQ(0, f.Skip(-4));
  EXPECT_EQ(2, f.GetFilePosition());
  EXPECT_EQ(0, f.Skip(3));
  EXPECT_EQ(5, f.ReadByte());
  // The second argument selects the origin: 2 counts from the end, 0 from the start and 1 from the
  // current position.
  EXPECT_EQ(0, f.Seek(-1, 2));
  EXPECT_EQ(9, f.ReadByte());
  EXPECT_EQ(0, f.Seek(0, 0));
  EXPECT_EQ(0, f.ReadByte());
  EXPECT_EQ(0, f.Seek(1, 1));
  EXPECT_EQ(2, f.ReadByte());
  EXPECT_NE(0, f.SetFilePositon(-1));
  EXPECT_EQ(0, f.SetFileSize(4));
  EXPECT_EQ(4, f.GetFileSize());
  EXPECT_EQ(0, f.Close());
  EXPECT_EQ(0, f.Close());
  EXPECT_FALSE(f.IsOpen());
  // A closed object may be opened again.
  EXPECT_EQ(0, f.LoadFile(m_path, CXFile::Mode_ReadWrite));
  EXPECT_EQ(4, f.GetFileSize());
}

TEST_F(BinaryFileStreamTest, UnimplementedStringReadsReadNothing) {
  WriteBytes("abcdef");
  CXFile f;
  ASSERT_EQ(0, f.LoadFile(m_path, CXFile::Mode_ReadOnly));
  IBinaryStream& stream = f;
  EXPECT_EQ("", stream.ReadStringByLen(3, true));
  EXPECT_EQ("", stream.ReadWStringByLen(3, false));
  EXPECT_EQ("", stream.ReadWStringBySize(3));
  // Position 0 proves that the three calls consumed nothing, so the next read starts at 'a'.
  EXPECT_EQ(0, stream.GetFilePosition());
  EXPECT_EQ("abc", stream.ReadStringBySize(3));
}

TEST_F(BinaryFileStreamTest, ClosedObjectDoesNothing) {
  CXFile f;
  unsigned char buf[2] = {7, 7};
  EXPECT_EQ(0, f.Read(buf, 2));
  // A read on a closed object leaves the caller's buffer as it was.
  EXPECT_EQ(7, buf[0]);
  EXPECT_EQ(0, f.ReadInt32());
  EXPECT_EQ(0, f.WriteUInt32(1));
  EXPECT_EQ(-1, f.GetFilePosition());
  EXPECT_EQ(-1, f.SetFilePositon(0));
  EXPECT_EQ(-1, f.Seek(0, 0));
  EXPECT_EQ(-1, f.SetFileSize(0));
}

TEST_F(BinaryFileStreamTest, MisuseAsserts) {
  // EXPECT_DEATH runs the statement in a child process, so the abort does not end the test run,
  // and matches the text against its error output.
  EXPECT_DEATH(
      {
        CXFile f;
        f.LoadFile(m_path, CXFile::Mode_Create);
        f.LoadFile(m_path, CXFile::Mode_Create);
      },
      "NULL == m_pFile");
  EXPECT_DEATH(
      {
        CXFile f;
        f.LoadFile(m_path, static_cast<CXFile::Mode>(7));
      },
      "Assertion `false' failed");
}

}  // namespace
