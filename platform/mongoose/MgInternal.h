// Inner state of the embedded HTTP server, shared by its units.
#pragma once

#include "mongoose/mongoose.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

// Bounds the kit puts on what a peer sends and on how long it may take.
constexpr size_t kMgMaxHeadBytes = 16 * 1024;          // request line and headers
constexpr size_t kMgMaxBodyBytes = 1024 * 1024;        // request body or WebSocket frame payload
constexpr int kMgMaxHeaders = 30;                      // size of mg_connection::http_headers
constexpr size_t kMgMaxConnections = 256;              // past this the longest-waiting idle connection makes room
constexpr int kMgAcceptsPerPoll = 64;                  // a new connection is read before newer ones can push it out
constexpr int kMgRequestDeadlineMs = 5000;             // a whole request must arrive this soon after the connection
                                                       // opened or its last reply went out
constexpr int kMgWriteStallMs = 10000;                 // a peer that takes no bytes for this long is dropped
constexpr size_t kMgMaxQueuedBytes = 4 * 1024 * 1024;  // above this, pipelined requests wait for the peer to read
constexpr size_t kMgMaxReplyQueueBytes = 64 * 1024 * 1024;  // above this the peer is dropped
constexpr size_t kMgFileBytesPerFlush = 8 * 1024 * 1024;    // a fast reader of a file lets the others have a turn
constexpr size_t kMgPipeBytes = 1024 * 1024;  // file bytes a splice moves at once (a pipe's size without privileges)
constexpr int kMgMaxPipes = 64;               // file pipes open at once in the process; other files go by sendfile
constexpr size_t kMgBodyWindowBytes = 4 * 1024 * 1024;  // bytes of a produced body held in a reply queue at most
constexpr size_t kMgBodyPieceBytes = 1024 * 1024;       // bytes a body source is asked for at once

// The write stall, scaled by the test wait setting.
int MgWriteStallMs();

using MgClock = std::chrono::steady_clock;

// Owns one descriptor: a socket, or the file a reply is sent from.
class MgFd {
public:
    MgFd() = default;
    explicit MgFd(int fd)
        : m_fd(fd)
    {
    }
    ~MgFd();
    MgFd(const MgFd&) = delete;
    MgFd& operator=(const MgFd&) = delete;
    MgFd(MgFd&& other) noexcept
        : m_fd(other.m_fd)
    {
        other.m_fd = -1;
    }
    MgFd& operator=(MgFd&& other) noexcept;
    int Fd() const { return m_fd; }
    bool Valid() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

// The pipe a file body goes through (MgFileBody.cpp); counted while open, so that the process never holds more
// than kMgMaxPipes (two descriptors each).
class MgPipe {
public:
    MgPipe() = default;
    ~MgPipe() { Close(); }
    MgPipe(const MgPipe&) = delete;
    MgPipe& operator=(const MgPipe&) = delete;
    // Opens a pipe of kMgPipeBytes; none when kMgMaxPipes are open or the system gives no such pipe.
    void Open();
    void Close();
    bool Valid() const { return m_read.Valid(); }
    int ReadFd() const { return m_read.Fd(); }
    int WriteFd() const { return m_write.Fd(); }

private:
    MgFd m_read, m_write;
};

enum class MgParse { Incomplete, Done, Bad, TooLarge };

// One deferred reply (mg_defer_reply), shared by its connection and the worker.
struct MgJob {
    std::function<void()> work;
    std::function<void(mg_connection*)> reply;
    std::atomic<bool> done { false };     // the work has run (or thrown)
    std::atomic<bool> dropped { false };  // the connection went first: the work is skipped if not begun
};

// The server's worker thread, started with the first deferred reply; runs the jobs in turn and wakes the poll after
// each. Joined when the server goes, dropping the jobs not begun.
class MgWorker {
public:
    MgWorker() = default;
    ~MgWorker();
    MgWorker(const MgWorker&) = delete;
    MgWorker& operator=(const MgWorker&) = delete;
    // False when the thread or its wake-up descriptor cannot be had.
    bool Add(std::shared_ptr<MgJob> job);
    // Readable while a finished job has not been noticed; -1 before the first job.
    int WakeFd() const { return m_wake.Fd(); }
    // Takes the wake-ups that came.
    void Drain();
    // Body of the thread.
    void Run();

private:
    MgFd m_wake;
    std::mutex m_mutex;
    std::condition_variable m_ready;
    std::deque<std::shared_ptr<MgJob>> m_jobs;
    bool m_stop = false;
    std::thread m_thread;
};

struct MgConn : mg_connection {
    MgFd sock;
    mg_handler_t handler = nullptr;
    mg_server* server = nullptr;
    std::string in;  // received bytes; those before inPos are consumed
    size_t inPos = 0;
    std::string head;     // request line and headers of the current request, cut into texts
    std::string uriText;  // decoded URI
    std::string body;     // current request body or frame payload
    std::string out;      // status line and headers of the reply being built
    std::string queue;    // reply bytes not written yet; those before queuePos are written
    size_t queuePos = 0;
    MgFd file;             // the file the reply body is sent from, after the queued bytes; closed once sent
    int64_t fileAt = 0;    // its next byte not yet taken into the pipe or the socket
    int64_t fileLeft = 0;  // its bytes not written yet (those in the pipe among them)
    MgPipe pipe;           // the pipe its bytes go through while it is sent; none: sendfile
    size_t piped = 0;      // file bytes in the pipe
    std::unique_ptr<mg_body_source> source;  // the produced body, after the queued bytes; gone once read whole
    int64_t sourceLeft = 0;                  // its bytes not read yet
    int64_t promised = -1;                   // the body length the handler's Content-Length gave, else -1
    int64_t bodySent = 0;                    // body bytes of a reply of promised length queued so far
    std::shared_ptr<MgJob> job;              // the deferred reply waiting for its work
    MgClock::time_point waitSince;           // start of the wait for the next request
    MgClock::time_point lastWrite;           // last time the peer took bytes (or the queue was filled from empty)
    bool statusLine = false;
    bool headersEnded = false;
    bool chunked = false;
    bool fileBody = false;      // the body is a file span or a source: nothing more is sent in this reply
    bool lengthHeader = false;  // the handler sent its own Content-Length
    bool headOnly = false;      // a HEAD request: the reply's headers without its body
    bool closeAfter = false;    // close once the queued reply is out
    bool inputEnded = false;    // the peer sent all it will
    bool broken = false;        // the peer is gone or took too long; close now

