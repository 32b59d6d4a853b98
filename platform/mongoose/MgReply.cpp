// Writing of replies: status line, headers, body bytes (chunked, or as they are after a Content-Length) and the end
// of a reply.
#include "mongoose/MgInternal.h"

#include "TestWait.h"

#include <poll.h>
#include <strings.h>
#include <sys/socket.h>
#include <algorithm>
#include <chrono>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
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
    case 416:
        return "Range Not Satisfiable";
    case 500:
        return "Internal Server Error";
    default:
        return "Status";
    }
}

// A Content-Length value; 0 when it is no plain number (no body then goes out).
int64_t PromisedLength(const char* value)
{
    char* end = nullptr;
    const long long length = value && *value >= '0' && *value <= '9' ? strtoll(value, &end, 10) : 0;
    return end && *end == '\0' && length > 0 ? length : 0;
}

}  // namespace

int MgWriteStallMs()
{
    static const int stall = TestWaitMs(kMgWriteStallMs);
    return stall;
}

void MgResetReply(MgConn& conn)
{
    conn.status_code = 0;
    conn.statusLine = conn.headersEnded = conn.chunked = conn.lengthHeader = conn.fileBody = false;
    conn.promised = -1;
    conn.bodySent = 0;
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
        const long long left = MgWriteStallMs() - waited.count();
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

// Writes what the socket takes now of the queued bytes.
void SendQueued(MgConn& conn)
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
}

}  // namespace

void MgFlush(MgConn& conn)
{
    size_t budget = kMgFileBytesPerFlush;  // a fast reader of a produced body lets the others have a turn
    do
        SendQueued(conn);
    while (MgFillFromSource(conn, budget));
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

void MgEndBodyHeaders(MgConn& conn, int64_t length)
{
    MgPutStatusLine(conn);
    if (!conn.lengthHeader)
        conn.out += "Content-Length: " + std::to_string(length) + "\r\n";
    conn.out += "\r\n";
    conn.headersEnded = conn.fileBody = true;
}

void MgFinishReply(MgConn& conn)
{
    if (!conn.headersEnded) {
        MgPutStatusLine(conn);
        if (conn.lengthHeader && conn.promised > 0 && !conn.headOnly)
            conn.closeAfter = true;  // the handler promised a body it did not send
        else
            conn.out += "Content-Length: 0\r\n";
        if (conn.closeAfter)
            conn.out += "Connection: close\r\n";
        conn.out += "\r\n";
        conn.headersEnded = true;
    } else if (conn.headOnly) {
        // the headers alone, as they stand
    } else if (conn.chunked) {
        conn.out += "0\r\n\r\n";
    } else if (!conn.fileBody && conn.bodySent < conn.promised) {
        conn.closeAfter = true;  // short of its Content-Length: only the closed connection tells the peer
    }
    MgQueue(conn, conn.out.data(), conn.out.size());
    conn.out.clear();
}

void mg_send_status(mg_connection* conn, int status_code)
{
    MgConn& c = MgOf(conn);
    if (c.status_code == 0 && !c.statusLine && !c.job)
        c.status_code = status_code;
}

void mg_send_header(mg_connection* conn, const char* name, const char* value)
{
    MgConn& c = MgOf(conn);
    if (c.headersEnded || c.job)
        return;
    MgPutStatusLine(c);
    c.out.append(name).append(": ").append(value).append("\r\n");
    if (strcasecmp(name, "Content-Length") == 0 && !c.lengthHeader) {
        c.lengthHeader = true;
        c.promised = PromisedLength(value);
    }
}

size_t mg_send_data(mg_connection* conn, const void* data, int data_len)
{
    MgConn& c = MgOf(conn);
    if (c.is_websocket || c.fileBody || c.job)
        return 0;  // replies are HTTP only; WebSocket peers get no data frames
    if (!c.headersEnded) {
        MgPutStatusLine(c);
        c.chunked = !c.lengthHeader;
        c.out += c.chunked ? "Transfer-Encoding: chunked\r\n\r\n" : "\r\n";
        c.headersEnded = true;
    }
    if (data_len <= 0 || c.broken)
        return 0;
    if (c.headOnly)
        return static_cast<size_t>(data_len);  // the headers go out with the end of the reply
    size_t length = static_cast<size_t>(data_len);
    if (c.chunked) {
        char size[24];
        snprintf(size, sizeof size, "%x\r\n", static_cast<unsigned>(data_len));
        c.out += size;
    } else {
        length = static_cast<size_t>(std::min<int64_t>(data_len, std::max<int64_t>(c.promised - c.bodySent, 0)));
        c.bodySent += static_cast<int64_t>(length);
    }
    const size_t tail = c.chunked ? 2 : 0;
    bool ok = false;
    const size_t frame = c.out.size() + length + tail;
    if (c.QueuedInMemory() + frame <= kMgMaxReplyQueueBytes) {
        if (frame > kMgMaxQueuedBytes && c.queue.capacity() < c.queue.size() + frame)
            c.queue.reserve(c.queue.size() + frame);  // a large frame takes its own size, not a doubled queue
        ok = MgQueue(c, c.out.data(), c.out.size()) && MgQueue(c, data, length) && MgQueue(c, "\r\n", tail);
    } else {  // too large for the queue: sent as the peer takes it
        ok = WriteThrough(c, c.out.data(), c.out.size()) && WriteThrough(c, static_cast<const char*>(data), length)
            && MgQueue(c, "\r\n", tail);
    }
    c.out.clear();
    return ok && length == static_cast<size_t>(data_len) ? length : 0;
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
