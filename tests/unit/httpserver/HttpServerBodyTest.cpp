// Replies whose body the server makes as the peer reads it, HEAD replies, Content-Length bodies and replies whose
// work runs off the poll thread: each reply carries exactly what its headers state, and no peer holds another.
#include "HttpTestClient.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

long long MsSince(Clock::time_point start)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

constexpr int64_t kMiB = 1024 * 1024;

char Byte(int64_t at) { return static_cast<char>((at * 131) ^ (at >> 13)); }

std::string Pattern(int64_t from, int64_t count)
{
    std::string text(static_cast<size_t>(count), '\0');
    for (int64_t i = 0; i < count; ++i)
        text[static_cast<size_t>(i)] = Byte(from + i);
    return text;
}

// The pattern from a start, counting the bytes it was asked for; fails once it has given failAt bytes.
class PatternSource : public mg_body_source {
public:
    PatternSource(int64_t at, std::atomic<int64_t>& given, int64_t failAt = -1)
        : m_at(at)
        , m_given(given)
        , m_failAt(failAt)
    {
    }
    int64_t Read(char* into, size_t size) override
    {
        if (m_failAt >= 0 && m_given + static_cast<int64_t>(size) > m_failAt)
            return 0;
        for (size_t i = 0; i < size; ++i)
            into[i] = Byte(m_at + static_cast<int64_t>(i));
        m_at += static_cast<int64_t>(size);
        m_given += static_cast<int64_t>(size);
        return static_cast<int64_t>(size);
    }

private:
    int64_t m_at;
    std::atomic<int64_t>& m_given;
    int64_t m_failAt;
};

std::string Request(const std::string& method, const std::string& path)
{
    return method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
}

int HeaderCount(const HttpReply& reply, const std::string& name)
{
    int count = 0;
    for (const auto& header : reply.headers)
        count += strcasecmp(header.first.c_str(), name.c_str()) == 0 ? 1 : 0;
    return count;
}

class BodyTest : public ServerTest {
protected:
    std::atomic<int64_t> given { 0 };
};

// A body of the length asked for ("/LENGTH"), with the handler's own Content-Length or the kit's, reaches the peer
// whole and unchunked, and the connection serves the next request.
TEST_F(BodyTest, ProducedBodyArrivesWholeWithOneContentLength)
{
    observer.onCall = [this](HttpServerInfo* info) {
        const int64_t length = std::stoll(info->m_strUri.substr(2));
        mg_send_status(info->m_pConnection, 206);
        if (info->m_strUri[1] == 'h')
            mg_send_header(info->m_pConnection, "Content-Length", std::to_string(length).c_str());
        mg_send_body(info->m_pConnection, std::make_unique<PatternSource>(7, given), length);
    };
    Start(kHttpModeMedia);
    TestConnection conn(port);
    for (const char* path : { "/k0", "/h1", "/k3145733", "/h20971520", "/k5" }) {
        conn.Send(Request("GET", path));
        const HttpReply reply = conn.ReadReply();
        const int64_t length = std::stoll(std::string(path + 2));
        ASSERT_TRUE(reply.complete) << path;
        EXPECT_EQ(reply.status, 206);
        EXPECT_EQ(HeaderCount(reply, "Content-Length"), 1) << path;
        EXPECT_EQ(reply.Header("Content-Length"), std::to_string(length));
        EXPECT_FALSE(reply.HasHeader("Transfer-Encoding"));
        EXPECT_TRUE(reply.body == Pattern(7, length)) << path << " body of " << reply.body.size();
    }
}

