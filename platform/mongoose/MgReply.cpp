// Writing of replies: status line, headers, chunked body and the end of a reply.
#include "mongoose/MgInternal.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

const char* ReasonPhrase(int status)
{
    switch (status) {
    case 101:
        return "Switching Protocols";
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 400:
        return "Bad Request";
    case 401:
        return "Unauthorized";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 413:
        return "Payload Too Large";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

}  // namespace

void MgResetReply(MgConn& conn)
{
    conn.status_code = 0;
    conn.statusLine = conn.headersEnded = conn.chunked = conn.lengthHeader = conn.fileBody = false;
    conn.out.clear();
}

bool MgQueue(MgConn& conn, const void* data, size_t size)
{
    if (conn.broken)
        return false;
    if (conn.QueuedInMemory() + size > kMgMaxReplyQueueBytes) {
        conn.broken = true;
        return false;
    }
    if (conn.Queued() == 0)
        conn.lastWrite = MgClock::now();  // the stall clock starts with the first byte waiting
    conn.queue.append(static_cast<const char*>(data), size);
    MgFlush(conn);
    return !conn.broken;
}

bool MgWriteStops(MgConn& conn)
{
    if (errno == EINTR)
        return false;
    if (errno != EAGAIN && errno != EWOULDBLOCK)
        conn.broken = true;
    return true;
}

namespace {

// Waits until the socket takes bytes again; false (the connection broken) once the peer has taken nothing for
// kMgWriteStallMs.
bool WaitWritable(MgConn& conn)
{
    for (;;) {
        const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(MgClock::now() - conn.lastWrite);
        const long long left = kMgWriteStallMs - waited.count();
        if (left <= 0) {
            conn.broken = true;
            return false;
        }
        pollfd ready { conn.sock.Fd(), POLLOUT, 0 };
        const int n = poll(&ready, 1, static_cast<int>(left));
        if (n > 0)
            return true;  // writable, or an error the next send reports
        if (n < 0 && errno != EINTR) {
            conn.broken = true;
            return false;
        }
    }
}

// Writes the bytes from the caller's buffer, after the queued ones, waiting for the peer as long as it keeps taking
// bytes: for a chunk that the reply queue cannot hold. False when the connection broke.
bool WriteThrough(MgConn& conn, const char* data, size_t size)
{
    if (conn.Queued() == 0)
        conn.lastWrite = MgClock::now();  // the stall clock starts with the first byte waiting
    while (!conn.broken && conn.QueuedInMemory() > 0) {
        MgFlush(conn);
        if (conn.QueuedInMemory() > 0)
            WaitWritable(conn);
    }
    size_t done = 0;
    while (!conn.broken && done < size) {
        const ssize_t sent = send(conn.sock.Fd(), data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent >= 0) {
            done += static_cast<size_t>(sent);
            conn.lastWrite = MgClock::now();
        } else if (MgWriteStops(conn) && !conn.broken) {
            WaitWritable(conn);
        }
    }
    return !conn.broken;
}

}  // namespace

void MgFlush(MgConn& conn)
{
    while (!conn.broken && conn.QueuedInMemory() > 0) {
        const ssize_t sent = send(
            conn.sock.Fd(), conn.queue.data() + conn.queuePos, conn.QueuedInMemory(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (MgWriteStops(conn))
                break;
            continue;
        }
        conn.queuePos += static_cast<size_t>(sent);
        conn.lastWrite = MgClock::now();
    }
    if (conn.QueuedInMemory() == 0) {
        conn.queue.clear();
        conn.queuePos = 0;
    } else if (conn.queuePos > conn.queue.size() / 2) {
        conn.queue.erase(0, conn.queuePos);  // written bytes go once they are half the queue
        conn.queuePos = 0;
    }
    MgFlushFile(conn);
}

void MgPutStatusLine(MgConn& conn)
{
    if (conn.statusLine)
        return;
    if (conn.status_code == 0)
        conn.status_code = 200;
    char line[64];
    snprintf(line, sizeof line, "HTTP/1.1 %d %s\r\n", conn.status_code, ReasonPhrase(conn.status_code));
    conn.out.insert(0, line);
    conn.statusLine = true;
}

void MgFinishReply(MgConn& conn)
{
    if (!conn.headersEnded) {
        MgPutStatusLine(conn);
        if (conn.lengthHeader)
            conn.closeAfter = true;  // the handler promised a body it did not send
        else
            conn.out += "Content-Length: 0\r\n";
        if (conn.closeAfter)
            conn.out += "Connection: close\r\n";
        conn.out += "\r\n";
        conn.headersEnded = true;
    } else if (conn.chunked) {
        conn.out += "0\r\n\r\n";
    }
    MgQueue(conn, conn.out.data(), conn.out.size());
    conn.out.clear();
}

void mg_send_status(mg_connection* conn, int status_code)
{
    MgConn& c = MgOf(conn);
    if (c.status_code == 0 && !c.statusLine)
        c.status_code = status_code;
}

void mg_send_header(mg_connection* conn, const char* name, const char* value)
{
    MgConn& c = MgOf(conn);
    if (c.headersEnded)
        return;
    MgPutStatusLine(c);
    c.out.append(name).append(": ").append(value).append("\r\n");
    if (strcasecmp(name, "Content-Length") == 0)
        c.lengthHeader = true;
}

size_t mg_send_data(mg_connection* conn, const void* data, int data_len)
{
    MgConn& c = MgOf(conn);
    if (c.is_websocket || c.fileBody)
        return 0;  // replies are HTTP only; WebSocket peers get no data frames
    if (!c.headersEnded) {
        MgPutStatusLine(c);
        c.out += "Transfer-Encoding: chunked\r\n\r\n";
        c.headersEnded = c.chunked = true;
    }
    if (data_len <= 0 || c.broken)
        return 0;
    char size[24];
    snprintf(size, sizeof size, "%x\r\n", static_cast<unsigned>(data_len));
    c.out += size;
    const size_t length = static_cast<size_t>(data_len);
    bool ok = false;
    const size_t frame = c.out.size() + length + 2;
    if (c.QueuedInMemory() + frame <= kMgMaxReplyQueueBytes) {
        if (frame > kMgMaxQueuedBytes && c.queue.capacity() < c.queue.size() + frame)
            c.queue.reserve(c.queue.size() + frame);  // a large frame takes its own size, not a doubled queue
        ok = MgQueue(c, c.out.data(), c.out.size()) && MgQueue(c, data, length) && MgQueue(c, "\r\n", 2);
    } else {  // too large for the queue: sent as the peer takes it
        ok = WriteThrough(c, c.out.data(), c.out.size()) && WriteThrough(c, static_cast<const char*>(data), length)
            && MgQueue(c, "\r\n", 2);
    }
    c.out.clear();
    return ok ? static_cast<size_t>(data_len) : 0;
}

size_t mg_printf_data(mg_connection* conn, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int len = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(len > 0 ? static_cast<size_t>(len) : 0, '\0');
    if (len > 0)
        vsnprintf(&text[0], text.size() + 1, format, args);
    va_end(args);
    return mg_send_data(conn, text.data(), static_cast<int>(text.size()));
}
