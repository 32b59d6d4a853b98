// Local HTTP server on one port: hands requests and connection events to observers on its own poll thread.
#pragma once

#include "TavroExport.h"
#include "mongoose/mongoose.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Reply modes of a server.
constexpr int kHttpModePlain = 1;  // every IPv4 interface; requests answered 200 by the observers' HasDataSend;
                                   // WebSocket upgrades from no web page or from the server's own origin
constexpr int kHttpModeMedia = 2;  // loopback only, for requests whose Host is 127.0.0.1 or localhost;
                                   // answered 206 by the observers' NotifyHttpMsg; no WebSocket

// The first byte range of a request's "Range" header; the ranges after it are not served.
struct HttpByteRange {
    bool asked = false;   // the header names a well-formed byte range
    int64_t first = 0;    // its first byte (0 for a suffix range)
    int64_t last = -1;    // its last byte, -1 for the end of the file
    int64_t suffix = -1;  // "bytes=-N": the last N bytes; -1 otherwise

    // The bytes [start, end) it takes of a file of size bytes, the whole file when none was asked; false when none
    // of them lies in the file.
    bool Span(int64_t size, int64_t& start, int64_t& end) const;
};

// The range a "Range" value asks for: "bytes=" (unit in any case) then the first range of its list; not asked when
// the value is absent or malformed. Numbers too large for 64 bits count as the largest.
HttpByteRange HttpParseRange(const char* value);

// One event of a server, valid only during the observer calls that receive it.
class HttpServerInfo {
public:
    // Request variable from the query string or the form body, URL-decoded; empty when absent.
    std::string GetParam(const char* pszName) const;
    // Request header value; empty when absent.
    std::string GetHead(const char* pszName) const;
    // 0 for a GET request (method in any case), 1 for any other.
    int GetHttpType() const;
    // Dotted IPv4 address of the connection's peer; empty without a connection.
    std::string GetRemoteIP() const;
    // Sends bytes of the reply body: one chunk, or the bytes as they are after a Content-Length header (false for
    // bytes past it, which are dropped); the first call ends the headers. A large chunk waits for the peer to take
    // it. False when the peer is gone (nothing more reaches it). A HEAD request gets the headers alone.
    TAVRO_VESTREL_EXPORT bool SendData(const void* pData, int nLen);
    // Sends nLength bytes of the open file from nOffset as the whole reply body, written from the file as the
    // client takes them (the server keeps its own descriptor); the headers end here, with a Content-Length of
    // nLength unless one was sent (alone for a HEAD request). False, with nothing sent, when the body has started or
    // the span is not in the file.
    bool SendFile(int nFd, int64_t nOffset, int64_t nLength);

    int m_nType = 0;            // 0 WebSocket connected, 1 data received, 2 connection closed
    std::string m_strUri;       // decoded request URI with its leading "/", NUL bytes kept (media-mode requests to
                                // the empty key)
    int64_t m_nRangeStart = 0;  // first byte asked for by the Range header (set with m_strUri)
    HttpByteRange m_range;      // the range the Range header (name in any case) asks for (set with m_strUri)
    mg_connection* m_pConnection = nullptr;
};

// Observer of a server. Not deleted through this interface.
class HttpServerListen {
public:
    virtual void NotifyHttpMsg(HttpServerInfo* pInfo) = 0;
    virtual void HasDataSend(HttpServerInfo* pInfo) { pInfo->SendData("OK", 2); }

protected:
    ~HttpServerListen() = default;
};

// Observers are added before StartListen and the server is stopped by UnInit (or its destructor),
// from a thread other than its poll thread. Every observer call runs on the poll thread.
// The add-in constructs and destroys the Android monitor's server: those two are exported from libVestrel.
class CTavroHttpServer {
public:
    TAVRO_VESTREL_EXPORT CTavroHttpServer();
    TAVRO_VESTREL_EXPORT ~CTavroHttpServer();
    CTavroHttpServer(const CTavroHttpServer&) = delete;
    CTavroHttpServer& operator=(const CTavroHttpServer&) = delete;

    bool Init(int nPort, int nMode);
    // Appends the listener under the key (a URI without its leading "/"; "" receives every request).
    void AddObserver(const char* pszUri, HttpServerListen* pListener);
    // True when the port is bound and the poll thread runs; on failure the observers are dropped.
    bool StartListen();
    // Stops and joins the poll thread, drops the observers and closes the server.
    void UnInit();
    // Body of the poll thread.
    void PoolLoop();

private:
    struct ServerDeleter {
        void operator()(mg_server* pServer) const { mg_destroy_server(&pServer); }
    };

    static int ev_handler(mg_connection* pConn, mg_event ev);
    void InterCallback(mg_connection* pConn, HttpServerInfo* pInfo, int nRequest);

    int m_nPort = 0;
    std::map<std::string, std::vector<HttpServerListen*>> m_mapObservers;
    std::unique_ptr<mg_server, ServerDeleter> m_pServer;
    std::atomic<bool> m_bStop { false };
    std::thread m_thread;
    int m_nMode = kHttpModePlain;
};