// HEAD gets the status and headers a GET gets and no body, whatever kind of body the GET has; the source is never
// read, and the GET after it on the same connection is answered right.
TEST_F(BodyTest, HeadGetsTheHeadersOfGetAndNoBody)
{
    char name[] = "/tmp/http_body_test_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    const std::string file = Pattern(0, 3000);
    ASSERT_EQ(write(fd, file.data(), file.size()), static_cast<ssize_t>(file.size()));
    observer.onCall = [&](HttpServerInfo* info) {
        mg_connection* c = info->m_pConnection;
        mg_send_status(c, 206);
        mg_send_header(c, "Accept-Ranges", "bytes");
        if (info->m_strUri == "/source") {
            mg_send_body(c, std::make_unique<PatternSource>(0, given), 3000);
        } else if (info->m_strUri == "/file") {
            info->SendFile(fd, 0, 3000);
        } else if (info->m_strUri == "/length") {
            mg_send_header(c, "Content-Length", "3000");
            info->SendData(file.data(), 1000);
            info->SendData(file.data() + 1000, 2000);
        } else {
            info->SendData(file.data(), 3000);
        }
    };
    Start(kHttpModeMedia);
    for (const char* path : { "/source", "/file", "/length", "/chunked" }) {
        TestConnection conn(port);
        conn.Send(Request("HEAD", path) + Request("GET", path));
        const HttpReply head = conn.ReadReply(true);
        const HttpReply get = conn.ReadReply();
        ASSERT_TRUE(get.complete) << path;
        EXPECT_EQ(head.status, 206) << path;
        EXPECT_EQ(head.headers, get.headers) << path;
        EXPECT_TRUE(get.body == file) << path;
    }
    EXPECT_EQ(given, 3000);  // the GET's body alone
    close(fd);
    unlink(name);
}

