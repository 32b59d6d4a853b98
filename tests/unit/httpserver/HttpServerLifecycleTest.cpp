// Listening, port conflicts, stopping and restarting of the local HTTP server.
#include "HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <gtest/gtest.h>
#include <thread>

namespace {

// Holds a port by listening on it.
class PortBlocker {
public:
    explicit PortBlocker(int port, in_addr_t address)
    {
        m_fd = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr {};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(port));
        addr.sin_addr.s_addr = htonl(address);
        bound = bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && listen(m_fd, 1) == 0;
    }
    ~PortBlocker() { close(m_fd); }
    bool bound = false;

private:
    int m_fd;
};

TEST(HttpServerLifecycle, PortInUseFailsAndNextPortServesWithOneObserver)
{
    for (int mode : { 1, 2 }) {
        const int port = FreePort();
        PortBlocker blocker(port, mode == 2 ? INADDR_LOOPBACK : INADDR_ANY);
        ASSERT_TRUE(blocker.bound);
        EventLog log;
        RecordingObserver all("all", log);
        CTavroHttpServer server;

        // The monitor's retry: Init, AddObserver and StartListen per port tried.
        int tried = port;
        server.Init(tried, mode);
        server.AddObserver("", &all);
        EXPECT_FALSE(server.StartListen());
        const auto before = std::chrono::steady_clock::now();
        server.UnInit();
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(100));

        bool started = false;
        for (int attempt = 0; attempt < 5 && !started; ++attempt) {
            server.Init(++tried, mode);
            server.AddObserver("", &all);
            started = server.StartListen();
        }
        ASSERT_TRUE(started);
        HttpReply reply = Exchange(tried, "GET", "/");
        if (mode == 1) {
            EXPECT_EQ(reply.body, "OK");  // once: the observer of the failed port was dropped
        }
        EXPECT_EQ(log.WaitFor(mode == 1 ? 3 : 1).size(), mode == 1 ? 3u : 1u);
    }
}

TEST(HttpServerLifecycle, MediaModeListensOnLoopbackOnly)
{
    const int port = FreePort();
    CTavroHttpServer server;
    server.Init(port, 2);
    ASSERT_TRUE(server.StartListen());
    // Another address of the same port is still free: the server did not take every interface.
    PortBlocker other(port, INADDR_LOOPBACK + 1);
    EXPECT_TRUE(other.bound);
}

TEST(HttpServerLifecycle, UnInitJoinsPollThreadAndStopsEvents)
{
    EventLog log;
    std::atomic<bool> stopped { false };
    std::atomic<int> callsAfterStop { 0 };
    RecordingObserver all("all", log);
    all.onCall = [&](HttpServerInfo*) {
        if (stopped)
            ++callsAfterStop;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // a slow observer call in progress
    };
    CTavroHttpServer server;
    const int port = FreePort();
    server.Init(port, 1);
    server.AddObserver("", &all);
    ASSERT_TRUE(server.StartListen());

    TestConnection conn(port);
    conn.Send("GET / HTTP/1.1\r\nHost: x\r\n\r\n");
    log.WaitFor(1);
    server.UnInit();  // waits for the call in progress
    stopped = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(callsAfterStop, 0);
    EXPECT_FALSE(TestConnection(port).Ok());
    server.UnInit();  // a second UnInit does nothing

    // A stopped server starts again after Init; the observers must be added anew.
    server.Init(port, 1);
    ASSERT_TRUE(server.StartListen());
    HttpReply reply = Exchange(port, "GET", "/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "");
}

TEST(HttpServerLifecycle, DestructorStopsRunningServer)
{
    const int port = FreePort();
    {
        CTavroHttpServer server;
        server.Init(port, 1);
        ASSERT_TRUE(server.StartListen());
        EXPECT_FALSE(server.StartListen());  // already running
    }
    EXPECT_FALSE(TestConnection(port).Ok());
}

TEST(HttpServerLifecycle, BadListeningValuesAreErrors)
{
    mg_server* server = mg_create_server(nullptr, nullptr);
    ASSERT_NE(server, nullptr);
    for (const char* value : { "", "0", "70000", "12x", "nowhere:80", "127.0.0.1:" })
        EXPECT_NE(mg_set_option(server, "listening_port", value), nullptr) << value;
    EXPECT_NE(mg_set_option(server, "document_root", "/"), nullptr);
    mg_destroy_server(&server);
    EXPECT_EQ(server, nullptr);
}

}  // namespace
