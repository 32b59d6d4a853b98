// Server, listening socket, poll loop and the life of each connection.
#include "mongoose/MgInternal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr size_t kCompactAt = 64 * 1024;  // consumed input is dropped once it is this large and half the buffer
// A loopback peer has no path to probe or pace for; a system default that paces (BBR without a pacing queue) arms a
// timer for the sender's segments that costs more than it saves. Reno is allowed to every user.
constexpr char kLoopbackCongestion[] = "reno";

bool Expired(MgClock::time_point since, int ms, MgClock::time_point now)
{
    return now - since > std::chrono::milliseconds(ms);
}

// True when the connection only waits for a request: nothing queued, nothing half served.
bool Idle(const MgConn& conn) { return conn.Queued() == 0 && !conn.closeAfter && !conn.broken && !conn.job; }

// A connection that broke or stalled is reset when it closes: what it left unread in the kernel (up to the send
// buffer, which a peer that never reads would keep filled) goes at once instead of lingering.
void Reset(const MgConn& conn)
{
    const linger abort { 1, 0 };
    setsockopt(conn.sock.Fd(), SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
}

// Makes room for one more connection: the idle one that has waited longest goes. False when none is idle.
bool MakeRoom(mg_server& server)
{
    auto victim = server.conns.end();
    for (auto it = server.conns.begin(); it != server.conns.end(); ++it) {
        if (Idle(**it) && (victim == server.conns.end() || (*it)->waitSince < (*victim)->waitSince))
            victim = it;
    }
    if (victim == server.conns.end())
        return false;
    (*victim)->Raise(MG_CLOSE);
    server.conns.erase(victim);
    return true;
}

void AcceptSome(mg_server& server)
{
    for (int accepted = 0; accepted < kMgAcceptsPerPoll; ++accepted) {
        sockaddr_in peer {};
        socklen_t len = sizeof peer;
        const int fd
            = accept4(server.listener.Fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;  // counted, so the loop ends
            return;
        }
        MgFd sock(fd);
        if (server.conns.size() >= kMgMaxConnections && !MakeRoom(server))
            continue;
        auto conn = std::make_unique<MgConn>();
        conn->sock = std::move(sock);
        conn->handler = server.handler;
        conn->server_param = server.param;
        conn->server = &server;
        conn->waitSince = conn->lastWrite = MgClock::now();
        inet_ntop(AF_INET, &peer.sin_addr, conn->remote_ip, sizeof conn->remote_ip);
        conn->remote_port = ntohs(peer.sin_port);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        if ((ntohl(peer.sin_addr.s_addr) >> 24) == 127)
            setsockopt(fd, IPPROTO_TCP, TCP_CONGESTION, kLoopbackCongestion, sizeof kLoopbackCongestion - 1);
        server.conns.push_back(std::move(conn));
    }
}

void ReplyError(MgConn& conn, int status)
{
    MgResetReply(conn);
    conn.headOnly = false;
    conn.status_code = status;
    conn.closeAfter = true;
    MgFinishReply(conn);
}

void ServeRequest(MgConn& conn)
{
    MgResetReply(conn);
    conn.headOnly = strcmp(conn.request_method, "HEAD") == 0;
    conn.closeAfter = MgWantsClose(conn);
    if (conn.Raise(MG_AUTH) == MG_FALSE) {
        mg_send_status(&conn, 401);
        MgFinishReply(conn);
        return;
    }
    if (MgIsWebSocketUpgrade(conn)) {
        if (conn.Raise(MG_WS_HANDSHAKE) == MG_FALSE) {
            MgAcceptWebSocket(conn);
            conn.Raise(MG_WS_CONNECT);
        } else {
            conn.closeAfter = true;  // a refused upgrade leaves the connection in no known state
            MgFinishReply(conn);
        }
        return;
    }
    conn.Raise(MG_RECV);  // the kit keeps the request whole; the result is not used
    if (conn.Raise(MG_REQUEST) == MG_FALSE)
        mg_send_status(&conn, 404);
    if (!conn.job)
        MgFinishReply(conn);  // a deferred reply ends when it is made
}

// Serves the whole requests that have arrived, as long as the peer takes the replies.
void ServeInput(MgConn& conn)
{
    while (!conn.closeAfter && !conn.broken && !conn.Backlogged()) {
        if (conn.is_websocket) {
            if (!MgServeFrames(conn))
                conn.closeAfter = true;
            return;
        }
        switch (MgParseRequest(conn)) {
        case MgParse::Incomplete:
            return;
        case MgParse::Bad:
            ReplyError(conn, 400);
            return;
        case MgParse::TooLarge:
            ReplyError(conn, 413);
            return;
        case MgParse::Done:
            ServeRequest(conn);
            conn.waitSince = MgClock::now();
            break;
        }
    }
}

// Takes what the socket holds, up to the largest request the kit reads.
void ReadInput(MgConn& conn)
{
    char buf[kReadChunk];
    while (conn.Unread() <= kMgMaxHeadBytes + kMgMaxBodyBytes) {
        const ssize_t n = recv(conn.sock.Fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            conn.in.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n < 0)
            conn.broken = true;
        else
            conn.inputEnded = true;  // answer what came, then close
        return;
    }
}

// Input is read only while the peer takes its replies; a peer that does not read stalls only itself.
short WantedEvents(const MgConn& conn)
{
    short events = conn.Queued() > 0 ? POLLOUT : 0;
    if (!conn.closeAfter && !conn.inputEnded && !conn.Backlogged())
        events |= POLLIN;
    return events;
}

// One poll result for one connection; false when the connection must go.
bool Step(MgConn& conn, short revents, MgClock::time_point now)
{
    if (revents & (POLLERR | POLLNVAL))
        return false;
    if (MgFinishDeferred(conn)) {
        conn.waitSince = now;
        revents |= POLLOUT;  // its reply goes out, and the requests behind it are served
    }
    if (revents & POLLOUT) {
        MgFlush(conn);
        if (conn.Queued() == 0)
            conn.waitSince = now;
    }
    if (revents & (POLLIN | POLLHUP))
        ReadInput(conn);
    if (revents) {
        ServeInput(conn);
        if (conn.inputEnded && !conn.Backlogged())
            conn.closeAfter = true;  // every whole request that came is answered
    }
    if (conn.broken)
        return false;
    if (conn.job)
        return true;  // its work is bounded by the handler that deferred it
    if (conn.closeAfter && conn.Queued() == 0)
        return false;
    if (conn.Queued() > 0) {
        if (!Expired(conn.lastWrite, MgWriteStallMs(), now))
            return true;
        conn.broken = true;
        return false;
    }
    return conn.is_websocket || !Expired(conn.waitSince, kMgRequestDeadlineMs, now);
}

}  // namespace

