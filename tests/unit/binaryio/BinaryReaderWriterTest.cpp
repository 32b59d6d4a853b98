// Binary file reader and writer: byte order, short reads at the end, strings, length and position.
#include "BinaryReader.h"
#include "BinaryWriter.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Runs the binary reader and writer against real files in a temporary folder made anew for each
// test. What the writer produced is compared byte by byte or read back by the reader, and
// hand-made bytes show how the reader behaves at the end of a file. Both keep a position that
// moves with the calls, so reads have to follow the layout in order.
class BinaryFileTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/binaryio.XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/f.bin";
    }
    void TearDown() override
    {
        remove(path.c_str());
        // rmdir removes only an empty folder, so a test that makes another file has to delete it
        // itself.
        rmdir(dir.c_str());
    }
    void WriteBytes(const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }
    std::string Bytes()
    {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string dir;
    std::string path;
};

TEST_F(BinaryFileTest, WriterLaysOutLittleEndianAndOneBigEndianForm)
{
    CBinaryWriter writer;
    EXPECT_EQ(writer.LoadFile(path), 1);
    writer.WriteByte(0xAB);
    writer.WriteUInt16(0x1234);
    writer.WriteInt16(-2);
    writer.WriteUInt32(0x01020304u);
    writer.WriteInt32(-1);
    writer.WriteUint64(0x0102030405060708ull);
    writer.WriteInt64(-2);
    writer.WriteInt32Swap(4035);
    writer.WriteInt32Swap(-2);
    writer.WriteString("");
    writer.WriteString("hi");
    unsigned long long pos = 0;
    writer.GetCurPos(pos);
    // 1 + 2 + 2 + 4 + 4 + 8 + 8 + 4 + 4 + 0 + 2 = 39: strings are written without a length or a
    // closing zero, so the empty one adds nothing.
    EXPECT_EQ(pos, 39u);
    unsigned char probe[4];
    EXPECT_EQ(writer.Read(probe, 4), 0);  // a file opened for writing yields nothing
    writer.Close();
    // The Swap form puts the high byte first: 4035 is 0x0FC3 and gives 00 00 0F C3. The length 39
    // is passed because the text holds zero bytes.
    EXPECT_EQ(Bytes(),
        std::string("\xAB\x34\x12\xFE\xFF\x04\x03\x02\x01\xFF\xFF\xFF\xFF"
                    "\x08\x07\x06\x05\x04\x03\x02\x01\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"
                    "\x00\x00\x0F\xC3\xFF\xFF\xFF\xFEhi",
            39));
}

TEST_F(BinaryFileTest, ReaderReadsWhatWriterWrote)
{
    {
        // The writer ends with this block without a call to Close, and the reader must then find
        // all its bytes.
        CBinaryWriter writer;
        writer.LoadFile(path);
        writer.WriteUInt16(501);
        writer.WriteInt16(-300);
        writer.WriteUInt32(4000000000u);
        writer.WriteInt32(-5);
        writer.WriteUint64(0xFEDCBA9876543210ull);
        writer.WriteInt64(-7);
    }
    CBinaryReader reader;
    reader.LoadFile(path);
    EXPECT_EQ(reader.ReadUInt16(), 501);
    EXPECT_EQ(reader.ReadInt16(), -300);
    EXPECT_EQ(reader.ReadUInt32(), 4000000000u);
    EXPECT_EQ(reader.ReadInt32(), -5);
    EXPECT_EQ(reader.ReadUint64(), 0xFEDCBA9876543210ull);
    EXPECT_EQ(reader.ReadInt64(), -7);
    EXPECT_EQ(reader.ReadByte(), 0);  // end of file
}

TEST_F(BinaryFileTest, ShortReadAtEndKeepsBytesThatArrived)
{
    WriteBytes(std::string("\x00\x34\x12", 3));
    CBinaryReader reader;
    reader.LoadFile(path);
    reader.Seek(1, SEEK_SET);
    // Two of the four bytes are left, 34 12; the missing high bytes count as zero, which gives
    // 0x1234.
    EXPECT_EQ(reader.ReadInt32(), 0x1234);
    unsigned long long pos = 0, length = 0;
    reader.GetCurPos(pos);
    reader.GetFileLength(length);
    EXPECT_EQ(pos, 3u);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(reader.ReadUint64(), 0u);
    reader.GetCurPos(pos);
    EXPECT_EQ(pos, 3u);
    reader.Seek(-2, SEEK_END);
    EXPECT_EQ(reader.ReadInt16(), 0x1234);
}

TEST_F(BinaryFileTest, StringsStopAtZeroButConsumeTheCount)
{
    WriteBytes(std::string("AB\0D"
                           "A\0B\0\0\0C\0"
                           "xyz",
        15));
    CBinaryReader reader;
    reader.LoadFile(path);
    // Takes four bytes though the text ends at the zero, so the next read starts at offset 4.
    EXPECT_EQ(reader.ReadString(4), "AB");
    // The count is in two-byte units: four units take eight bytes, up to offset 12.
    EXPECT_EQ(reader.ReadStringW(4), "AB");
    // A negative count reads nothing and leaves the position at 12, where the next read finds
    // "xyz".
    EXPECT_EQ(reader.ReadString(-1), "");
    EXPECT_EQ(reader.ReadString(10), "xyz");  // only three bytes were left
    unsigned long long pos = 0;
    reader.GetCurPos(pos);
    EXPECT_EQ(pos, 15u);
}

TEST_F(BinaryFileTest, SetFileLengthWritesFinalByte)
{
    CBinaryWriter writer;
    writer.LoadFile(path);
    writer.SetFileLength(9);
    unsigned long long length = 0;
    writer.GetFileLength(length);
    writer.Close();
    // One 0xFF byte is put at offset 9, so the file is 10 bytes long, one more than the number
    // passed.
    EXPECT_EQ(length, 10u);
    EXPECT_EQ(Bytes(), std::string(9, '\0') + "\xFF");
}

TEST_F(BinaryFileTest, UnopenedFilesReadZeroAndWriteNothing)
{
    CBinaryReader reader;
    // The result is 1 for a missing file too, the same as for one that opened, so it does not tell
    // success.
    EXPECT_EQ(reader.LoadFile(dir + "/missing"), 1);
    unsigned char buf[4];
    EXPECT_EQ(reader.Read(buf, 4), 0);
    EXPECT_EQ(reader.ReadUInt32(), 0u);
    EXPECT_EQ(reader.ReadString(4), "");
    unsigned long long length = 0, pos = 7;
    reader.GetFileLength(length);
    reader.GetCurPos(pos);
    // Without a file the length comes back as all ones, while the position is set to 0 over the
    // earlier 7.
    EXPECT_EQ(length, ~0ull);
    EXPECT_EQ(pos, 0u);

    CBinaryWriter writer;
    EXPECT_EQ(writer.LoadFile(dir + "/no/such/dir/f"), 1);
    writer.WriteUInt32(1);
    writer.SetFileLength(3);
    writer.Close();
}

TEST_F(BinaryFileTest, SecondLoadKeepsFirstStream)
{
    WriteBytes("ab");
    const std::string other = dir + "/other.bin";
    std::ofstream(other, std::ios::binary) << "zz";
    CBinaryReader reader;
    reader.LoadFile(path);
    reader.LoadFile(other);
    // The first file stays in use after the second LoadFile; otherwise this byte would be 'z'.
    EXPECT_EQ(reader.ReadByte(), 'a');
    reader.Close();
    remove(other.c_str());
}

}  // namespace
