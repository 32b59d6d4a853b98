// Inner state of the embedded HTTP server, shared by its units.
#pragma once

#include "mongoose/mongoose.h"

#include <chrono>
#include <list>
#include <memory>
#include <string>

// Bounds the kit puts on what a peer sends and on how long it may take.
constexpr size_t kMgMaxHeadBytes = 16 * 1024;       // request line and headers
constexpr size_t kMgMaxBodyBytes = 1024 * 1024;     // request body or WebSocket frame payload
constexpr int kMgMaxHeaders = 30;                   // size of mg_connection::http_headers
constexpr size_t kMgMaxConnections = 256;           // past this the longest-waiting idle connection makes room
constexpr int kMgAcceptsPerPoll = 64;               // a new connection is read before newer ones can push it out
constexpr int kMgRequestDeadlineMs = 5000;          // a whole request must arrive this soon after the connection
                                                    // opened or its last reply went out
constexpr int kMgWriteStallMs = 10000;              // a peer that takes no bytes for this long is dropped
constexpr size_t kMgMaxQueuedBytes = 4 * 1024 * 1024;    // above this, pipelined requests wait for the peer to read
constexpr size_t kMgMaxReplyQueueBytes = 64 * 1024 * 1024;  // above this the peer is dropped

using MgClock = std::chrono::steady_clock;

// Owns one socket descriptor.
class MgSocket {
public:
    MgSocket() = default;
    explicit MgSocket(int fd) : m_fd(fd) {}
    ~MgSocket();
    MgSocket(const MgSocket&) = delete;
    MgSocket& operator=(const MgSocket&) = delete;
    MgSocket(MgSocket&& other) noexcept : m_fd(other.m_fd) { other.m_fd = -1; }
    MgSocket& operator=(MgSocket&& other) noexcept;
    int Fd() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

enum class MgParse { Incomplete, Done, Bad, TooLarge };

struct MgConn : mg_connection {
    MgSocket sock;
    mg_handler_t handler = nullptr;
    std::string in;         // received bytes; those before inPos are consumed
    size_t inPos = 0;
    std::string head;       // request line and headers of the current request, cut into texts
    std::string uriText;    // decoded URI
    std::string body;       // current request body or frame payload
    std::string out;        // status line and headers of the reply being built
    std::string queue;      // reply bytes not written yet; those before queuePos are written
    size_t queuePos = 0;
    MgClock::time_point waitSince;  // start of the wait for the next request
    MgClock::time_point lastWrite;  // last time the peer took bytes (or the queue was filled from empty)
    bool statusLine = false;
    bool headersEnded = false;
    bool chunked = false;
    bool lengthHeader = false;  // the handler sent its own Content-Length
    bool closeAfter = false;    // close once the queued reply is out
    bool inputEnded = false;    // the peer sent all it will
    bool broken = false;        // the peer is gone or took too long; close now

    int Raise(mg_event ev) { return handler(this, ev); }
    size_t Unread() const { return in.size() - inPos; }
    const char* UnreadData() const { return in.data() + inPos; }
    void Consume(size_t n);
    size_t Queued() const { return queue.size() - queuePos; }
};

struct mg_server {
    void* param = nullptr;
    mg_handler_t handler = nullptr;
    MgSocket listener;
    std::list<std::unique_ptr<MgConn>> conns;
};

inline MgConn& MgOf(mg_connection* conn) { return *static_cast<MgConn*>(conn); }

// Request reading (MgRequest.cpp): parses one whole request from the unread input into the public fields.
MgParse MgParseRequest(MgConn& conn);
bool MgWantsClose(const MgConn& conn);

// Reply writing (MgReply.cpp). Bytes are queued and written as the socket takes them, never waiting.
void MgResetReply(MgConn& conn);
// Queues bytes; false when the connection is broken or its queue passed kMgMaxReplyQueueBytes (it is then broken).
bool MgQueue(MgConn& conn, const void* data, size_t size);
// Writes what the socket takes now; marks the connection broken when the peer is gone.
void MgFlush(MgConn& conn);
void MgPutStatusLine(MgConn& conn);
void MgFinishReply(MgConn& conn);

// WebSocket (MgWebSocket.cpp).
bool MgIsWebSocketUpgrade(const MgConn& conn);
void MgAcceptWebSocket(MgConn& conn);
// Serves the WebSocket frames waiting in the unread input; false when the connection must close.
bool MgServeFrames(MgConn& conn);
