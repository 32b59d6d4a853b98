// The adb server front: the real server's start and stop, its own answers, and the start of each relay.
#include "AdbFront.h"
#include "AdbFrontLimits.h"
#include "AdbRelay.h"
#include "AdbLib/adb_front_socket.h"
#include "AdbLib/adb_words.h"
#include "adb/adb_io.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <cstddef>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

// How long the real server may take to answer its first version request before the start counts as
// failed.
constexpr int kRealServerStartMs = 10000;
int ConnectLoopback(int port)
{
    // Close-on-exec keeps the front's sockets out of the adb program it starts, which could
    // otherwise hold a connection or port open after the front closed it.
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Port 0 lets the kernel choose a port. The caller owns the returned descriptor; -1 means nothing
// was left open.
int ListenLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    // Lets a restarted front bind its port while connections of the previous one are still in
    // TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Has the kernel pick a port, reads its number and closes the socket again, because the adb server
// must bind that port itself.
int FreeLoopbackPort()
{
    int fd = ListenLoopback(0);
    if (fd < 0)
        return -1;
    sockaddr_in addr {};
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

// Listens on an abstract local socket; -1 when it cannot (the TCP port serves alone then).
int ListenLocal(const std::string& name)
{
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, so the text goes in from the second byte and needs
    // one byte more than its length.
    if (name.size() + 1 >= sizeof(addr.sun_path))
        return -1;
    memcpy(addr.sun_path + 1, name.data(), name.size());
    // The length must stop at the end of the name: in an abstract address trailing zeros would
    // count as part of it, and clients would look for another name.
    const socklen_t len = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + name.size());
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 || listen(fd, SOMAXCONN) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Asks for enough descriptors for every connection the front takes, as far as the hard limit allows.
void RaiseFileLimit()
{
    rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= static_cast<rlim_t>(kFrontWantedFiles))
        return;
    // A process without privileges can raise its soft limit only up to the hard one, so the
    // smaller of the two is asked for. A failure is ignored and the old limit stays.
    limit.rlim_cur = limit.rlim_max == RLIM_INFINITY ? static_cast<rlim_t>(kFrontWantedFiles)
                                                     : std::min<rlim_t>(limit.rlim_max, kFrontWantedFiles);
    setrlimit(RLIMIT_NOFILE, &limit);
}

}  // namespace

CAdbFront::CAdbFront(std::string real_adb, int port)
    : m_realAdb(std::move(real_adb))
    , m_port(port)
{
}

CAdbFront::~CAdbFront()
{
    // The child is stopped and reaped first; the descriptors are closed after that, where they
    // were opened.
    InterStopRealServer();
    if (m_listenFd >= 0)
        close(m_listenFd);
    if (m_localFd >= 0)
        close(m_localFd);
    if (m_epollFd >= 0)
        close(m_epollFd);
}

bool CAdbFront::Start()
{
    RaiseFileLimit();
    // Binding comes before the real server's start, so a front whose port is taken gives up
    // without having launched anything.
    m_listenFd = ListenLoopback(m_port);
    if (m_listenFd < 0) {
        fprintf(stderr, "cannot bind 127.0.0.1:%d: %s\n", m_port, strerror(errno));
        return false;
    }
    m_localFd = ListenLocal(AdbFrontSocketName(m_port));
    if (!InterStartRealServer()) {
        fprintf(stderr, "cannot start the adb server %s\n", m_realAdb.c_str());
        return false;
    }
    return true;
}

