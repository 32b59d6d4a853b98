// The front's relay: both directions at once over local and TCP sockets, with the half closes an adb stream
// uses, and a stream that goes on after its buffers went back.
#include "AdbEndToEnd.h"
#include "AdbFrontLimits.h"
#include "AdbRelay.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// 8 MiB, more than socket buffers usually hold, so a relay that served one direction to its end
// before the other would get stuck.
constexpr size_t kBytes = 8u << 20;

// Gives the same bytes for the same seed, and neighbours differ, so lost or shifted data shows.
// With seed 1 the first three are 1 >> 3 = 0, 132 >> 3 = 16 and 263 >> 3 = 32.
std::string Pattern(size_t n, unsigned seed)
{
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed) >> 3);
    return s;
}

// Goes on after short writes and returns false once the connection fails. MSG_NOSIGNAL turns a
// write to a closed peer into an error, where SIGPIPE would end the test program.
bool SendAll(int fd, const std::string& data)
{
    for (size_t at = 0; at < data.size();) {
        ssize_t n = send(fd, data.data() + at, data.size() - at, MSG_NOSIGNAL);
        if (n <= 0)
            return false;
        at += static_cast<size_t>(n);
    }
    return true;
}

// Returns what came until the other side finished sending or an error occurred.
std::string ReadToEnd(int fd)
{
    std::string out;
    char buf[65536];
    ssize_t n;
    while ((n = recv(fd, buf, sizeof buf, 0)) > 0)
        out.append(buf, static_cast<size_t>(n));
    return out;
}

// Blocks until count bytes are there. If the stream ends earlier the result is shorter, which the
// callers' comparisons catch.
std::string ReadSome(int fd, size_t count)
{
    std::string out(count, '\0');
    size_t got = 0;
    while (got < count) {
        ssize_t n = recv(fd, &out[got], count - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    out.resize(got);
    return out;
}

// A connected pair of sockets: local ones, or two ends of a TCP connection over loopback.
void Pair(bool tcp, int fds[2])
{
    if (!tcp) {
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        return;
    }
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    // The port stays 0, so the system picks a free one; getsockname then tells which.
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
    // Connecting before accept works in one thread, because the listener's queue holds the
    // finished connection.
    fds[0] = ConnectPort(ntohs(addr.sin_port));
    fds[1] = accept(listener, nullptr, nullptr);
    close(listener);
    ASSERT_GE(fds[0], 0);
    ASSERT_GE(fds[1], 0);
}

struct RelayCase {
    const char* name;
    bool tcp;
};

// Builds the chain client_, front, relay, back, server_ from two socket pairs. The tests hold the
// outer ends, and a thread runs the relay on the inner ones.
class AdbRelayTest : public testing::TestWithParam<RelayCase> {
protected:
    void SetUp() override
    {
        int a[2], b[2];
        Pair(GetParam().tcp, a);
        Pair(GetParam().tcp, b);
        client_ = a[0];
        server_ = b[1];
        // The descriptors are captured by value because the arrays end with SetUp. Closing them
        // after the relay returns lets the outer ends see the end of the stream.
        relay_ = std::thread([front = a[1], back = b[0]]() {
            AdbRelay(front, back);
            close(front);
            close(back);
        });
    }
    void TearDown() override
    {
        // Closed before the join: a relay still running ends only when its streams do. Tests that
        // already joined the thread leave it not joinable.
        close(client_);
        close(server_);
        if (relay_.joinable())
            relay_.join();
    }

    int client_ = -1, server_ = -1;
    std::thread relay_;
};

}  // namespace

TEST_P(AdbRelayTest, BothWaysAtOnceThenTheClientsHalfCloseThenTheServersEnd)
{
    const std::string up = Pattern(kBytes, 1), down = Pattern(kBytes, 2), last = Pattern(70000, 3);
    std::string atServer, atClient;
    std::thread server([&]() {
        // Sends from its own thread while this one reads; done in turn, both sides could block on
        // full buffers.
        std::thread writer([&]() { SendAll(server_, down); });
        atServer = ReadToEnd(server_);  // ends with the client's half close, passed on
        writer.join();
        SendAll(server_, last);  // the server still answers after it
        shutdown(server_, SHUT_WR);
    });
    std::thread reader([&]() { atClient = ReadToEnd(client_); });
    ASSERT_TRUE(SendAll(client_, up));
    shutdown(client_, SHUT_WR);
    server.join();
    reader.join();
    // Compared through EXPECT_TRUE so that a failure prints a size and not megabytes of data.
    EXPECT_TRUE(atServer == up) << atServer.size() << " bytes reached the server";
    EXPECT_TRUE(atClient == down + last) << atClient.size() << " bytes reached the client";
    relay_.join();  // the server's end ended the relay
}

TEST_P(AdbRelayTest, TheServersEndEndsTheRelayWhileTheClientStillSends)
{
    std::thread sender([&]() {
        const std::string chunk = Pattern(65536, 4);
        // Sends until a write fails, so the client never ends its side by itself.
        while (SendAll(client_, chunk)) { }
    });
    ASSERT_TRUE(SendAll(server_, "bye"));
    shutdown(server_, SHUT_WR);
    EXPECT_EQ(ReadToEnd(client_), "bye");
    relay_.join();
    shutdown(client_, SHUT_RDWR);  // the relay closed its ends: the sender sees its writes fail
    sender.join();
}

TEST_P(AdbRelayTest, AStreamGoesOnAfterLongerThanTheIdleTime)
{
    ASSERT_TRUE(SendAll(client_, "ping"));
    EXPECT_EQ(ReadSome(server_, 4), "ping");
    ASSERT_TRUE(SendAll(server_, "pong"));
    EXPECT_EQ(ReadSome(client_, 4), "pong");
    // Outlasts the idle time by 700 ms. The exchange before it shows that the stream worked, and
    // the one after it that both directions still do.
    std::this_thread::sleep_for(std::chrono::milliseconds(kFrontRelayIdleMs + 700));
    ASSERT_TRUE(SendAll(client_, "again"));
    EXPECT_EQ(ReadSome(server_, 5), "again");
    ASSERT_TRUE(SendAll(server_, "back"));
    EXPECT_EQ(ReadSome(client_, 4), "back");
}

INSTANTIATE_TEST_SUITE_P(Paths, AdbRelayTest, testing::Values(RelayCase { "local", false }, RelayCase { "tcp", true }),
    [](const testing::TestParamInfo<RelayCase>& info) { return info.param.name; });
