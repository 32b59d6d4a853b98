// Local HTTP server: listening, poll thread and the hand-over of events to observers.
#include "mongoose/TavroHttpServer.h"

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <limits>
#include <system_error>

namespace {

// PoolLoop looks at the stop flag only between polls, so on an idle server UnInit may wait about
// this long for the join.
constexpr int kPollMs = 30;
constexpr int kVarBufferSize = 512;
// Stays below kVarBufferSize so that the zero-filled tail of GetParam's buffer still ends the
// text.
constexpr int kVarLimit = 510;

// Skips blanks and tabs.
const char* SkipBlanks(const char* p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
    return p;
}

// Reads the decimal digits at p into value, the largest value when they pass it; false when there are none.
bool ReadNumber(const char*& p, int64_t& value)
{
    // With no digit, p and value are left untouched; HttpParseRange relies on this to keep last at
    // -1 for "bytes=500-".
    if (*p < '0' || *p > '9')
        return false;
    value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // The limit is tested before multiplying, so nothing overflows. With 922337203685477580
        // read so far, a 7 gives exactly the 64-bit maximum, while an 8 fails the test and
        // saturates. Later digits keep it there and are still consumed, leaving p behind the whole
        // number.
        value = value > (std::numeric_limits<int64_t>::max() - digit) / 10 ? std::numeric_limits<int64_t>::max()
                                                                           : value * 10 + digit;
    }
    return true;
}

// Splits "name[:port]"; false when a port is given that is not a number from 1 to 65535.
bool SplitHost(const std::string& host, std::string& name)
{
    const size_t colon = host.rfind(':');
    name = host.substr(0, colon);
    if (colon == std::string::npos)
        return true;
    const std::string port = host.substr(colon + 1);
    // These checks also keep std::stol from throwing: it gets one to five digits and nothing else.
    // "65536" passes here and is refused by the range test below.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long value = std::stol(port);
    return value >= 1 && value <= 65535;
}

// True when a request names this computer's loopback interface as its host (or names none). Requests
// for other host names reach a media server only through DNS rebinding of a web page.
bool IsLoopbackHost(const char* host)
{
    if (!host)
        return true;
    std::string name;
    if (!SplitHost(host, name))
        return false;
    return strcasecmp(name.c_str(), "127.0.0.1") == 0 || strcasecmp(name.c_str(), "localhost") == 0;
}

// A WebSocket upgrade from a web page carries the page's origin; only a page of this server itself, or a
// client that is no web page (no Origin), may open one.
bool IsOwnOrigin(const mg_connection* conn)
{
    const char* origin = mg_get_header(conn, "Origin");
    if (!origin)
        return true;
    const char* host = mg_get_header(conn, "Host");
    const char* rest = strstr(origin, "://");
    return host && rest && strcasecmp(rest + 3, host) == 0;
}

// Thread body of internal linkage, so that no thread type of this copy is exported.
struct PollThread {
    CTavroHttpServer* server;
    void operator()() const { server->PoolLoop(); }
};

}  // namespace

bool HttpByteRange::Span(int64_t size, int64_t& start, int64_t& end) const
{
    start = 0;
    end = size;
    if (asked && suffix >= 0) {
        // For 1000 bytes, a suffix of 200 gives [800, 1000), and a suffix of 5000 gives the whole
        // file. A suffix of 0 or an empty file has no bytes to give and returns false.
        start = suffix < size ? size - suffix : 0;
        return suffix > 0 && size > 0;
    }
    if (asked) {
        start = first;
        // The header's last byte is inclusive and end is exclusive: "0-499" of 1000 bytes gives
        // [0, 500). Comparing with size before adding 1 keeps a saturated last from overflowing.
        end = last >= 0 && last < size ? last + 1 : size;
    }
    // False also for an empty file when no range was asked, so callers cannot read false as a bad
    // range alone.
    return start < size;
}

