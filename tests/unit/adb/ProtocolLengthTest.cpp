// Lengths of protocol strings: exactly four hex digits, whoever sends them.
#include "adb/adb_io.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Pins down which four characters count as a length, first on the parser alone and then through a
// socket. Common number parsers accept signs, blanks or a "0x" prefix; here these have to be
// refused.
TEST(ProtocolLength, ExactlyFourHexDigits)
{
    const struct {
        const char* text;
        bool valid;
        size_t length;
    } rows[] = {
        { "0000", true, 0 },
        { "000c", true, 12 },
        { "00Ab", true, 171 },
        { "ffff", true, 65535 },
        { "-001", false, 0 },
        { "+00c", false, 0 },
        { "0x0c", false, 0 },
        { " 00c", false, 0 },
        { "zzzz", false, 0 },
        { "00c\n", false, 0 },
        { "00 c", false, 0 },
    };
    for (const auto& row : rows) {
        // A value no row expects, so an accepted row must really set it.
        size_t length = 99;
        EXPECT_EQ(ParseHexLength(row.text, &length), row.valid) << row.text;
        if (row.valid) {
            EXPECT_EQ(length, row.length) << row.text;
        }
    }
}

TEST(ProtocolLength, AServerSendingASignedLengthGivesAnErrorNotAThrow)
{
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    // Four characters of length and four of text, sent raw to get past the checks of the sending
    // side.
    ASSERT_EQ(write(fds[1], "-001text", 8), 8);
    std::string text, error;
    EXPECT_FALSE(ReadProtocolString(fds[0], &text, &error));
    EXPECT_NE(error.find("protocol fault"), std::string::npos) << error;
    close(fds[0]);
    close(fds[1]);
}
