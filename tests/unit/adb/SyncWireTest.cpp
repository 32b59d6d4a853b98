// File-sync messages on the wire, against an in-process server that plays the device's side.
#include "AdbLib/commandline.h"
#include "AdbLib/sync_connection.h"
#include "FakeAdbServer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A 32-bit little-endian word.
std::string Word(uint32_t value)
{
    // Takes the lowest byte first: 33188 is 0x81A4 and becomes A4 81 00 00.
    std::string word;
    for (int i = 0; i < 4; ++i)
        word += static_cast<char>((value >> (8 * i)) & 0xFF);
    return word;
}

// Copies exactly four characters and no terminator, so id must have at least that many.
std::string Id(const char* id, uint32_t value) { return std::string(id, 4) + Word(value); }

// The word after the id is the length of the path in bytes. With an empty path the request is just
// 8 bytes, as for QUIT.
std::string Request(const char* id, const std::string& path)
{
    return Id(id, static_cast<uint32_t>(path.size())) + path;
}

std::string StatReply(uint32_t mode, uint32_t size, uint32_t time)
{
    return Id("STAT", mode) + Word(size) + Word(time);
}

// Twenty bytes of header and then the name, whose end is known only from its length since no
// terminator follows.
std::string Dent(uint32_t mode, uint32_t size, uint32_t time, const std::string& name)
{
    return Id("DENT", mode) + Word(size) + Word(time) + Word(static_cast<uint32_t>(name.size())) + name;
}

class SyncWire : public testing::Test {
protected:
    // Runs the words for serial S1 with the device's replies scripted; what the client sent on the sync service
    // (waiting for at least expected_size bytes).
    std::string Exchange(
        const std::string& device_replies, std::vector<const char*> words, int* result, size_t expected_size)
    {
        // The server keeps collecting bytes over all exchanges of a test. Asking for zero bytes
        // returns what is there without waiting, and its size is cut off the front at the end, so
        // the caller sees this exchange alone.
        size_t before = server_.WaitTrailing(0).size();
        server_.On("sync:", "OKAY" + device_replies);
        words.insert(words.begin(), { "-s", "S1" });
        std::string out;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        *result = adb_commandline(static_cast<int>(words.size()), words.data(), out);
        printed_ = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        out_ = out;
        // The client may return before the server has read everything, hence the wait for the
        // expected size. More bytes than expected are returned too, so they show up in a
        // comparison.
        return server_.WaitTrailing(before + expected_size).substr(before);
    }

    FakeAdbServer server_;
    std::string printed_;
    std::string out_;
};

}  // namespace

TEST_F(SyncWire, SmallAndLargeFilesAreFramedAsTheProtocolSays)
{
    struct Row {
        size_t size;
        std::vector<size_t> chunks;
    };
    // An empty file still sends one DATA message of length 0, and 65536 bytes still fit in a
    // single message.
    const Row rows[] = { { 0, { 0 } }, { 65535, { 65535 } }, { 65536, { 65536 } } };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        // mkstemp writes the final name into this array, so it can't be a pointer to a literal.
        char tmpl[] = "/tmp/syncwireXXXXXX";
        int fd = mkstemp(tmpl);
        std::string data(row.size, 'q');
        ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
        close(fd);
        // mkstemp makes the file with mode 0600. The request below expects 0100644, which is 33188
        // in decimal.
        chmod(tmpl, 0644);
        struct stat st;
        stat(tmpl, &st);

        // The client asks about the target before it sends. The zero mode in the scripted reply
        // says that nothing exists there, so the path is used as the file's own name.
        std::string expected = Request("STAT", "/sdcard/f") + Request("SEND", "/sdcard/f,33188");
        size_t offset = 0;
        for (size_t chunk : row.chunks) {
            expected += Id("DATA", static_cast<uint32_t>(chunk)) + data.substr(offset, chunk);
            offset += chunk;
        }
        // DONE carries the file's modification time where other messages carry a length.
        expected += Id("DONE", static_cast<uint32_t>(st.st_mtime)) + Request("QUIT", "");
        int rc = -1;
        std::string sent
            = Exchange(StatReply(0, 0, 0) + Id("OKAY", 0), { "push", tmpl, "/sdcard/f" }, &rc, expected.size());
        EXPECT_EQ(rc, 0) << out_;
        EXPECT_TRUE(sent == expected) << "sent " << sent.size() << " bytes, expected " << expected.size();
        unlink(tmpl);
    }
}

TEST_F(SyncWire, OverlongPathsAndNamesFail)
{
    int rc = -1;
    std::string long_path = "/" + std::string(1024, 'p');
    // Waits for 8 bytes, the size of the QUIT request that is the only thing sent.
    std::string sent = Exchange("", { "pull", long_path.c_str(), "/tmp" }, &rc, 8);
    EXPECT_EQ(rc, 1);
    EXPECT_EQ(sent, Request("QUIT", "")) << "a 1025-byte path is never sent";

    std::string dent = Dent(0100644, 0, 0, std::string(257, 'n'));
    // 15 bytes are the LIST request: 8 of header and 7 for "/sdcard". Only these are compared,
    // whatever the client sends after the bad entry.
    sent = Exchange(dent, { "ls", "/sdcard" }, &rc, 15);
    EXPECT_EQ(rc, 1) << "a name over 256 bytes ends the listing";
    EXPECT_EQ(sent.substr(0, 15), Request("LIST", "/sdcard"));
}

TEST_F(SyncWire, ListingPrintsEveryEntryUntilDone)
{
    std::string dent = Dent(0100644, 5, 16, "a.txt");
    // The closing message has the same 20-byte header as an entry, so three zero words follow the
    // id and its value.
    std::string done = Id("DONE", 0) + Word(0) + Word(0) + Word(0);
    int rc = -1;
    Exchange(dent + done, { "ls", "/sdcard" }, &rc, 15);
    EXPECT_EQ(rc, 0);
    // 0100644 is 81a4 in hex, and the time 16 is printed as 10.
    EXPECT_EQ(out_, "000081a4 00000005 00000010 a.txt\n");
}