HttpByteRange HttpParseRange(const char* value)
{
    HttpByteRange range;
    if (!value)
        return range;
    const char* p = SkipBlanks(value);
    if (strncasecmp(p, "bytes", 5) != 0)
        return range;
    p = SkipBlanks(p + 5);
    if (*p != '=')
        return range;
    p = SkipBlanks(p + 1);
    while (*p == ',')  // empty list elements are allowed
        p = SkipBlanks(p + 1);
    // Numbers are gathered in a second object, so each malformed exit returns the untouched
    // default and no half-read range gets out.
    HttpByteRange asked;
    if (*p == '-') {
        ++p;
        if (!ReadNumber(p, asked.suffix))
            return range;
    } else {
        if (!ReadNumber(p, asked.first) || *p++ != '-')
            return range;
        // No digits after the dash is valid and means up to the end of the file; "500-499" makes
        // the header malformed.
        if (ReadNumber(p, asked.last) && asked.last < asked.first)
            return range;
    }
    p = SkipBlanks(p);
    // "0-99,200-299" is accepted as 0-99 and the rest is not looked at, while "0-99x" is refused.
    if (*p != '\0' && *p != ',')
        return range;
    asked.asked = true;
    return asked;
}

std::string HttpServerInfo::GetParam(const char* pszName) const
{
    if (!m_pConnection || !pszName)
        return std::string();
    char buf[kVarBufferSize] = {};
    if (mg_get_var(m_pConnection, pszName, buf, kVarLimit) < 0)
        return std::string();
    return buf;
}

std::string HttpServerInfo::GetHead(const char* pszName) const
{
    const char* value = m_pConnection && pszName ? mg_get_header(m_pConnection, pszName) : nullptr;
    return value ? value : std::string();
}

int HttpServerInfo::GetHttpType() const
{
    const char* method = m_pConnection ? m_pConnection->request_method : nullptr;
    return method && strcasecmp(method, "GET") == 0 ? 0 : 1;
}

std::string HttpServerInfo::GetRemoteIP() const
{
    return m_pConnection ? std::string(m_pConnection->remote_ip) : std::string();
}

bool HttpServerInfo::SendData(const void* pData, int nLen)
{
    // A partial send counts as failure. A negative length is compared as 0.
    return m_pConnection && static_cast<int>(mg_send_data(m_pConnection, pData, nLen)) == std::max(nLen, 0);
}

bool HttpServerInfo::SendFile(int nFd, int64_t nOffset, int64_t nLength)
{
    return m_pConnection && mg_send_file_data(m_pConnection, nFd, nOffset, nLength) >= 0;
}

CTavroHttpServer::CTavroHttpServer() = default;

// The poll thread must be joined before the members go, since destroying a joinable std::thread
// terminates the program.
CTavroHttpServer::~CTavroHttpServer() { UnInit(); }

bool CTavroHttpServer::Init(int nPort, int nMode)
{
    m_nPort = nPort;
    m_nMode = nMode;
    m_bStop = false;
    return true;
}

void CTavroHttpServer::AddObserver(const char* pszUri, HttpServerListen* pListener)
{
    // The pointer is kept without ownership, so the listener must outlive its registration. Adding
    // it twice under one key gets it called twice per event.
    m_mapObservers[pszUri ? pszUri : ""].push_back(pListener);
}

bool CTavroHttpServer::StartListen()
{
    // This refusal leaves the running server and its observers as they are, unlike the failure
    // path at the end.
    if (m_thread.joinable())
        return false;
    m_pServer.reset(mg_create_server(this, &CTavroHttpServer::ev_handler));
    if (m_pServer) {
        const std::string port
            = m_nMode == kHttpModeMedia ? "127.0.0.1:" + std::to_string(m_nPort) : std::to_string(m_nPort);
        // mg_set_option returns null on success and an error text otherwise, for instance when the
        // port is taken.
        if (mg_set_option(m_pServer.get(), "listening_port", port.c_str()) == nullptr) {
            try {
                // UnInit leaves the flag set, so it is cleared before the thread starts; otherwise
                // a restarted server would leave PoolLoop at once.
                m_bStop = false;
                m_thread = std::thread(PollThread { this });
                return true;
            } catch (const std::system_error&) {
            }
        }
    }
    m_pServer.reset();
    m_mapObservers.clear();
    return false;
}

