// Reply bodies made by a source as the peer takes them: a window of the body in the reply queue, refilled as the
// socket drains.
#include "mongoose/MgInternal.h"

#include <algorithm>

bool MgFillFromSource(MgConn& conn, size_t& budget)
{
    if (conn.broken || !conn.source || budget == 0 || conn.QueuedInMemory() + kMgBodyPieceBytes > kMgBodyWindowBytes)
        return false;
    if (conn.QueuedInMemory() == 0)
        conn.lastWrite = MgClock::now();  // the peer has taken all: waiting for the source is no stall of its own
    const size_t want = std::min({ kMgBodyPieceBytes, budget, static_cast<size_t>(conn.sourceLeft) });
    const size_t at = conn.queue.size();
    conn.queue.resize(at + want);
    const int64_t got = conn.source->Read(&conn.queue[at], want);
    const size_t taken = got > 0 ? std::min(static_cast<size_t>(got), want) : 0;
    conn.queue.resize(at + taken);
    if (taken == 0) {
        conn.broken = true;  // the body cannot reach its length: the closed connection tells the peer
        conn.source.reset();
        conn.sourceLeft = 0;
        return false;
    }
    conn.sourceLeft -= static_cast<int64_t>(taken);
    budget -= taken;
    if (conn.sourceLeft == 0)
        conn.source.reset();
    return true;
}

int64_t mg_send_body(mg_connection* conn, std::unique_ptr<mg_body_source> source, int64_t length)
{
    MgConn& c = MgOf(conn);
    if (c.is_websocket || c.headersEnded || c.broken || c.job || !source || length < 0)
        return -1;
    MgEndBodyHeaders(c, length);
    if (length > 0 && !c.headOnly) {
        c.source = std::move(source);
        c.sourceLeft = length;
    }
    const bool queued = MgQueue(c, c.out.data(), c.out.size());
    c.out.clear();
    return queued ? length : -1;
}
