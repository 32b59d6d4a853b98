// Reply bodies larger than the reply queue holds: the observer's SendData waits for the peer instead of dropping it,
// and gives up once the peer takes nothing for the write stall.
#include "HttpTestClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

constexpr size_t kMiB = 1024 * 1024;

class LargeBodyTest : public ServerTest {
protected:
    void SetUp() override
    {
        content.resize(70 * kMiB);
        for (size_t i = 0; i < content.size(); ++i)
            content[i] = static_cast<char>((i * 131) ^ (i >> 13));
    }

    std::string content;
};

// Chunks that pass the queue's cap alone, and together with the one before them, reach a reader that starts late.
TEST_F(LargeBodyTest, ChunksPastTheQueueCapArriveWhole)
{
    const std::vector<std::pair<size_t, size_t>> chunks
        = { { 0, 66 * kMiB }, { 66 * kMiB, 4 * kMiB }, { 0, 40 * kMiB }, { 10 * kMiB, 40 * kMiB } };
    std::vector<bool> sent;
    observer.onCall = [&](HttpServerInfo* info) {
        mg_send_status(info->m_pConnection, 206);
        for (const auto& chunk : chunks)
            sent.push_back(info->SendData(content.data() + chunk.first, static_cast<int>(chunk.second)));
    };
    Start(kHttpModeMedia);
    TestConnection conn(port);
    conn.Send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    HttpReply reply = conn.ReadReply();
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 206);
    std::string expected;
    for (const auto& chunk : chunks)
        expected.append(content, chunk.first, chunk.second);
    EXPECT_TRUE(reply.body == expected) << "body differs, size " << reply.body.size();
    EXPECT_EQ(sent, std::vector<bool>(chunks.size(), true));
    // The connection stays usable for the next request.
    observer.onCall = [](HttpServerInfo* info) { info->SendData("next", 4); };
    conn.Send("GET /next HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    EXPECT_EQ(conn.ReadReply().body, "next");
}

// A reader that stops: SendData answers false after the write stall, the connection is dropped and the server goes on.
TEST_F(LargeBodyTest, ReaderThatStopsEndsTheWaitAfterTheStall)
{
    bool sent = true;
    long long waitedMs = 0;
    observer.onCall = [&](HttpServerInfo* info) {
        if (info->m_strUri != "/big") {
            info->SendData("OK", 2);
            return;
        }
        const Clock::time_point start = Clock::now();
        sent = info->SendData(content.data(), static_cast<int>(content.size()));
        waitedMs = MsSince(start);
    };
    Start(kHttpModeMedia);
    TestConnection stalled(port);
    const int small = 4096;
    setsockopt(stalled.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    stalled.Send("GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    const Clock::time_point asked = Clock::now();
    while (!stalled.HungUp() && MsSince(asked) < 20000) { }
    EXPECT_LT(MsSince(asked), 20000);
    EXPECT_EQ(Exchange(port, "GET", "/small").body, "OK");
    EXPECT_FALSE(sent);
    EXPECT_GE(waitedMs, 9000);
}

}  // namespace