    ~MgConn();
    int Raise(mg_event ev) { return handler(this, ev); }
    size_t Unread() const { return in.size() - inPos; }
    const char* UnreadData() const { return in.data() + inPos; }
    void Consume(size_t n);
    // Reply bytes not written yet, the file's and the source's among them.
    size_t Queued() const { return QueuedInMemory() + static_cast<size_t>(fileLeft) + static_cast<size_t>(sourceLeft); }
    size_t QueuedInMemory() const { return queue.size() - queuePos; }
    // True while the next request must wait: the replies before it are not out far enough (a file or a source
    // goes out whole before anything after it is made, and a deferred reply is made first).
    bool Backlogged() const { return Queued() > kMgMaxQueuedBytes || file.Valid() || source || job; }
};

struct mg_server {
    void* param = nullptr;
    mg_handler_t handler = nullptr;
    MgFd listener;
    std::list<std::unique_ptr<MgConn>> conns;
    std::unique_ptr<MgWorker> worker;  // made with the first deferred reply; goes before the connections
};

inline MgConn& MgOf(mg_connection* conn) { return *static_cast<MgConn*>(conn); }

// Request reading (MgRequest.cpp): parses one whole request from the unread input into the public fields.
MgParse MgParseRequest(MgConn& conn);
bool MgWantsClose(const MgConn& conn);

// Reply writing (MgReply.cpp). Bytes are queued and written as the socket takes them, never waiting.
void MgResetReply(MgConn& conn);
// Queues bytes; false when the connection is broken or its queue passed kMgMaxReplyQueueBytes (it is then broken).
bool MgQueue(MgConn& conn, const void* data, size_t size);
// Writes what the socket takes now (queued bytes, then the file's); marks the connection broken when the peer is
// gone or the file ends before its span.
void MgFlush(MgConn& conn);
// After a failed write: true when writing stops for now (the socket is full, or the peer is gone and the
// connection broken), false when the write is to be tried again (EINTR).
bool MgWriteStops(MgConn& conn);
void MgPutStatusLine(MgConn& conn);
// Ends the headers of a reply whose whole body, length bytes, comes from a file or a source ("Content-Length" added
// unless the handler sent it); nothing else joins the reply.
void MgEndBodyHeaders(MgConn& conn, int64_t length);
void MgFinishReply(MgConn& conn);

// Produced bodies and deferred replies (MgDeferred.cpp): reads source pieces into the queue while it holds less
// than the window, at most budget bytes (taken off it); true when a piece came.
bool MgFillFromSource(MgConn& conn, size_t& budget);
// Makes the reply of a connection whose deferred work is done; true when one was made.
bool MgFinishDeferred(MgConn& conn);

// File bodies (MgFileBody.cpp): writes the file's bytes the socket takes now, once the queued ones are out, at most
// kMgFileBytesPerFlush per call; the file (and its pipe) is closed and the socket uncorked once all are out.
void MgFlushFile(MgConn& conn);

// WebSocket (MgWebSocket.cpp).
bool MgIsWebSocketUpgrade(const MgConn& conn);
void MgAcceptWebSocket(MgConn& conn);
// Serves the WebSocket frames waiting in the unread input; false when the connection must close.
bool MgServeFrames(MgConn& conn);
