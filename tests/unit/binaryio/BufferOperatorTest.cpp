// Buffer operator: both byte orders, strings, bounded reads of truncated input, and whole-file buffers.
#include "BufferOperator.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Checks static readers and writers over raw memory, and the object form that loads a whole file.
// For numbers, the Swap forms work high byte first and the others low byte first. Reads come with
// or without a count of the bytes left; with it, a number that does not fit gives 0 instead of
// being read in part. The file test uses one object, whose held buffer is replaced by ReadFile and
// SetFileBuffer.
TEST(BufferOperator, ReadsBothByteOrders)
{
    // One buffer serves three widths: 501 is 0x01F5 in the last two of eight bytes, so starting at
    // 6, 4 or 0 gives the same number. The 0x99 behind them would show up in a read that is
    // misplaced.
    const char be[] = "\x00\x00\x00\x00\x00\x00\x01\xF5\x99";
    EXPECT_EQ(CBufferOperator::ReadU16Swap(be + 6), 501);
    EXPECT_EQ(CBufferOperator::ReadU32Swap(be + 4), 501u);
    EXPECT_EQ(CBufferOperator::ReadU64Swap(be), 501u);
    EXPECT_EQ(CBufferOperator::Read64Swap("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE"), -2);
    EXPECT_EQ(CBufferOperator::ReadU16("\xF5\x01"), 501);
    EXPECT_EQ(CBufferOperator::ReadU32("\xF5\x01\x00\x00"), 501u);
    EXPECT_EQ(CBufferOperator::Read32("\xFE\xFF\xFF\xFF"), -2);
    EXPECT_EQ(CBufferOperator::ReadU64("\x08\x07\x06\x05\x04\x03\x02\x01"), 0x0102030405060708ull);
    EXPECT_EQ(CBufferOperator::Read64("\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF"), -2);
    EXPECT_EQ(CBufferOperator::ReadU8("\xF5"), 0xF5);
    EXPECT_EQ(CBufferOperator::ReadFloat32Swap("\x3F\x80\x00\x00"), 1.0f);
    EXPECT_EQ(CBufferOperator::ReadFloat32(std::string("\x00\x00\x80\x3F", 4).data()), 1.0f);
}

TEST(BufferOperator, WritesBothByteOrders)
{
    char out[8];
    auto bytes = [&](size_t n) { return std::string(out, n); };
    CBufferOperator::WriteU16(out, 501);
    EXPECT_EQ(bytes(2), "\xF5\x01");
    CBufferOperator::WriteU16Swap(out, 501);
    EXPECT_EQ(bytes(2), "\x01\xF5");
    CBufferOperator::Write32(out, -2);
    EXPECT_EQ(bytes(4), "\xFE\xFF\xFF\xFF");
    CBufferOperator::WriteU32Swap(out, 0x01020304u);
    EXPECT_EQ(bytes(4), "\x01\x02\x03\x04");
    CBufferOperator::Write64Swap(out, -2);
    EXPECT_EQ(bytes(8), "\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFE");
    CBufferOperator::WriteU64(out, 0x0102030405060708ull);
    EXPECT_EQ(bytes(8), "\x08\x07\x06\x05\x04\x03\x02\x01");
    CBufferOperator::WriteFloat32Swap(out, 1.0f);
    EXPECT_EQ(bytes(4), std::string("\x3F\x80\x00\x00", 4));
    // The value is cut to its low byte: 0x1FF becomes 0xFF.
    CBufferOperator::WriteU8(out, 0x1FF);
    EXPECT_EQ(bytes(1), "\xFF");
    // Null targets write nothing and null sources read 0.
    CBufferOperator::WriteU64Swap(nullptr, 1);
    EXPECT_EQ(CBufferOperator::ReadU64Swap(nullptr), 0u);
    EXPECT_EQ(CBufferOperator::ReadString(nullptr, 4), "");
}

TEST(BufferOperator, StringForms)
{
    EXPECT_EQ(CBufferOperator::ReadDwordStringSwap("ABCD"), "DCBA");
    EXPECT_EQ(CBufferOperator::ReadString(std::string("AB\0D", 4).data(), 4), "AB");
    // This form takes single bytes as characters, so 3 gives three letters; the Swap form below
    // takes pairs with the high byte first.
    EXPECT_EQ(CBufferOperator::ReadWString("ABCD", 3), "ABC");
    const std::string units("\x00\x41\x00\x42", 4);
    EXPECT_EQ(CBufferOperator::ReadWStringSwap(units.data(), 4), "AB");
    // The length is in bytes: three hold one whole pair, and the odd last byte is dropped.
    EXPECT_EQ(CBufferOperator::ReadWStringSwap(units.data(), 3), "A");

    char out[8] = { 'x', 'x', 'x', 'x', 'x', 'x', 'x', 'x' };
    CBufferOperator::WriteStringDwordSwap(out, "DCBA");
    EXPECT_EQ(std::string(out, 4), "ABCD");
    // A short text is filled up to four bytes with zeros and then reversed: a b 0 0 becomes 0 0 b
    // a.
    CBufferOperator::WriteStringDwordSwap(out, "ab");
    EXPECT_EQ(std::string(out, 4), std::string("\0\0ba", 4));
    CBufferOperator::WriteString(out, "");
    EXPECT_EQ(out[0], '\0');
    CBufferOperator::WriteWStringSwap(out, "AB");
    EXPECT_EQ(CBufferOperator::ReadWStringSwap(out, 4), "AB");
}

