// Byte-level kit: protocol strings, integer parsing, shell quoting, paths, forward checks, auth keys.
#include "adb/adb_auth.h"
#include "adb/adb_forward.h"
#include "adb/adb_io.h"
#include "adb/adb_strings.h"
#include "adb/adb_utils.h"
#include "adb/line_printer.h"
#include "adb/socket_spec.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <openssl/evp.h>
#include <sys/socket.h>
#include <unistd.h>

// Checks the low-level helpers one by one, mostly as tables of input and expected result. Protocol
// strings run through a real socket pair, while the path, key and printer tests use temporary
// files and folders. The tests share no state, so they can run in any order. Refused input is
// checked as closely as accepted input, often with the exact error text.
TEST(ProtocolString, LimitsAndRoundTrip)
{
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    std::string longest(4092, 'a');
    ASSERT_TRUE(SendProtocolString(sv[0], longest));
    // Cleared so that an older EMSGSIZE cannot satisfy the check below.
    errno = 0;
    EXPECT_FALSE(SendProtocolString(sv[0], std::string(4093, 'a')));
    EXPECT_EQ(errno, EMSGSIZE);
    // The empty string goes out right after the refused one. Reading it back as the second string
    // shows that the refused one put nothing on the stream.
    ASSERT_TRUE(SendProtocolString(sv[0], ""));
    std::string text, error;
    ASSERT_TRUE(ReadProtocolString(sv[1], &text, &error));
    EXPECT_EQ(text, longest);
    ASSERT_TRUE(ReadProtocolString(sv[1], &text, &error));
    EXPECT_EQ(text, "");
    // Four characters that are no hex digits, where the reader expects a length.
    WriteFdExactly(sv[0], std::string("zzzz"));
    EXPECT_FALSE(ReadProtocolString(sv[1], &text, &error));
    // rfind with position 0 tests for a prefix, so the message may go on with details.
    EXPECT_EQ(error.rfind("protocol fault (couldn't read status length)", 0), 0u);
    // The peer has to be closed first: only then does the other end see the end of the stream.
    close(sv[0]);
    EXPECT_TRUE(ReadOrderlyShutdown(sv[1]));
    close(sv[1]);
}

TEST(ParseInt, Table)
{
    struct Row {
        const char* text;
        bool ok;
        // Compared only for accepted rows.
        int value;
    } rows[] = {
        { "5037", true, 5037 },
        { "0x13ad", true, 5037 },
        { "0X13AD", true, 5037 },
        { "65535", true, 65535 },
        { "0", false, 0 },
        { "65536", false, 0 },
        { "12ab", false, 0 },
        { "", false, 0 },
        { " 12", false, 0 },
        { "-1", false, 0 },
    };
    // The range 1 to 65535 includes both ends, so "0" and "65536" are the nearest refused values.
    // Hex works with either case of the x: 0x13ad is 4096 + 768 + 160 + 13 = 5037. Blanks, signs
    // and trailing letters are refused.
    for (const Row& row : rows) {
        int value = -99;
        EXPECT_EQ(android::base::ParseInt(row.text, &value, 1, 65535), row.ok) << row.text;
        if (row.ok) {
            EXPECT_EQ(value, row.value) << row.text;
        }
    }
}

TEST(EscapeArg, Table)
{
    EXPECT_EQ(escape_arg("abc"), "'abc'");
    EXPECT_EQ(escape_arg(""), "''");
    // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
    // added and the quoting opened again.
    EXPECT_EQ(escape_arg("it's"), "'it'\\''s'");
    EXPECT_EQ(escape_arg("$(x) `y` a b"), "'$(x) `y` a b'");
}

TEST(Paths, DirnameBasenameMkdirs)
{
    // Slashes at the end and doubled slashes do not count as components: "/a/b/" splits like
    // "/a/b". The root is its own folder and its own name.
    struct Row {
        const char* path;
        const char* dir;
        const char* base;
    } rows[] = {
        { "/a/b/c", "/a/b", "c" },
        { "/a/b/", "/a", "b" },
        { "c", ".", "c" },
        { "/", "/", "/" },
        { "/a", "/", "a" },
        { "a//b", "a", "b" },
    };
    for (const Row& row : rows) {
        EXPECT_EQ(adb_dirname(row.path), row.dir) << row.path;
        EXPECT_EQ(adb_basename(row.path), row.base) << row.path;
    }
    // mkdtemp writes the final name into this array, so it must be writable and not a literal.
    char tmpl[] = "/tmp/adbkitXXXXXX";
    std::string root = mkdtemp(tmpl);
    EXPECT_TRUE(mkdirs(root + "/x/y/z"));
    EXPECT_TRUE(directory_exists(root + "/x/y/z"));
    EXPECT_TRUE(mkdirs(root + "/x/y/z")) << "an existing folder counts as made";
    // The unnamed stream closes at the end of the statement, so a plain file is in place before
    // mkdirs tries to go through it.
    std::ofstream(root + "/file") << "x";
    EXPECT_FALSE(mkdirs(root + "/file/sub"));
    std::filesystem::remove_all(root);
}