// SendData after a Content-Length sends the bytes as they are and no more than promised; a body left short closes
// the connection, the only way the peer can tell.
TEST_F(BodyTest, SendDataKeepsToTheContentLength)
{
    const struct {
        const char* path;
        std::vector<std::string> sends;
        std::vector<bool> results;
        std::string body;
        bool closed;
    } cases[] = {
        { "/exact", { "abcd", "efghij" }, { true, true }, "abcdefghij", false },
        { "/over", { "abcd", "ABCDEFGHIJ" }, { true, false }, "abcdABCDEF", false },
        { "/short", { "abcd" }, { true }, "abcd", true },
    };
    std::mutex mutex;
    std::vector<bool> results;
    std::atomic<bool> done { false };
    observer.onCall = [&](HttpServerInfo* info) {
        mg_send_status(info->m_pConnection, 200);
        mg_send_header(info->m_pConnection, "Content-Length", "10");
        for (const auto& c : cases) {
            if (info->m_strUri != c.path)
                continue;
            std::vector<bool> sent;
            for (const std::string& piece : c.sends)
                sent.push_back(info->SendData(piece.data(), static_cast<int>(piece.size())));
            std::lock_guard<std::mutex> lock(mutex);
            results = sent;
            done = true;
        }
    };
    Start(kHttpModeMedia);
    for (const auto& c : cases) {
        done = false;
        TestConnection conn(port);
        conn.Send(Request("GET", c.path));
        const HttpReply reply = conn.ReadReply();
        EXPECT_FALSE(reply.HasHeader("Transfer-Encoding")) << c.path;
        if (c.closed) {
            EXPECT_FALSE(reply.complete) << c.path;
            EXPECT_TRUE(conn.ClosedByPeer()) << c.path;
        } else {
            EXPECT_TRUE(reply.complete) << c.path;
            EXPECT_EQ(reply.body, c.body) << c.path;
        }
        for (int i = 0; i < 200 && !done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::lock_guard<std::mutex> lock(mutex);
        EXPECT_EQ(results, c.results) << c.path;
    }
}

// A reader that takes 1 MiB of a large body and stops: the source is read only a window ahead of it, and another
// peer is answered meanwhile. A source that fails ends its reply short and closes the connection.
TEST_F(BodyTest, PausedReaderHoldsNoOneAndSourcesStayAWindowAhead)
{
    observer.onCall = [this](HttpServerInfo* info) {
        mg_send_status(info->m_pConnection, 206);
        if (info->m_strUri == "/big")
            mg_send_body(info->m_pConnection, std::make_unique<PatternSource>(0, given), 256 * kMiB);
        else if (info->m_strUri == "/failing")
            mg_send_body(info->m_pConnection, std::make_unique<PatternSource>(0, given, 3 * kMiB), 10 * kMiB);
        else
            info->SendData("OK", 2);
    };
    Start(kHttpModeMedia);
    TestConnection paused(port);
    const int small = 64 * 1024;
    setsockopt(paused.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    paused.Send(Request("GET", "/big"));
    ASSERT_EQ(paused.ReadRaw(static_cast<size_t>(kMiB)).size(), static_cast<size_t>(kMiB));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 3; ++i) {
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(Exchange(port, "GET", "/small").body, "OK");
        EXPECT_LT(MsSince(asked), 1000);
    }
    // What the reader took, the kit's window and what the sockets hold between them.
    EXPECT_LT(given, 16 * kMiB);
    EXPECT_GE(given, kMiB);

    given = 0;
    TestConnection failing(port);
    failing.Send(Request("GET", "/failing"));
    const HttpReply reply = failing.ReadReply();
    EXPECT_EQ(reply.Header("Content-Length"), std::to_string(10 * kMiB));
    EXPECT_FALSE(reply.complete);
    EXPECT_TRUE(failing.ClosedByPeer());
    EXPECT_EQ(Exchange(port, "GET", "/small").body, "OK");
}

// Work the test releases: deferred replies wait for it while other peers are served, requests pipelined behind one
// are answered after it in order, one that asks to close gets its reply before the close, and a peer that resets its
// connection first gets no reply made (its work not run when it had not begun).
TEST_F(BodyTest, DeferredRepliesWaitForTheirWorkAlone)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false;
    std::atomic<int> worked { 0 }, replied { 0 };
    observer.onCall = [&](HttpServerInfo* info) {
        const std::string uri = info->m_strUri;
        if (uri == "/now") {
            info->SendData("now", 3);
            return;
        }
        mg_send_status(info->m_pConnection, 404);  // dropped by the deferral
        const bool deferred = mg_defer_reply(
            info->m_pConnection,
            [&] {
                std::unique_lock<std::mutex> lock(mutex);
                changed.wait(lock, [&] { return released; });
                ++worked;
            },
            [&, uri](mg_connection* c) {
                ++replied;
                mg_send_status(c, 206);
                mg_send_body(c, std::make_unique<PatternSource>(0, given), static_cast<int64_t>(uri.size()));
            });
        EXPECT_TRUE(deferred);
    };
    Start(kHttpModeMedia);
    TestConnection first(port);
    first.Send(Request("GET", "/slow") + Request("GET", "/now"));
    auto second = std::make_unique<TestConnection>(port);
    second->Send(Request("GET", "/slower"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        const Clock::time_point asked = Clock::now();
        EXPECT_EQ(Exchange(port, "GET", "/now").body, "now");
        EXPECT_LT(MsSince(asked), 1000);
    }
    // The second's work has not begun: once its peer has gone, only the first's runs.
    const linger reset { 1, 0 };
    setsockopt(second->Fd(), SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
    second.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    {
        std::lock_guard<std::mutex> lock(mutex);
        released = true;
    }
    changed.notify_all();
    const HttpReply slow = first.ReadReply();
    ASSERT_TRUE(slow.complete);
    EXPECT_EQ(slow.status, 206);
    EXPECT_EQ(slow.body, Pattern(0, 5));
    EXPECT_EQ(first.ReadReply().body, "now");
    EXPECT_EQ(worked, 1);
    EXPECT_EQ(replied, 1);
    // A request that asks for the connection to close after its reply gets the deferred reply first.
    const HttpReply closing = Exchange(port, "GET", "/closing");
    EXPECT_EQ(closing.status, 206);
    EXPECT_EQ(closing.body, Pattern(0, 8));
}

}  // namespace
