// Small poll-driven embedded HTTP server with the Mongoose 5.6 calls the local HTTP server uses.
// A server and its connections belong to the thread that polls it; handlers run on that thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>

struct mg_server;

// One accepted connection as the handler sees it. The request fields point into the kit's own
// storage and stay valid until the next request on the same connection is read.
struct mg_connection {
    const char* request_method = nullptr;  // "GET", "POST", ...; null before the first request
    const char* uri = nullptr;             // decoded path with its leading "/"
    size_t uri_len = 0;                    // its length, bytes decoded from "%00" among them
    const char* http_version = nullptr;    // "1.1", "1.0"
    const char* query_string = nullptr;    // text after "?", null when there is none
    char remote_ip[48] = {};               // peer address, dotted form
    unsigned short remote_port = 0;
    int num_headers = 0;
    struct mg_header {
        const char* name;
        const char* value;
    } http_headers[30] = {};
    char* content = nullptr;  // request body (or WebSocket frame payload)
    size_t content_len = 0;
    int is_websocket = 0;
    int status_code = 0;           // reply status once set, else 0
    void* server_param = nullptr;  // the pointer given to mg_create_server
};

// Event numbers. The kit raises MG_AUTH, MG_REQUEST, MG_RECV, MG_CLOSE, MG_WS_HANDSHAKE and MG_WS_CONNECT;
// it answers malformed requests itself.
enum mg_event {
    MG_POLL = 100,
    MG_CONNECT,
    MG_AUTH,     // 102: return MG_TRUE to allow the request
    MG_REQUEST,  // 103: return MG_TRUE when the handler replied, MG_FALSE for the kit's own answer
    MG_REPLY,
    MG_RECV,          // 105: a request (or WebSocket frame) has been received whole
    MG_CLOSE,         // 106: the connection is being closed
    MG_WS_HANDSHAKE,  // 107: return MG_FALSE to let the kit answer the WebSocket handshake
    MG_WS_CONNECT,    // 108: the WebSocket connection is established
    MG_HTTP_ERROR
};

enum mg_result { MG_FALSE = 0, MG_TRUE = 1, MG_MORE = 2 };

typedef int (*mg_handler_t)(struct mg_connection*, enum mg_event);

// Creates a server with no listening socket; null when out of memory.
struct mg_server* mg_create_server(void* server_param, mg_handler_t handler);
// Closes every connection (each gets MG_CLOSE) and the listening socket, frees the server and nulls *server.
void mg_destroy_server(struct mg_server** server);
// Only "listening_port" is known: "PORT" (every IPv4 interface) or "ADDRESS:PORT".
// Returns null on success, else an error text such as "Cannot bind to port".
const char* mg_set_option(struct mg_server* server, const char* name, const char* value);
// Waits up to milliseconds for socket activity and runs the handler for each event; returns the current time.
time_t mg_poll_server(struct mg_server* server, int milliseconds);

// Sets the reply status; only the first call on a connection (before anything is sent) counts.
void mg_send_status(struct mg_connection* conn, int status_code);
// Sends one reply header line; ignored once the body has started.
void mg_send_header(struct mg_connection* conn, const char* name, const char* value);
// Sends body bytes. Without a Content-Length header from the handler the first call ends the headers with
// "Transfer-Encoding: chunked" and each call is one chunk; with one the bytes go out as they are, and those past
// the length are dropped (0 returned). A chunk that the reply queue cannot hold is written here as the peer takes
// it, the caller waiting (the peer is dropped once it takes nothing for the write stall). Returns data_len, or 0
// when the peer went away. A HEAD request gets the headers alone.
size_t mg_send_data(struct mg_connection* conn, const void* data, int data_len);
size_t mg_printf_data(struct mg_connection* conn, const char* format, ...) __attribute__((format(printf, 2, 3)));
// Sends `length` bytes of the open regular file from `offset` as the whole reply body, after the headers ("Content-
// Length" is added unless the handler sent it, with this length). The kit writes them from the file itself as the
// socket takes them, through a descriptor of its own (fd may be closed at once); no later data joins the reply. A
// HEAD request gets the headers alone.
// Returns length, or -1 with nothing sent when the body has started, the span is not inside the file or the
// connection is broken.
int64_t mg_send_file_data(struct mg_connection* conn, int fd, int64_t offset, int64_t length);

// The body of one reply, made as the peer takes it (mg_send_body): asked for its next bytes on the poll thread
// whenever the reply's queue has room for them, and destroyed once the body is out or the connection closes.
class mg_body_source {
public:
    virtual ~mg_body_source() = default;
    // Writes the body's next bytes, at most size, at into; the count, or 0 or less when the body cannot go on
    // (the connection is then closed, the reply short of its length).
    virtual int64_t Read(char* into, size_t size) = 0;
};

// Sends `length` bytes from the source as the whole reply body, after the headers ("Content-Length" is added
// unless the handler sent it, with this length). The kit holds a window of them at a time and asks the source for
// more as the socket drains, so the poll thread never waits on the peer; no later data joins the reply. A HEAD
// request gets the headers alone and the source is not read. Returns length, or -1 with nothing sent when the body
// has started or the connection is broken.
int64_t mg_send_body(struct mg_connection* conn, std::unique_ptr<mg_body_source> source, int64_t length);

// For a reply that needs work too long for the poll thread: `work` runs on the server's worker thread, then `reply`
// on the poll thread makes the reply as a handler would (status, headers, body). Whatever the handler sent before
// is dropped, and until the reply is made the connection reads no further request and takes no other reply. When
// the connection closes first, `reply` is not called. False when no worker can be had (nothing is deferred).
bool mg_defer_reply(
    struct mg_connection* conn, std::function<void()> work, std::function<void(struct mg_connection*)> reply);

// Value of the named header (name compared without regard to case), or null.
const char* mg_get_header(const struct mg_connection* conn, const char* name);
// Looks the variable up in the query string, then in the body; URL-decodes it ("+" is a blank) into buf.
// Returns its length, -1 when absent, -2 when it does not fit (buf then holds the empty text).
int mg_get_var(const struct mg_connection* conn, const char* var_name, char* buf, size_t buf_len);
