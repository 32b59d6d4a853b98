// Raw loopback HTTP client and recording observers for the local HTTP server tests.
#include "HttpTestClient.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdlib>
#include <strings.h>
#include <thread>

// Unlike HasHeader this compares case too, so a test that looks up a value also checks how the
// server spells the name.
std::string HttpReply::Header(const std::string& name) const
{
    for (const auto& h : headers)
        if (h.first == name)
            return h.second;
    return std::string();
}

bool HttpReply::HasHeader(const std::string& name) const
{
    for (const auto& h : headers)
        if (strcasecmp(h.first.c_str(), name.c_str()) == 0)
            return true;
    return false;
}

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, which asks the system to pick an unused one.
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    // bind does not write the chosen port back, so it has to be read from the socket before that
    // is closed.
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

TestConnection::TestConnection(int port)
{
    m_fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr {};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failed connect leaves -1, which Ok reports and the destructor skips.
    if (connect(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

TestConnection::~TestConnection()
{
    if (m_fd >= 0)
        close(m_fd);
}

void TestConnection::Send(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // send may take only part of the data, hence the loop. MSG_NOSIGNAL turns a write to a
        // closed connection into an error return; without it SIGPIPE would end the whole test
        // program.
        ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

void TestConnection::SendNonBlocking(const std::string& bytes)
{
    size_t done = 0;
    while (done < bytes.size()) {
        // With MSG_DONTWAIT a full socket buffer ends the loop and the rest is dropped, so a test
        // can fill a connection that the server is not reading without blocking.
        ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}

// POLLRDHUP reports the peer's close even while unread data is waiting, which a read would have to
// drain first. Waits at most 100 ms.
bool TestConnection::HungUp()
{
    pollfd pfd { m_fd, POLLRDHUP, 0 };
    return poll(&pfd, 1, 100) > 0 && (pfd.revents & (POLLERR | POLLHUP | POLLRDHUP));
}

// Adds the result of one recv to m_buf. False stands for five seconds of silence, an error or the
// end of the stream alike; callers treat them all as no more data.
bool TestConnection::Fill()
{
    pollfd pfd { m_fd, POLLIN, 0 };
    if (poll(&pfd, 1, 5000) <= 0)
        return false;
    char buf[65536];
    ssize_t n = recv(m_fd, buf, sizeof buf, 0);
    if (n <= 0)
        return false;
    m_buf.append(buf, static_cast<size_t>(n));
    return true;
}

// Bytes beyond n stay in m_buf for the next read. When the stream ends first, the bytes that did
// arrive stay there as well.
std::string TestConnection::ReadRaw(size_t n)
{
    while (m_buf.size() < n)
        if (!Fill())
            return std::string();
    std::string out = m_buf.substr(0, n);
    m_buf.erase(0, n);
    return out;
}

bool TestConnection::ClosedByPeer()
{
    pollfd pfd { m_fd, POLLIN, 0 };
    if (poll(&pfd, 1, 2000) <= 0)
        return false;
    char c;
    // Peeking leaves the stream as it was. Only an orderly close gives 0: unread bytes in the
    // socket or a reset make this false, while bytes already in m_buf do not count.
    return recv(m_fd, &c, 1, MSG_PEEK) == 0;
}

// Every early return leaves complete false, so a test can tell a cut-off reply from a whole one.
// What follows the reply stays in m_buf for the next call.
HttpReply TestConnection::ReadReply(bool headOnly)
{
    HttpReply reply;
    size_t headEnd;
    while ((headEnd = m_buf.find("\r\n\r\n")) == std::string::npos)
        if (!Fill())
            return reply;
    std::string head = m_buf.substr(0, headEnd);
    m_buf.erase(0, headEnd + 4);
    size_t lineEnd = head.find("\r\n");
    std::string statusLine = head.substr(0, lineEnd);
    reply.status = atoi(statusLine.c_str() + statusLine.find(' ') + 1);
    while (lineEnd != std::string::npos) {
        size_t next = head.find("\r\n", lineEnd + 2);
        // lineEnd is the CRLF before the header line, hence the steps of 2. The last line has no
        // CRLF of its own, as head stops before the blank line, so it runs to the end.
        std::string line = head.substr(lineEnd + 2, next == std::string::npos ? std::string::npos : next - lineEnd - 2);
        size_t colon = line.find(':');
        // The value starts two characters after the colon, which expects exactly one space:
        // "Content-Length: 0" gives "0".
        if (colon != std::string::npos)
            reply.headers.emplace_back(line.substr(0, colon), line.substr(colon + 2));
        lineEnd = next;
    }
    // What follows a 101 is WebSocket frames, left for ReadRaw. A reply to HEAD may state a length
    // without sending a body, so waiting for one would only time out.
    if (reply.status == 101 || headOnly)
        return reply.complete = true, reply;
    if (reply.Header("Transfer-Encoding") == "chunked") {
        for (;;) {
            size_t sizeEnd;
            while ((sizeEnd = m_buf.find("\r\n")) == std::string::npos)
                if (!Fill())
                    return reply;
            // Chunk sizes are hexadecimal and the parse stops at the CR: "100000" is 1048576
            // bytes.
            size_t size = strtoul(m_buf.c_str(), nullptr, 16);
            m_buf.erase(0, sizeEnd + 2);
            // The two extra bytes are the CRLF after the data. For the last chunk, of size 0, they
            // are the closing blank line, so the next reply starts cleanly.
            std::string chunk = ReadRaw(size + 2);
            if (chunk.size() != size + 2)
                return reply;
            if (size == 0)
                return reply.complete = true, reply;
            reply.body += chunk.substr(0, size);
        }
    }
    if (reply.HasHeader("Content-Length")) {
        size_t len = strtoul(reply.Header("Content-Length").c_str(), nullptr, 10);
        reply.body = ReadRaw(len);
        reply.complete = reply.body.size() == len;
        return reply;
    }
    // Without a length only the end of the stream marks the end of the body. Fill cannot tell that
    // from a timeout, so complete stays false.
    while (Fill()) { }
    reply.body = m_buf;
    m_buf.clear();
    return reply;
}

HttpReply Exchange(int port, const std::string& method, const std::string& path, const std::string& extraHeaders,
    const std::string& body)
{
    TestConnection conn(port);
    // A refused connection gives a default reply: status 0 and complete false.
    if (!conn.Ok())
        return HttpReply();
    std::string request = method + " " + path + " HTTP/1.1\r\nConnection: close\r\n" + extraHeaders;
    if (extraHeaders.find("Host:") == std::string::npos)
        request += "Host: 127.0.0.1\r\n";
    if (!body.empty())
        request += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    conn.Send(request + "\r\n" + body);
    return conn.ReadReply();
}

void EventLog::Add(const std::string& event)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_events.push_back(event);
}

std::vector<std::string> EventLog::Events() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_events;
}

std::vector<std::string> EventLog::WaitFor(size_t count) const
{
    // 200 rounds of 10 ms make the two seconds. On a timeout the shorter list is returned, so the
    // caller's comparison shows what is missing.
    for (int i = 0; i < 200 && Events().size() < count; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return Events();
}

void RecordingObserver::NotifyHttpMsg(HttpServerInfo* pInfo)
{
    // Events without a URI are logged by type, as "all:notify t1"; those with one by URI and range
    // start, as "all:notify /v.mp4 500".
    if (pInfo->m_strUri.empty())
        m_log.Add(m_name + ":notify t" + std::to_string(pInfo->m_nType));
    else
        m_log.Add(m_name + ":notify " + pInfo->m_strUri + " " + std::to_string(pInfo->m_nRangeStart));
    if (onCall)
        onCall(pInfo);
}

void RecordingObserver::HasDataSend(HttpServerInfo* pInfo)
{
    m_log.Add(m_name + ":send");
    if (onCall)
        onCall(pInfo);
    // The base class sends the default "OK" reply. It comes last, so onCall can still act on the
    // connection before it.
    HttpServerListen::HasDataSend(pInfo);
}
