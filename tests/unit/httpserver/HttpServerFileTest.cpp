// Reply bodies sent from a file: exact bytes and length, order behind pipelined requests, readers that stop, spans
// the file does not hold and files that shrink while they go out.
#include "HttpTestClient.h"
#include "mongoose/MgInternal.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// A media server whose observer answers each request with the rest of a file from the range start; the caller's
// descriptor is closed as soon as the span is handed over.
class FileTest : public ServerTest {
protected:
    void SetUp() override
    {
        char name[] = "/tmp/http_file_test_XXXXXX";
        const int fd = mkstemp(name);
        ASSERT_GE(fd, 0);
        path = name;
        content.resize(8 * 1024 * 1024 + 13);
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 131) ^ (i >> 11));
        ASSERT_EQ(write(fd, content.data(), content.size()), static_cast<ssize_t>(content.size()));
        close(fd);
        observer.onCall = [this](HttpServerInfo* info) {
            const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            const int64_t start = info->m_nRangeStart;
            mg_send_status(info->m_pConnection, 206);
            sent = info->SendFile(file, start, static_cast<int64_t>(content.size()) - start);
            close(file);
        };
        Start(kHttpModeMedia);
    }
    void TearDown() override { unlink(path.c_str()); }

    static std::string Get(int64_t from)
    {
        return "GET /f HTTP/1.1\r\nHost: 127.0.0.1\r\nRange: bytes=" + std::to_string(from) + "-\r\n\r\n";
    }

    std::string path;
    std::string content;
    bool sent = false;
};

TEST_F(FileTest, BodyIsTheFileSpanWithItsLength)
{
    // The whole file, a span from inside it, spans just under, at and just over 1 MiB (what one splice moves), the
    // last byte and none.
    const int64_t size = static_cast<int64_t>(content.size());
    const int64_t mib = 1024 * 1024;
    for (int64_t from :
        { int64_t { 0 }, int64_t { 1000 }, size - mib - 1, size - mib, size - mib + 1, size - 1, size }) {
        SCOPED_TRACE(from);
        HttpReply reply = Exchange(port, "GET", "/f", "Range: bytes=" + std::to_string(from) + "-\r\n");
        ASSERT_TRUE(reply.complete);
        EXPECT_TRUE(sent);
        EXPECT_EQ(reply.status, 206);
        EXPECT_EQ(reply.Header("Content-Length"), std::to_string(content.size() - from));
        EXPECT_FALSE(reply.HasHeader("Transfer-Encoding"));
        EXPECT_TRUE(reply.body == content.substr(static_cast<size_t>(from))) << "body of " << reply.body.size();
    }
}

TEST_F(FileTest, PipelinedRequestsAreAnsweredAfterTheFileInOrder)
{
    TestConnection conn(port);
    conn.Send(Get(0) + Get(5) + Get(content.size() - 3));
    for (size_t from : { size_t { 0 }, size_t { 5 }, content.size() - 3 }) {
        HttpReply reply = conn.ReadReply();
        ASSERT_TRUE(reply.complete) << from;
        EXPECT_TRUE(reply.body == content.substr(from)) << from;
    }
}

// Pipe descriptors this process holds.
int OpenPipes()
{
    int count = 0;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir)
        return -1;
    while (const dirent* entry = readdir(dir)) {
        char target[64] = {};
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && std::string(target).compare(0, 5, "pipe:") == 0)
            ++count;
    }
    closedir(dir);
    return count;
}

// More clients than the server keeps file pipes for ask for the file and do not read yet: the server holds no more
// pipes than its bound, the others' bodies go out as well, whole, and every pipe is closed once all are out.
TEST_F(FileTest, FilePipesAreBoundedAndTheOthersServedWhole)
{
    const int before = OpenPipes();
    ASSERT_GE(before, 0);
    std::vector<std::unique_ptr<TestConnection>> clients;
    for (int i = 0; i < kMgMaxPipes + 6; ++i) {
        clients.push_back(std::make_unique<TestConnection>(port));
        clients.back()->Send(Get(0));
    }
    const Clock::time_point start = Clock::now();
    while (OpenPipes() - before < 2 * kMgMaxPipes && MsSince(start) < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the last requests are served meanwhile
    EXPECT_EQ(OpenPipes() - before, 2 * kMgMaxPipes);

    for (auto& client : clients) {
        HttpReply reply = client->ReadReply();
        ASSERT_TRUE(reply.complete);
        EXPECT_TRUE(reply.body == content) << "body of " << reply.body.size();
    }
    const Clock::time_point done = Clock::now();
    while (OpenPipes() != before && MsSince(done) < 2000)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(OpenPipes(), before);
}

// A span that is not inside the file, or a file after body data, sends nothing of the file.
TEST_F(FileTest, SpanOutsideTheFileOrAfterDataIsRefused)
{
    struct Case {
        int64_t offset, length;
        bool dataFirst;
    };
    const int64_t size = static_cast<int64_t>(content.size());
    for (const Case& c : { Case { 0, size + 1, false }, Case { size + 1, 0, false }, Case { -1, 10, false },
             Case { 0, -1, false }, Case { 0, 10, true } }) {
        SCOPED_TRACE(std::to_string(c.offset) + "+" + std::to_string(c.length));
        observer.onCall = [&](HttpServerInfo* info) {
            if (c.dataFirst)
                info->SendData("x", 1);
            const int file = open(path.c_str(), O_RDONLY | O_CLOEXEC);
            sent = info->SendFile(file, c.offset, c.length);
            close(file);
        };
        HttpReply reply = Exchange(port, "GET", "/f");
        EXPECT_FALSE(sent);
        ASSERT_TRUE(reply.complete);
        EXPECT_EQ(reply.body, c.dataFirst ? "x" : "");
    }
}

// The file is cut short after its length went out in the headers (and the first bytes, as many as the
// connection holds while the client does not read): the connection closes instead of waiting for bytes that
// never come.
TEST_F(FileTest, FileThatShrinksWhileSentClosesTheConnection)
{
    TestConnection conn(port);
    conn.Send(Get(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_EQ(truncate(path.c_str(), 1024 * 1024), 0);
    HttpReply reply = conn.ReadReply();
    EXPECT_FALSE(reply.complete);
    EXPECT_LT(reply.body.size(), content.size());
}

// A client with a small receive window that asks for the file twice and never reads: the others are served,
// and it is reset after the write stall (a graceful close would leave the rest of its send buffer queued).
TEST_F(FileTest, ReaderThatStopsStallsOnlyItselfAndIsReset)
{
    TestConnection stalled(port);
    const int small = 4096;
    setsockopt(stalled.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    stalled.Send(Get(0) + Get(0));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (int i = 0; i < 3; ++i) {
        const Clock::time_point asked = Clock::now();
        HttpReply reply = Exchange(port, "GET", "/f", "Range: bytes=100-\r\n");
        EXPECT_EQ(reply.body.size(), content.size() - 100);
        EXPECT_LT(MsSince(asked), 1000);
    }
    const Clock::time_point start = Clock::now();
    while (!stalled.HungUp() && MsSince(start) < 15000) { }
    EXPECT_LT(MsSince(start), 15000);
}

}  // namespace
