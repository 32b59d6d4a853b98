// Reply bodies sent from a file: its pages go into the socket through a pipe of the connection's (sendfile when
// none can be had), never through a copy.
#include "mongoose/MgInternal.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/sendfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>

namespace {

// While a file goes out, only full segments are sent (the end of the file sends the last one); set before the
// headers, it sends them in the first segment of the body.
void Cork(MgConn& conn, bool on)
{
    const int value = on ? 1 : 0;
    setsockopt(conn.sock.Fd(), IPPROTO_TCP, TCP_CORK, &value, sizeof value);
}

std::atomic<int> g_openPipes { 0 };

// Writes up to `want` of the file's next bytes; what the socket took, 0 when the file ended before its span, -1
// with errno set on a failure (EAGAIN: the socket is full). `asked` is what the socket was offered.
ssize_t SendSome(MgConn& conn, size_t want, size_t& asked)
{
    if (!conn.pipe.Valid()) {
        off_t at = static_cast<off_t>(conn.fileAt);
        asked = want;
        const ssize_t sent = sendfile(conn.sock.Fd(), conn.file.Fd(), &at, want);
        if (sent > 0)
            conn.fileAt += sent;
        return sent;
    }
    if (conn.piped == 0) {  // refilled once empty: the pipe never holds more than it was sized for
        loff_t at = static_cast<loff_t>(conn.fileAt);
        const size_t room = std::min(kMgPipeBytes, static_cast<size_t>(conn.fileLeft));
        const ssize_t got = splice(conn.file.Fd(), &at, conn.pipe.WriteFd(), nullptr, room, SPLICE_F_MOVE);
        if (got <= 0)
            return got;
        conn.fileAt += got;
        conn.piped = static_cast<size_t>(got);
    }
    asked = std::min(want, conn.piped);
    const ssize_t sent
        = splice(conn.pipe.ReadFd(), nullptr, conn.sock.Fd(), nullptr, asked, SPLICE_F_MOVE | SPLICE_F_NONBLOCK);
    if (sent > 0)
        conn.piped -= static_cast<size_t>(sent);
    return sent;
}

}  // namespace

void MgPipe::Open()
{
    Close();
    if (g_openPipes.fetch_add(1) >= kMgMaxPipes) {
        g_openPipes.fetch_sub(1);
        return;
    }
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) == 0) {
        m_read = MgFd(ends[0]);
        m_write = MgFd(ends[1]);
        // Sized so that each splice takes many pages from the file (sendfile's own pipe holds 16); the system's
        // per-user pipe limits may refuse it.
        if (fcntl(m_write.Fd(), F_SETPIPE_SZ, static_cast<int>(kMgPipeBytes)) >= static_cast<int>(kMgPipeBytes))
            return;
        m_read = MgFd();
        m_write = MgFd();
    }
    g_openPipes.fetch_sub(1);
}

void MgPipe::Close()
{
    if (!m_read.Valid())
        return;
    m_read = MgFd();
    m_write = MgFd();
    g_openPipes.fetch_sub(1);
}

void MgFlushFile(MgConn& conn)
{
    size_t budget = kMgFileBytesPerFlush;
    while (!conn.broken && conn.file.Valid() && conn.QueuedInMemory() == 0 && conn.fileLeft > 0 && budget > 0) {
        size_t asked = 0;
        const ssize_t sent = SendSome(conn, std::min(budget, static_cast<size_t>(conn.fileLeft)), asked);
        if (sent < 0) {
            if (MgWriteStops(conn))
                break;
            continue;
        }
        if (sent == 0) {
            conn.broken = true;  // the file ended before the length the reply gave
            break;
        }
        conn.fileLeft -= sent;
        budget -= static_cast<size_t>(sent);
        conn.lastWrite = MgClock::now();
        if (static_cast<size_t>(sent) < asked)
            break;  // the socket is full: poll says when it takes more
    }
    if (conn.fileLeft == 0 && conn.file.Valid()) {
        conn.file = MgFd();
        conn.pipe.Close();
        Cork(conn, false);
    }
}

int64_t mg_send_file_data(mg_connection* conn, int fd, int64_t offset, int64_t length)
{
    MgConn& c = MgOf(conn);
    struct stat st { };
    if (c.is_websocket || c.headersEnded || c.broken || c.job || offset < 0 || length < 0 || fstat(fd, &st) != 0
        || !S_ISREG(st.st_mode) || offset > st.st_size || length > st.st_size - offset)
        return -1;
    const bool body = length > 0 && !c.headOnly;
    MgFd file(body ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1);
    if (body && !file.Valid())
        return -1;
    MgEndBodyHeaders(c, length);
    if (body)
        Cork(c, true);
    const bool queued = MgQueue(c, c.out.data(), c.out.size());
    c.out.clear();
    if (!queued)
        return -1;
    if (body) {
        c.file = std::move(file);
        c.fileAt = offset;
        c.fileLeft = length;
        c.piped = 0;
        if (length >= static_cast<int64_t>(kMgPipeBytes))
            c.pipe.Open();  // a shorter span takes one sendfile
        MgFlushFile(c);
    }
    return c.broken ? -1 : length;
}