TEST(SocketSpec, LocalAndErrors)
{
    EXPECT_TRUE(is_local_socket_spec("tcp:5037"));
    EXPECT_TRUE(is_local_socket_spec("tcp:localhost:5037"));
    EXPECT_TRUE(is_local_socket_spec("tcp:127.0.0.1:5037"));
    EXPECT_TRUE(is_local_socket_spec("localabstract:adb"));
    EXPECT_FALSE(is_local_socket_spec("tcp:192.0.2.1:5037"));
    std::string error;
    // Both specs fail before a connection. An unknown kind is quoted whole, a bad port by its
    // number alone; 99999 lies above 65535.
    EXPECT_LT(socket_spec_connect("udp:1", &error), 0);
    EXPECT_EQ(error, "unknown socket specification 'udp:1'");
    EXPECT_LT(socket_spec_connect("tcp:99999", &error), 0);
    EXPECT_EQ(error, "bad port number '99999'");
}

TEST(ForwardTargets, Table)
{
    // The two sides follow different rules: port 0 is accepted as the local end but not as the
    // remote one, and jdwp the other way round. A localfilesystem spec needs a path after the
    // colon.
    struct Row {
        const char* local;
        const char* remote;
        bool ok;
    } rows[] = {
        { "tcp:22300", "tcp:22283", true },
        { "tcp:0", "tcp:22283", true },
        { "localabstract:x", "jdwp:123", true },
        { "tcp:22300", "tcp:0", false },
        { "jdwp:1", "tcp:1", false },
        { "tcp:x", "tcp:1", false },
        { "tcp:1", "nonsense:1", false },
        { "localfilesystem:", "tcp:1", false },
    };
    for (const Row& row : rows) {
        std::string error;
        EXPECT_EQ(forward_targets_are_valid(row.local, row.remote, &error), row.ok) << row.local << " " << row.remote;
    }
}

TEST(AuthKeygen, WritesKeyPairInAdbFormat)
{
    char tmpl[] = "/tmp/adbkeyXXXXXX";
    std::string root = mkdtemp(tmpl);
    std::string path = root + "/adbkey";
    ASSERT_EQ(adb_auth_keygen(path.c_str()), 0);
    // Masks out the group's read, write and execute bits; none may be set.
    EXPECT_EQ(
        std::filesystem::status(path).permissions() & std::filesystem::perms::group_all, std::filesystem::perms::none)
        << "the private key is readable by its owner only";
    std::string pub;
    ASSERT_TRUE(android::base::ReadFileToString(path + ".pub", &pub));
    // The public file is base64 text, then a space and further text; only the part before the
    // space is decoded.
    std::string b64 = pub.substr(0, pub.find(' '));
    std::vector<unsigned char> blob(b64.size());
    // EVP_DecodeBlock counts the padding as output. 524 bytes take 175 groups of four characters,
    // which decode to 175 * 3 = 525.
    int len = EVP_DecodeBlock(
        blob.data(), reinterpret_cast<const unsigned char*>(b64.data()), static_cast<int>(b64.size()));
    ASSERT_EQ(len, 525) << "524 bytes, padded to a multiple of three";
    // Reads four bytes as a little-endian number, whatever the byte order of the host.
    auto word = [&](size_t at) {
        return static_cast<uint32_t>(blob[at]) | static_cast<uint32_t>(blob[at + 1]) << 8
            | static_cast<uint32_t>(blob[at + 2]) << 16 | static_cast<uint32_t>(blob[at + 3]) << 24;
    };
    EXPECT_EQ(word(0), 64u);
    // Word 8 is the lowest word of the modulus. Times its negative inverse it gives -1 modulo
    // 2^32, which is 0xffffffff.
    EXPECT_EQ(static_cast<uint32_t>(word(4) * word(8)), 0xffffffffu) << "n0inv is -1/n mod 2^32";
    EXPECT_EQ(word(520), 65537u);
    std::filesystem::remove_all(root);
}

TEST(LinePrinter, OneLineEachWhenNotATerminal)
{
    FILE* f = tmpfile();
    ASSERT_NE(f, nullptr);
    {
        // The block destroys the printer before the file is read, so whatever it still writes at
        // its end is included.
        LinePrinter printer(f);
        printer.Print("[ 10%] a", LinePrinter::INFO);
        printer.Print("[ 50%] a", LinePrinter::INFO);
        printer.KeepInfoLine();
        printer.Print("done", LinePrinter::FULL);
    }
    rewind(f);
    char buf[128] = {};
    size_t n = fread(buf, 1, sizeof(buf) - 1, f);
    fclose(f);
    EXPECT_EQ(std::string(buf, n), "[ 10%] a\n[ 50%] a\ndone\n");
}
