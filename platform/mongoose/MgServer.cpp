// Server, listening socket, poll loop and the life of each connection.
#include "mongoose/MgInternal.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

constexpr size_t kReadChunk = 64 * 1024;
constexpr int kSendBuffer = 4 << 20;  // large media replies leave the observer in few, long writes

void AcceptAll(mg_server& server)
{
    for (;;) {
        sockaddr_in peer{};
        socklen_t len = sizeof peer;
        // Connections stay blocking: reads pass MSG_DONTWAIT, writes block up to the stall time.
        const int fd = accept4(server.listener.Fd(), reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
        if (fd < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        MgSocket sock(fd);
        if (server.conns.size() >= kMgMaxConnections)
            continue;
        auto conn = std::make_unique<MgConn>();
        conn->sock = std::move(sock);
        conn->handler = server.handler;
        conn->server_param = server.param;
        inet_ntop(AF_INET, &peer.sin_addr, conn->remote_ip, sizeof conn->remote_ip);
        conn->remote_port = ntohs(peer.sin_port);
        const int one = 1;
        setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        const timeval stall{kMgWriteStallMs / 1000, (kMgWriteStallMs % 1000) * 1000};
        setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &stall, sizeof stall);
        setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &kSendBuffer, sizeof kSendBuffer);
        server.conns.push_back(std::move(conn));
    }
}

void ReplyError(MgConn& conn, int status)
{
    MgResetReply(conn);
    conn.status_code = status;
    conn.closeAfter = true;
    MgFinishReply(conn);
}

void ServeRequest(MgConn& conn)
{
    MgResetReply(conn);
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
            MgFinishReply(conn);
        }
        return;
    }
    conn.Raise(MG_RECV);  // the kit keeps the request whole; the result is not used
    if (conn.Raise(MG_REQUEST) == MG_FALSE)
        mg_send_status(&conn, 404);
    MgFinishReply(conn);
}

// Serves what has arrived; false when the connection must close.
bool ServeInput(MgConn& conn)
{
    while (!conn.closeAfter && !conn.broken) {
        if (conn.is_websocket)
            return MgServeFrames(conn);
        switch (MgParseRequest(conn)) {
        case MgParse::Incomplete:
            return true;
        case MgParse::Bad:
            ReplyError(conn, 400);
            return false;
        case MgParse::TooLarge:
            ReplyError(conn, 413);
            return false;
        case MgParse::Done:
            ServeRequest(conn);
            break;
        }
    }
    return false;
}

// Reads what the socket holds and serves it; false when the connection must close.
bool ServeReadable(MgConn& conn)
{
    bool peerClosed = false;
    char buf[kReadChunk];
    while (conn.in.size() <= kMgMaxHeadBytes + kMgMaxBodyBytes) {
        const ssize_t n = recv(conn.sock.Fd(), buf, sizeof buf, MSG_DONTWAIT);
        if (n > 0) {
            conn.in.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) {
            peerClosed = true;
            break;
        }
        if (errno == EINTR)
            continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            break;
        return false;
    }
    return ServeInput(conn) && !peerClosed;
}

}  // namespace

MgSocket::~MgSocket()
{
    if (m_fd >= 0)
        close(m_fd);
}

MgSocket& MgSocket::operator=(MgSocket&& other) noexcept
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
    sockaddr_in addr{};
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

    MgSocket sock(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    const int one = 1;
    if (!sock.Valid() || setsockopt(sock.Fd(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        bind(sock.Fd(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(sock.Fd(), SOMAXCONN) != 0)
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
        fds.push_back({server->listener.Fd(), POLLIN, 0});
    for (auto& conn : server->conns) {
        fds.push_back({conn->sock.Fd(), POLLIN, 0});
        polled.push_back(conn.get());
    }
    if (fds.empty()) {
        usleep(static_cast<useconds_t>(milliseconds) * 1000);
        return time(nullptr);
    }
    if (poll(fds.data(), fds.size(), milliseconds) <= 0)
        return time(nullptr);

    const size_t first = server->listener.Valid() ? 1 : 0;
    std::vector<MgConn*> closing;
    for (size_t i = 0; i < polled.size(); ++i) {
        if (fds[first + i].revents && !ServeReadable(*polled[i]))
            closing.push_back(polled[i]);
    }
    for (MgConn* conn : closing) {
        conn->Raise(MG_CLOSE);
        server->conns.remove_if([conn](const std::unique_ptr<MgConn>& c) { return c.get() == conn; });
    }
    if (first && (fds[0].revents & POLLIN))
        AcceptAll(*server);
    return time(nullptr);
}
