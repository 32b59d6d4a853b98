// Inner state of the embedded HTTP server, shared by its units.
#pragma once

#include "mongoose/mongoose.h"

#include <sys/uio.h>
#include <list>
#include <memory>
#include <string>

// Bounds the kit puts on what a peer sends.
constexpr size_t kMgMaxHeadBytes = 16 * 1024;       // request line and headers
constexpr size_t kMgMaxBodyBytes = 1024 * 1024;     // request body or WebSocket frame payload
constexpr int kMgMaxHeaders = 30;                   // size of mg_connection::http_headers
constexpr size_t kMgMaxConnections = 256;
constexpr int kMgWriteStallMs = 10000;              // a peer that takes no bytes for this long is dropped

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
    std::string in;         // received bytes not consumed yet
    std::string head;       // request line and headers of the current request, cut into texts
    std::string uriText;    // decoded URI
    std::string body;       // current request body or frame payload
    std::string out;        // reply bytes not written yet
    bool statusLine = false;
    bool headersEnded = false;
    bool chunked = false;
    bool lengthHeader = false;  // the handler sent its own Content-Length
    bool closeAfter = false;    // close once the current reply is out
    bool broken = false;        // the peer stopped taking bytes

    int Raise(mg_event ev) { return handler(this, ev); }
};

struct mg_server {
    void* param = nullptr;
    mg_handler_t handler = nullptr;
    MgSocket listener;
    std::list<std::unique_ptr<MgConn>> conns;
};

inline MgConn& MgOf(mg_connection* conn) { return *static_cast<MgConn*>(conn); }

// Request reading (MgRequest.cpp): parses one whole request from conn.in into the public fields.
MgParse MgParseRequest(MgConn& conn);
bool MgWantsClose(const MgConn& conn);

// Reply writing (MgReply.cpp).
void MgResetReply(MgConn& conn);
bool MgWrite(MgConn& conn, const iovec* iov, int count);
void MgPutStatusLine(MgConn& conn);
void MgFinishReply(MgConn& conn);

// WebSocket (MgWebSocket.cpp).
bool MgIsWebSocketUpgrade(const MgConn& conn);
void MgAcceptWebSocket(MgConn& conn);
// Serves the WebSocket frames waiting in conn.in; false when the connection must close.
bool MgServeFrames(MgConn& conn);