void CTavroHttpServer::UnInit()
{
    m_bStop = true;
    // The join comes before the map and the server are released, because the poll thread uses both
    // without a lock.
    if (m_thread.joinable())
        m_thread.join();
    // Cleared before the server is destroyed, so an event raised during closing finds no observer
    // to call on this thread.
    m_mapObservers.clear();
    m_pServer.reset();
}

void CTavroHttpServer::PoolLoop()
{
    while (!m_bStop)
        mg_poll_server(m_pServer.get(), kPollMs);
}

int CTavroHttpServer::ev_handler(mg_connection* pConn, mg_event ev)
{
    auto* self = static_cast<CTavroHttpServer*>(pConn->server_param);
    const bool media = self->m_nMode == kHttpModeMedia;
    if (ev == MG_AUTH)
        return !media || IsLoopbackHost(mg_get_header(pConn, "Host")) ? MG_TRUE : MG_FALSE;
    // Tested ahead of the switch, so observers see no event of an OPTIONS request. The method may
    // still be null when an event comes before a request has been parsed.
    if (pConn->request_method && strcmp(pConn->request_method, "OPTIONS") == 0) {
        mg_send_status(pConn, 200);
        return MG_TRUE;
    }
    switch (ev) {
    // MG_FALSE lets the library carry on with the upgrade; MG_TRUE tells it that the reply has
    // been made here.
    case MG_WS_HANDSHAKE:
        // Media servers stream over plain requests only; the plain server takes upgrades from its own origin.
        if (!media && IsOwnOrigin(pConn))
            return MG_FALSE;
        mg_send_status(pConn, 403);
        return MG_TRUE;
    case MG_REQUEST: {
        HttpServerInfo info;
        info.m_pConnection = pConn;
        self->InterCallback(pConn, &info, 1);
        mg_send_status(pConn, media ? 206 : 200);
        return MG_TRUE;
    }
    case MG_RECV:
    case MG_CLOSE:
    case MG_WS_CONNECT: {
        HttpServerInfo info;
        info.m_pConnection = pConn;
        info.m_nType = ev == MG_RECV ? 1 : ev == MG_CLOSE ? 2 : 0;
        self->InterCallback(pConn, &info, 0);
        // For MG_RECV the library takes the result as the number of received bytes to discard from
        // its buffer.
        return ev == MG_RECV ? static_cast<int>(pConn->content_len) : MG_TRUE;
    }
    default:
        return MG_FALSE;
    }
}

// Observers under the empty key run first, then those under the exact URI, so a listener
// registered under both is called twice. In media mode, events other than requests skip the empty
// key.
void CTavroHttpServer::InterCallback(mg_connection* pConn, HttpServerInfo* pInfo, int nRequest)
{
    const bool media = m_nMode == kHttpModeMedia;
    auto all = m_mapObservers.find(std::string());
    if (all != m_mapObservers.end()) {
        if (nRequest && media) {
            pInfo->m_range = HttpParseRange(mg_get_header(pConn, "Range"));
            // Stays 0 for a suffix range such as "bytes=-200"; only m_range tells that apart from
            // a request for the whole file.
            pInfo->m_nRangeStart = pInfo->m_range.first;
            pInfo->m_strUri = pConn->uri ? std::string(pConn->uri, pConn->uri_len) : "";
            for (HttpServerListen* listener : all->second)
                listener->NotifyHttpMsg(pInfo);
        } else if (nRequest) {
            for (HttpServerListen* listener : all->second)
                listener->HasDataSend(pInfo);
        } else if (!media) {
            for (HttpServerListen* listener : all->second)
                listener->NotifyHttpMsg(pInfo);
        }
    }
    if (!pConn->uri)
        return;
    const char* key = pConn->uri[0] == '/' ? pConn->uri + 1 : pConn->uri;
    // A request for "/" ends here; looking up its empty key would call the empty-key observers a
    // second time.
    if (*key == '\0')
        return;
    auto own = m_mapObservers.find(key);
    if (own == m_mapObservers.end())
        return;
    for (HttpServerListen* listener : own->second) {
        // Requests arrive here through HasDataSend in media mode too, and m_range and m_strUri are
        // then filled only if the empty key has an entry.
        if (nRequest)
            listener->HasDataSend(pInfo);
        else
            listener->NotifyHttpMsg(pInfo);
    }
}
