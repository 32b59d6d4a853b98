// One client connection before it is a socket.
#include "Connection/websocket/Websocket/WS/ZUHTTPConnection.h"

#include "Connection/ServiceLimits.h"
#include "Connection/ZUOrlindeConnection.h"
#include "Connection/websocket/Websocket/WS/UpgradeCheck.h"
#include "Connection/websocket/Websocket/WS/ZUWebSocket.h"

#include <boost/beast/http/read.hpp>
#include <boost/beast/http/write.hpp>
#include <boost/beast/websocket/rfc6455.hpp>

#include <chrono>

namespace beast = boost::beast;
namespace http = beast::http;

// Takes one accepted connection from its first byte to a verdict. Start reads the request;
// InterOnRequest checks its form, its token and origin, then the socket limit, and either moves
// the stream into a ZUWebSocket or has InterRefuse answer. The handlers' shared self keeps the
// object alive, so it must be owned by a shared_ptr before Start; when the last handler is gone,
// the pending slot is freed.
ZUHTTPConnection::ZUHTTPConnection(boost::asio::ip::tcp::socket socket, ZUOrlindeConnection& server,
                                   std::shared_ptr<void> pendingSlot)
    : m_server(server), m_pendingSlot(std::move(pendingSlot)), m_stream(std::move(socket)) {}

void ZUHTTPConnection::Start() {
  m_parser.emplace();
  m_parser->header_limit(kMaxRequestHeaderBytes);
  // Covers the whole read, however slowly the bytes arrive. On expiry or an oversized header the
  // handler gets an error, and the connection is dropped without an answer.
  m_stream.expires_after(std::chrono::seconds(kUpgradeSeconds));
  http::async_read(m_stream, m_buffer, *m_parser, [self = shared_from_this()](beast::error_code error, size_t) {
    if (!error)
      self->InterOnRequest();
  });
}

void ZUHTTPConnection::InterOnRequest() {
  const http::request<http::empty_body>& request = m_parser->get();
  if (!beast::websocket::is_upgrade(request))
    return InterRefuse("not a WebSocket upgrade");
  // Stays empty only when the header is absent; an Origin header with an empty value is still
  // checked.
  std::optional<std::string_view> origin;
  if (const auto found = request.find(http::field::origin); found != request.end())
    origin = std::string_view(found->value().data(), found->value().size());
  const std::string_view target(request.target().data(), request.target().size());
  const UpgradeVerdict verdict = CheckUpgrade(target, origin, m_server.token(), m_server.allowedOrigins());
  if (verdict != UpgradeVerdict::Accept)
    return InterRefuse(UpgradeVerdictText(verdict));
  // Reserved last, so refused requests take no socket slot.
  std::shared_ptr<void> slot = m_server.TryReserveSocket();
  if (!slot)
    return InterRefuse("too many sockets");
  // The socket is made before release() moves the request out of the parser, as webSocketForURI
  // still reads it. m_stream is moved from afterwards.
  webSocketForURI(request, std::move(slot))->Start(m_parser->release());
}

std::shared_ptr<ZUWebSocket> ZUHTTPConnection::webSocketForURI(const http::request<http::empty_body>& request,
                                                               std::shared_ptr<void> slot) {
  const std::string_view target(request.target().data(), request.target().size());
  // The query is cut off to keep the token out of the log: "/a?token=x" is logged as "/a".
  m_server.framework().I("WebSocketForURI: " + std::string(target.substr(0, target.find('?'))) +
                         ", isSecure: " + (isSecureServer() ? "1" : "0"));
  return std::make_shared<ZUWebSocket>(std::move(m_stream), m_server, std::move(slot));
}

void ZUHTTPConnection::InterRefuse(const char* reason) {
  m_server.framework().I(std::string("upgrade refused (403): ") + reason);
  // A member, because the asynchronous write uses the response after this method has returned.
  m_refusal.emplace(http::status::forbidden, m_parser->get().version());
  m_refusal->set(http::field::connection, "close");
  m_refusal->prepare_payload();
  http::async_write(m_stream, *m_refusal, [self = shared_from_this()](beast::error_code error, size_t) {
    beast::error_code ignored;
    // Ends the sending side once the answer is written or has failed; the socket closes when self
    // is released.
    self->m_stream.socket().shutdown(boost::asio::ip::tcp::socket::shutdown_send, ignored);
  });
}