TEST(BufferOperator, WriteBytesRanges)
{
    char target[6] = { '-', '-', '-', '-', '-', '-' };
    // The result points just past the last byte written, so a caller can go on writing from there.
    EXPECT_EQ(CBufferOperator::WriteBytes(target, "abcdef", 3), target + 3);
    EXPECT_EQ(std::string(target, 6), "abc---");
    // The two numbers are an end and a start: source bytes 4 and 5 go to the same offsets in the
    // target, and the bytes before them stay.
    EXPECT_EQ(CBufferOperator::WriteBytes(target, "uvwxyz", 6, 4), target + 6);
    EXPECT_EQ(std::string(target, 6), "abc-yz");
    EXPECT_EQ(CBufferOperator::WriteBytes(nullptr, "a", 1), nullptr);
    EXPECT_EQ(CBufferOperator::WriteBytes(target, nullptr, 1), nullptr);
    // A start of 3 behind an end of 2 is refused with null, and the target stays as it was.
    EXPECT_EQ(CBufferOperator::WriteBytes(target, "abc", 2, 3), nullptr);
    EXPECT_EQ(std::string(target, 6), "abc-yz");
}

// Truncated input: every bounded read stays inside the bytes left (AddressSanitizer watches the heap copy).
TEST(BufferOperator, BoundedReadsNeverPassTheEnd)
{
    const std::string field("\x00\x00\x01\xF5\x00\x00\x00\x07", 8);
    for (size_t left = 0; left <= field.size(); ++left) {
        // From one byte up, the allocation is exactly as long as the bytes left, so a single byte
        // read too far falls outside it.
        std::unique_ptr<char[]> copy(new char[left ? left : 1]);
        memcpy(copy.get(), field.data(), left);
        const char* p = copy.get();
        EXPECT_EQ(CBufferOperator::ReadU64Swap(p, left), left >= 8 ? 0x000001F500000007ull : 0u);
        EXPECT_EQ(CBufferOperator::Read64Swap(p, left), left >= 8 ? 0x000001F500000007ll : 0);
        EXPECT_EQ(CBufferOperator::ReadU32Swap(p, left), left >= 4 ? 501u : 0u);
        // Low byte first, 00 00 01 F5 is 0xF5010000, which is negative as an int.
        EXPECT_EQ(CBufferOperator::Read32(p, left), left >= 4 ? static_cast<int>(0xF5010000u) : 0);
        // With four or more bytes left this starts at offset 2, where 01 F5 is 501; with fewer it
        // starts at 0 and meets two zeros or too little data.
        EXPECT_EQ(CBufferOperator::ReadU16Swap(p + 2 * (left >= 4), left >= 4 ? left - 2 : left), left >= 4 ? 501 : 0);
        // The first byte is zero, so 0 is expected both with data and without.
        EXPECT_EQ(CBufferOperator::ReadU8(p, left), 0);
        EXPECT_EQ(CBufferOperator::ReadFloat32Swap(p, left), left >= 4 ? CBufferOperator::ReadFloat32Swap(p) : 0.0f);
        // 00 00 01 F5 reversed is F5 01 00 00, and the text stops at the first zero.
        EXPECT_EQ(CBufferOperator::ReadDwordStringSwap(p, left), left >= 4 ? "\xF5\x01" : "");
        EXPECT_LE(CBufferOperator::ReadString(p, 100, left).size(), left);
        EXPECT_LE(CBufferOperator::ReadWStringSwap(p, 100, left).size(), left / 2);
    }
    // The smaller limit counts: five asked, two left, two taken.
    EXPECT_EQ(CBufferOperator::ReadString("abc", 5, 2), "ab");
    EXPECT_EQ(CBufferOperator::ReadWString("abc", -1, 3), "");
}

TEST(BufferOperator, ReadFileHoldsWholeFile)
{
    char tmpl[] = "/tmp/bufferop.XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    const std::string path = dir + "/f.bin";
    std::ofstream(path, std::ios::binary) << std::string("\x01\x00\x02", 3);
    const std::string empty = dir + "/empty.bin";
    std::ofstream(empty, std::ios::binary).close();

    CBufferOperator op;
    const char* buffer = op.ReadFile(path.c_str());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(op.GetFileBufferSize(), 3u);
    EXPECT_EQ(std::string(buffer, 3), std::string("\x01\x00\x02", 3));

    EXPECT_EQ(op.ReadFile(nullptr), nullptr);
    EXPECT_EQ(op.ReadFile((dir + "/missing").c_str()), nullptr);
    EXPECT_EQ(op.ReadFile(dir.c_str()), nullptr);  // a folder is no file
    EXPECT_EQ(op.GetFileBufferSize(), 3u);         // the held buffer stays

    // An empty file gives a buffer of size 0, which sets it apart from a failure, where null comes
    // back.
    EXPECT_NE(op.ReadFile(empty.c_str()), nullptr);
    EXPECT_EQ(op.GetFileBufferSize(), 0u);

    FILE* f = fopen(path.c_str(), "rb");
    fseek(f, 2, SEEK_SET);
    EXPECT_EQ(op.GetFileSize(f), 3);
    // The position was 2 and is 0 afterwards: GetFileSize measures the whole file and leaves the
    // stream at its start.
    EXPECT_EQ(ftell(f), 0);
    fclose(f);
    EXPECT_EQ(op.GetFileSize(nullptr), 0);

    op.SetFileBuffer(nullptr, 5);
    // A null buffer has size 0, whatever size is passed with it.
    EXPECT_EQ(op.GetFileBufferSize(), 0u);
    // The array is handed over here; the test does not delete it.
    op.SetFileBuffer(new char[5], 5);
    EXPECT_EQ(op.GetFileBufferSize(), 5u);

    remove(path.c_str());
    remove(empty.c_str());
    rmdir(dir.c_str());
}

}  // namespace
