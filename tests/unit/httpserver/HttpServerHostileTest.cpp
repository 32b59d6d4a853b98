// Peers that do not play by the rules: silent and half-sent connections, idle keep-alives, clients that
// pipeline and never read, floods of pipelined requests, WebSocket upgrades from where they do not belong.
#include "HttpTestClient.h"

#include <gtest/gtest.h>

#include <sys/socket.h>

#include <chrono>
#include <memory>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

using HostileTest = ServerTest;

TEST_F(HostileTest, SilentAndHalfSentConnectionsMakeRoomAndAreClosedAfterTheDeadline)
{
    Start(1);
    std::vector<std::unique_ptr<TestConnection>> silent;
    for (int i = 0; i < 300; ++i)
        silent.push_back(std::make_unique<TestConnection>(port));
    TestConnection half(port);
    half.Send("GET /pair?type=44 HTTP/1.1\r\nHost: x\r\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    // The table is full of connections that never sent a request; a new client still gets in.
    const Clock::time_point asked = Clock::now();
    EXPECT_EQ(Exchange(port, "GET", "/").body, "OK");
    EXPECT_LT(MsSince(asked), 1000);

    // Each of them is closed once the request deadline has passed, the half-sent one too.
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    EXPECT_TRUE(half.ClosedByPeer());
    int open = 0;
    for (auto& conn : silent)
        open += conn->ClosedByPeer() ? 0 : 1;
    EXPECT_EQ(open, 0);
    EXPECT_EQ(Exchange(port, "GET", "/").body, "OK");
}

TEST_F(HostileTest, DrippedHeadIsClosedAtTheDeadlineNotKeptAliveByEachByte)
{
    Start(1);
    TestConnection slow(port);
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(200, 'a') + "\r\n\r\n";
    const Clock::time_point start = Clock::now();
    bool closed = false;
    for (size_t i = 0; i < head.size() && !closed; ++i) {
        slow.Send(head.substr(i, 1));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        closed = MsSince(start) > 7000;
    }
    EXPECT_TRUE(slow.ClosedByPeer());
    EXPECT_LT(MsSince(start), 8000);
    EXPECT_TRUE(log.Events().size() <= 1u);  // at most the close event; no request reached the observer
}

TEST_F(HostileTest, IdleKeepAliveIsClosed)
{
    Start(1);
    TestConnection conn(port);
    conn.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(conn.ReadReply().body, "OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    conn.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");  // within the deadline: served
    EXPECT_EQ(conn.ReadReply().body, "OK");
    std::this_thread::sleep_for(std::chrono::milliseconds(5500));
    EXPECT_TRUE(conn.ClosedByPeer());
}

// A client with a small receive window that pipelines requests for large replies and never reads.
TEST_F(HostileTest, ClientThatNeverReadsStallsOnlyItselfAndIsDropped)
{
    const std::string big(256 * 1024, 'm');
    observer.onCall = [&](HttpServerInfo* info) { info->SendData(big.data(), static_cast<int>(big.size())); };
    Start(2);
    TestConnection reader(port);
    const int small = 4096;
    setsockopt(reader.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    std::string requests;
    for (int i = 0; i < 100000; ++i)
        requests += "GET /big HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
    reader.SendNonBlocking(requests);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));

    for (int i = 0; i < 5; ++i) {
        const Clock::time_point asked = Clock::now();
        HttpReply reply = Exchange(port, "GET", "/other");
        EXPECT_EQ(reply.body.size(), big.size());
        EXPECT_LT(MsSince(asked), 1000);
    }
    // Its replies stop being made once its queue is full, and it is dropped after the write stall.
    EXPECT_LT(log.Events().size(), 200u);
    const Clock::time_point start = Clock::now();
    while (!reader.HungUp() && MsSince(start) < 15000) { }
    EXPECT_LT(MsSince(start), 15000);
}

TEST_F(HostileTest, ManyPipelinedRequestsInOneSendAreAllAnsweredInOrder)
{
    Start(1);
    TestConnection conn(port);
    const int count = 20000;
    std::string requests;
    for (int i = 0; i < count; ++i)
        requests += "GET /" + std::to_string(i) + " HTTP/1.1\r\nHost: x\r\n\r\n";
    std::thread sender([&] { conn.Send(requests); });
    int answered = 0;
    while (answered < count && conn.ReadReply().body == "OK")
        ++answered;
    sender.join();
    EXPECT_EQ(answered, count);
}

struct UpgradeCase {
    const char* name;
    int mode;
    const char* headers;
    int status;
};

class UpgradeTest : public HostileTest, public ::testing::WithParamInterface<UpgradeCase> { };

TEST_P(UpgradeTest, AcceptedOnlyFromTheServersOwnOriginOnThePlainServer)
{
    const UpgradeCase& c = GetParam();
    Start(c.mode);
    std::string headers = c.headers;
    const size_t at = headers.find("PORT");
    if (at != std::string::npos)
        headers.replace(at, 4, std::to_string(port));
    TestConnection conn(port);
    conn.Send("GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port)
        + "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n" + headers
        + "\r\n");
    EXPECT_EQ(conn.ReadReply().status, c.status);
    if (c.status != 101) {
        EXPECT_TRUE(conn.ClosedByPeer());
        EXPECT_TRUE(log.Events().size() <= 1u);  // no connect event; in plain mode the close event
    } else {
        EXPECT_EQ(log.WaitFor(1), std::vector<std::string> { "all:notify t0" });
    }
}

INSTANTIATE_TEST_SUITE_P(Table, UpgradeTest,
    ::testing::Values(UpgradeCase { "PlainWithoutOrigin", 1, "", 101 },
        UpgradeCase { "PlainFromOwnOrigin", 1, "Origin: http://127.0.0.1:PORT\r\n", 101 },
        UpgradeCase { "PlainFromForeignPage", 1, "Origin: https://evil.example\r\n", 403 },
        UpgradeCase { "PlainFromNullOrigin", 1, "Origin: null\r\n", 403 },
        UpgradeCase { "MediaWithoutOrigin", 2, "", 403 },
        UpgradeCase { "MediaFromOwnOrigin", 2, "Origin: http://127.0.0.1:PORT\r\n", 403 }),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return std::string(info.param.name); });

}  // namespace
