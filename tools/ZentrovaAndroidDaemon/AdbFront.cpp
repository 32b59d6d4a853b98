// The adb server front: its own answers, the real server's start and stop, and the connection relay.
#include "AdbFront.h"
#include "AdbLib/adb_words.h"
#include "adb/adb_io.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

constexpr int kRealServerStartMs = 10000;
constexpr size_t kRelayBuffer = 1024 * 1024;

// Reads one request (four hex digits of length, then the text); false on a malformed one.
bool ReadRequest(int fd, std::string* raw, std::string* text)
{
    char len_hex[5] = {};
    if (!ReadFdExactly(fd, len_hex, 4))
        return false;
    char* end = nullptr;
    unsigned long len = strtoul(len_hex, &end, 16);
    if (end != len_hex + 4 || len == 0)
        return false;
    text->resize(len);
    if (!ReadFdExactly(fd, &(*text)[0], len))
        return false;
    *raw = std::string(len_hex, 4) + *text;
    return true;
}

int ConnectLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int ListenLoopback(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return -1;
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int FreeLoopbackPort()
{
    int fd = ListenLoopback(0);
    if (fd < 0)
        return -1;
    sockaddr_in addr{};
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

} // namespace

CAdbFront::CAdbFront(std::string real_adb, int port) : m_realAdb(std::move(real_adb)), m_port(port) {}

CAdbFront::~CAdbFront()
{
    InterStopRealServer();
    if (m_listenFd >= 0)
        close(m_listenFd);
}

bool CAdbFront::Start()
{
    m_listenFd = ListenLoopback(m_port);
    if (m_listenFd < 0) {
        fprintf(stderr, "cannot bind 127.0.0.1:%d: %s\n", m_port, strerror(errno));
        return false;
    }
    if (!InterStartRealServer()) {
        fprintf(stderr, "cannot start the adb server %s\n", m_realAdb.c_str());
        return false;
    }
    return true;
}

bool CAdbFront::InterStartRealServer()
{
    m_privatePort = FreeLoopbackPort();
    if (m_privatePort <= 0)
        return false;
    std::string port = std::to_string(m_privatePort);
    pid_t parent = getpid();
    m_realPid = fork();
    if (m_realPid < 0)
        return false;
    if (m_realPid == 0) {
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
        execl(m_realAdb.c_str(), "adb", "-P", port.c_str(), "nodaemon", "server", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kRealServerStartMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (InterRealServerAnswers())
            return true;
        if (waitpid(m_realPid, nullptr, WNOHANG) == m_realPid) {
            m_realPid = -1;
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool CAdbFront::InterRealServerAnswers() const
{
    int fd = ConnectLoopback(m_privatePort);
    if (fd < 0)
        return false;
    char status[4];
    bool ok = SendProtocolString(fd, "host:version") && ReadFdExactly(fd, status, 4) &&
              memcmp(status, "OKAY", 4) == 0;
    close(fd);
    return ok;
}

void CAdbFront::InterStopRealServer()
{
    std::lock_guard<std::mutex> lock(m_stopMutex);
    if (m_realPid <= 0)
        return;
    kill(m_realPid, SIGTERM);
    while (waitpid(m_realPid, nullptr, 0) < 0 && errno == EINTR) {
    }
    m_realPid = -1;
}

int CAdbFront::Run()
{
    while (true) {
        int client = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (m_stopping) {
                std::this_thread::sleep_for(std::chrono::seconds(1));
                continue;
            }
            if (errno == EINTR || errno == ECONNABORTED || errno == EMFILE)
                continue;
            return 1;
        }
        std::thread([this, client]() { InterServe(client); }).detach();
    }
}

void CAdbFront::InterServe(int client)
{
    std::string raw, request;
    if (!ReadRequest(client, &raw, &request)) {
        close(client);
        return;
    }
    if (request == "host:kill" || request == "host:" TAVRO_ADB_CLOSE_WORD) {
        // Gives up the port and stops the real server before answering, so that a client that sees the
        // connection close finds both gone; then this process ends.
        m_stopping = true;
        shutdown(m_listenFd, SHUT_RDWR);
        InterStopRealServer();
        // The close word is a query: its reply is an empty text.
        if (WriteFdExactly(client, "OKAY") && request != "host:kill")
            SendProtocolString(client, "");
        close(client);
        _exit(0);
    }
    if (request == "host:version") {
        char version[5];
        snprintf(version, sizeof(version), "%04x", TAVRO_ADB_SERVER_VERSION);
        if (WriteFdExactly(client, "OKAY"))
            SendProtocolString(client, version);
    } else if (request == "host:" TAVRO_ADB_IDENTITY_WORD) {
        if (WriteFdExactly(client, "OKAY"))
            SendProtocolString(client, TAVRO_ADB_IDENTITY_WORD);
    } else {
        InterRelay(client, raw);
    }
    close(client);
}

void CAdbFront::InterRelay(int client, const std::string& raw)
{
    int server = ConnectLoopback(m_privatePort);
    if (server < 0) {
        if (WriteFdExactly(client, "FAIL"))
            SendProtocolString(client, "adb server is not running");
        return;
    }
    if (!WriteFdExactly(server, raw)) {
        close(server);
        return;
    }
    // Copies both ways; an end of input on one side is passed on as a half close to the other.
    pollfd fds[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
    bool open_in[2] = {true, true};
    std::string buf(kRelayBuffer, '\0');
    while (open_in[0] || open_in[1]) {
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            break;
        }
        bool failed = false;
        for (int i = 0; i < 2 && !failed; ++i) {
            if (!open_in[i] || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            ssize_t n = read(fds[i].fd, &buf[0], buf.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                open_in[i] = false;
                fds[i].fd = -1;
                shutdown(i == 0 ? server : client, SHUT_WR);
                // The server side ending ends the stream; a client may half close while still reading.
                if (i == 1)
                    open_in[0] = false;
                continue;
            }
            failed = !WriteFdExactly(i == 0 ? server : client, buf.data(), static_cast<size_t>(n));
        }
        if (failed)
            break;
    }
    close(server);
}