// Forks the real server on a private port, then asks for its version until it answers, exits or
// runs out of time. After a timeout m_realPid still names the child, so the destructor can stop
// it.
bool CAdbFront::InterStartRealServer()
{
    m_privatePort = FreeLoopbackPort();
    if (m_privatePort <= 0)
        return false;
    std::string port = std::to_string(m_privatePort);
    // Taken before the fork, so that the child can tell whether its parent is still the same.
    pid_t parent = getpid();
    m_realPid = fork();
    if (m_realPid < 0)
        return false;
    if (m_realPid == 0) {
        // Linux sends this signal when the thread that forked ends, so Start must run on a thread
        // that lasts as long as the front. A parent that died before this call would send nothing,
        // hence the check that follows.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1);
        int null_fd = open("/dev/null", O_RDWR);
        if (null_fd >= 0) {
            dup2(null_fd, STDIN_FILENO);
            dup2(null_fd, STDOUT_FILENO);
            dup2(null_fd, STDERR_FILENO);
        }
        // The real server must not see the front's port as its own.
        unsetenv("ANDROID_ADB_SERVER_PORT");
        unsetenv("ADB_SERVER_SOCKET");
        // "nodaemon" keeps the server in this very process, so m_realPid is the one to signal and
        // wait for.
        execl(m_realAdb.c_str(), "adb", "-P", port.c_str(), "nodaemon", "server", static_cast<char*>(nullptr));
        // Reached only when the program could not be run; _exit skips the exit handlers and
        // buffers copied from the parent.
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealServerStartMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (InterRealServerVersion(&m_realVersion))
            return true;
        // Reaps a server that ended early. The pid is cleared because the system may give it to
        // another process, which a later stop would then signal.
        if (waitpid(m_realPid, nullptr, WNOHANG) == m_realPid) {
            m_realPid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool CAdbFront::InterRealServerVersion(std::string* version) const
{
    int fd = ConnectLoopback(m_privatePort);
    if (fd < 0)
        return false;
    char status[4];
    std::string reply, error;
    // The exchange is the request, a four-byte status, then the version as text. It must be four
    // hex digits, such as 0029, and version is written only when every step succeeds.
    bool ok = SendProtocolString(fd, "host:version") && ReadFdExactly(fd, status, 4) && memcmp(status, "OKAY", 4) == 0
        && ReadProtocolString(fd, &reply, &error) && reply.size() == 4
        && reply.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    close(fd);
    if (ok)
        *version = reply;
    return ok;
}

void CAdbFront::InterStopRealServer()
{
    // The destructor and a close request can both come here; whoever is second finds the pid
    // cleared and returns.
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_realPid <= 0)
        return;
    kill(m_realPid, SIGTERM);
    // Waits until the server is gone, starting over when a signal interrupts the wait.
    while (waitpid(m_realPid, nullptr, 0) < 0 && errno == EINTR) { }
    m_realPid = -1;
}

// Takes over the client: it is closed and taken off m_open here, or both duties pass to the relay.
void CAdbFront::InterAnswer(int client, std::string raw, bool local)
{
    // raw begins with the four hex digits of the text's length, as in 000Chost:version with its 12
    // characters. It must hold at least those four, or substr throws.
    const std::string request = raw.substr(4);
    if (request == "host:kill" || request == "host:" TAVRO_ADB_CLOSE_WORD) {
        // Gives up the port and stops the real server before answering, so that a client that sees the
        // connection close finds both gone; then this process ends.
        shutdown(m_listenFd, SHUT_RDWR);
        if (m_localFd >= 0)
            shutdown(m_localFd, SHUT_RDWR);
        InterStopRealServer();
        // The close word is a query: its reply is an empty text.
        if (WriteFdExactly(client, "OKAY") && request != "host:kill")
            SendProtocolString(client, "");
        close(client);
        // Ends the process without running destructors, as detached relay threads may still be
        // using this object.
        _exit(0);
    }
    if (request == "host:version") {
        char ours[5];
        snprintf(ours, sizeof(ours), "%04x", TAVRO_ADB_SERVER_VERSION);
        // Clients on the local socket are told the front's own version. Those on the TCP port get
        // the real server's, or the front's when none is known.
        if (WriteFdExactly(client, "OKAY"))
            SendProtocolString(client, local || m_realVersion.empty() ? std::string(ours) : m_realVersion);
    } else if (request == "host:" TAVRO_ADB_IDENTITY_WORD) {
        if (WriteFdExactly(client, "OKAY"))
            SendProtocolString(client, TAVRO_ADB_IDENTITY_WORD);
    } else {
        // The request goes on whole, length digits included, because the real server has yet to
        // read it.
        InterStartRelay(client, std::move(raw));
        return;
    }
    close(client);
    --m_open;
}

void CAdbFront::InterStartRelay(int client, std::string raw)
{
    try {
        // The thread owns the client from here on. It is detached, so nobody joins it, and m_open
        // is atomic because these threads lower it.
        std::thread([this, client, raw = std::move(raw)]() {
            InterRelay(client, raw);
            close(client);
            --m_open;
        }).detach();
    } catch (const std::system_error&) {
        // No thread to be had: this connection is closed, the others go on.
        close(client);
        --m_open;
    }
}

void CAdbFront::InterRelay(int client, const std::string& raw)
{
    int server = ConnectLoopback(m_privatePort);
    if (server < 0) {
        if (WriteFdExactly(client, "FAIL"))
            SendProtocolString(client, "adb server is not running");
        return;
    }
    // Replays the request the front has already read, before the relay carries what follows. Only
    // the server side is closed here; the client belongs to the calling thread.
    if (WriteFdExactly(server, raw))
        AdbRelay(client, server);
    close(server);
}
