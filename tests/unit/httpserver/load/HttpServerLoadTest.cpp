// A media server under load in a network namespace of its own: 300 idle and 300 slow clients, each opening a
// new connection whenever the server closes one, while a normal client keeps asking for a file.
#include "../HttpTestClient.h"
#include "PrivateNetwork.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

// Set once in main before the tests run; while it is false the load test is skipped.
bool g_privateNetwork = false;
constexpr int kMediaPort = 22483;  // the first port the iOS monitor gives a phone's media server
constexpr int kIdleClients = 300;
constexpr int kSlowClients = 300;
constexpr auto kLoadTime = std::chrono::seconds(8);
// A slow client sends one byte per interval, at most about 80 in the whole run.
constexpr auto kDripEvery = std::chrono::milliseconds(100);

// Returns -1 when either the socket or the connect fails. Crowd stores that value as it is and
// tries again on its next pass.
int Connect(int port)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// The crowd: idle clients send nothing, slow ones drip a request head that never ends. A client the server
// closed connects again at once.
class Crowd {
public:
    explicit Crowd(int port)
        : m_port(port)
    {
    }
    ~Crowd()
    {
        // The thread has to be joined before the descriptors are closed, because Run replaces them
        // as it goes.
        Stop();
        for (const Peer& peer : m_peers)
            close(peer.fd);
    }
    void Start()
    {
        // The peers are all in place before the thread starts; from then on only Run touches them
        // until it is joined. The first 300 are idle, the rest slow.
        for (int i = 0; i < kIdleClients + kSlowClients; ++i)
            m_peers.push_back({ Connect(m_port), i >= kIdleClients, 0 });
        m_thread = std::thread([this] { Run(); });
    }
    void Stop()
    {
        m_stop = true;
        // Makes a second call harmless: the test stops the crowd itself and the destructor does so
        // again.
        if (m_thread.joinable())
            m_thread.join();
    }
    int Reconnects() const { return m_reconnects; }

private:
    struct Peer {
        int fd;
        bool slow;
        size_t sent;
    };

    void Run()
    {
        const std::string head = "GET /slow.mov HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Pad: ";
        Clock::time_point nextDrip = Clock::now();
        std::vector<pollfd> fds(m_peers.size());
        while (!m_stop) {
            for (size_t i = 0; i < m_peers.size(); ++i)
                fds[i] = { m_peers[i].fd, POLLIN | POLLRDHUP, 0 };
            // poll ignores the entries with a descriptor of -1. The limit of 20 ms keeps the drips
            // on time and lets a stop be noticed soon.
            poll(fds.data(), fds.size(), 20);
            for (size_t i = 0; i < m_peers.size(); ++i) {
                // A connected peer with no event is left alone. Any event, even an answer to read,
                // is taken as the server being done with this client, and a peer at -1 is retried
                // on every pass.
                if (m_peers[i].fd >= 0 && !fds[i].revents)
                    continue;
                close(m_peers[i].fd);
                m_peers[i].fd = Connect(m_port);
                m_peers[i].sent = 0;
                // Counts attempts, so a connect that fails is included.
                ++m_reconnects;
            }
            if (Clock::now() < nextDrip)
                continue;
            // Counted from the last due time and not from now, so a slow pass is made up for and
            // the average rate holds.
            nextDrip += kDripEvery;
            for (Peer& peer : m_peers) {
                if (!peer.slow || peer.fd < 0)
                    continue;
                // The head is 48 bytes long, so after about 4.8 seconds the client goes on with
                // "a" as more of the X-Pad value. The blank line that would end the head never
                // comes.
                const char c = peer.sent < head.size() ? head[peer.sent] : 'a';
                // Must not block, since one full socket would hold up all the other peers.
                send(peer.fd, &c, 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                ++peer.sent;
            }
        }
    }

    const int m_port;
    std::vector<Peer> m_peers;
    std::thread m_thread;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_reconnects { 0 };
};

TEST(HttpServerLoad, NormalClientIsAnsweredWithinASecondWhileIdleAndSlowClientsCrowdTheServer)
{
    if (!g_privateNetwork)
        GTEST_SKIP() << "no network namespace of our own";
    EventLog log;
    RecordingObserver media("media", log);
    const std::string file(1024, 'p');
    media.onCall = [&](HttpServerInfo* info) {
        if (info->m_strUri == "/photo.jpg")
            info->SendData(file.data(), static_cast<int>(file.size()));
    };
    CTavroHttpServer server;
    server.Init(kMediaPort, 2);
    server.AddObserver("", &media);
    ASSERT_TRUE(server.StartListen());

    Crowd crowd(kMediaPort);
    crowd.Start();
    int answered = 0;
    long long slowest = 0;
    const Clock::time_point end = Clock::now() + kLoadTime;
    while (Clock::now() < end) {
        const Clock::time_point asked = Clock::now();
        // Exchange opens a new connection each time, so the normal client competes with the crowd
        // for a place in the server on every request.
        HttpReply reply = Exchange(kMediaPort, "GET", "/photo.jpg");
        const long long ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - asked).count();
        EXPECT_TRUE(reply.complete && reply.body == file) << "request " << answered;
        EXPECT_LT(ms, 1000) << "request " << answered;
        slowest = std::max(slowest, ms);
        ++answered;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // Joining the thread first makes the reconnect count final. It has to exceed 600 - 256 = 344.
    crowd.Stop();
    // The pause of 50 ms alone would allow at most 160 requests in 8 seconds; more than 50 means
    // that a round took less than about 160 ms on average.
    EXPECT_GT(answered, 50);
    // The crowd was larger than the connection table, and the deadline closed its slow heads too.
    EXPECT_GT(crowd.Reconnects(), kIdleClients + kSlowClients - 256);
    std::cout << answered << " requests answered, slowest " << slowest << " ms, " << crowd.Reconnects()
              << " crowd reconnects\n";
}

}  // namespace

int main(int argc, char** argv)
{
    g_privateNetwork = EnterPrivateNetwork();
    rlimit files {};
    // The 600 crowd sockets and the server's ends of them count against the same process limit.
    // Raising the soft limit to the hard one needs no privilege.
    if (getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur < files.rlim_max) {
        files.rlim_cur = files.rlim_max;
        setrlimit(RLIMIT_NOFILE, &files);
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