void MgConn::Consume(size_t n)
{
    inPos += n;
    if (inPos == in.size()) {
        in.clear();
        inPos = 0;
    } else if (inPos >= kCompactAt && inPos > in.size() / 2) {
        in.erase(0, inPos);
        inPos = 0;
    }
}

MgFd::~MgFd()
{
    if (m_fd >= 0)
        close(m_fd);
}

MgFd& MgFd::operator=(MgFd&& other) noexcept
{
    if (this != &other) {
        if (m_fd >= 0)
            close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

mg_server* mg_create_server(void* server_param, mg_handler_t handler)
{
    mg_server* server = new (std::nothrow) mg_server;
    if (server) {
        server->param = server_param;
        server->handler = handler;
    }
    return server;
}

void mg_destroy_server(mg_server** server)
{
    if (!server || !*server)
        return;
    for (auto& conn : (*server)->conns)
        conn->Raise(MG_CLOSE);
    delete *server;
    *server = nullptr;
}

const char* mg_set_option(mg_server* server, const char* name, const char* value)
{
    if (!name || strcmp(name, "listening_port") != 0)
        return "No such option";
    const std::string text = value ? value : "";
    const size_t colon = text.rfind(':');
    const std::string portText = colon == std::string::npos ? text : text.substr(colon + 1);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    if (colon != std::string::npos && inet_pton(AF_INET, text.substr(0, colon).c_str(), &addr.sin_addr) != 1)
        return "Invalid listening address";
    if (portText.empty() || portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos)
        return "Invalid port";
    const unsigned long port = std::stoul(portText);
    if (port == 0 || port > 65535)
        return "Invalid port";
    addr.sin_port = htons(static_cast<uint16_t>(port));

    MgFd sock(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int one = 1;
    if (!sock.Valid() || setsockopt(sock.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0
        || bind(sock.Fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0
        || listen(sock.Fd(), SOMAXCONN) != 0)
        return "Cannot bind to port";
    server->listener = std::move(sock);
    return nullptr;
}

time_t mg_poll_server(mg_server* server, int milliseconds)
{
    std::vector<pollfd> fds;
    std::vector<MgConn*> polled;
    fds.reserve(server->conns.size() + 1);
    if (server->listener.Valid())
        fds.push_back({ server->listener.Fd(), POLLIN, 0 });
    for (auto& conn : server->conns) {
        fds.push_back({ conn->sock.Fd(), WantedEvents(*conn), 0 });
        polled.push_back(conn.get());
    }
    const int wake = server->worker ? server->worker->WakeFd() : -1;
    if (wake >= 0)
        fds.push_back({ wake, POLLIN, 0 });
    if (fds.empty()) {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return time(nullptr);
    }
    if (poll(fds.data(), fds.size(), milliseconds) < 0 && errno != EINTR)
        return time(nullptr);

    if (wake >= 0 && (fds.back().revents & POLLIN))
        server->worker->Drain();
    // Every connection is looked at on every poll, so deadlines pass also for silent peers.
    const size_t first = server->listener.Valid() ? 1 : 0;
    const MgClock::time_point now = MgClock::now();
    std::vector<MgConn*> closing;
    for (size_t i = 0; i < polled.size(); ++i) {
        if (!Step(*polled[i], fds[first + i].revents, now))
            closing.push_back(polled[i]);
    }
    for (MgConn* conn : closing) {
        if (conn->broken)
            Reset(*conn);
        conn->Raise(MG_CLOSE);
        server->conns.remove_if([conn](const std::unique_ptr<MgConn>& c) { return c.get() == conn; });
    }
    if (first && (fds[0].revents & POLLIN))
        AcceptSome(*server);
    return time(nullptr);
}
