// One accepted WebSocket.
#include "Connection/websocket/Websocket/WS/ZUWebSocket.h"

#include "Connection/Messenger.h"
#include "Connection/ServiceLimits.h"
#include "Connection/ZUOrlindeConnection.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>

namespace beast = boost::beast;
namespace websocket = beast::websocket;

// Carries one WebSocket from upgrade to close. Start accepts the upgrade, didOpen registers the
// socket, and InterRead then re-arms itself after each message until a read fails, which leads to
// didClose. Send may be called from any thread: it posts to the stream's executor, where the
// queue, byte count and flags are touched without a lock. Handlers hold a shared_ptr to the
// object, so it must already be owned by one before Start or Send is called.
ZUWebSocket::ZUWebSocket(beast::tcp_stream&& stream, ZUOrlindeConnection& server, std::shared_ptr<void> slot)
    : m_server(server), m_slot(std::move(slot)), m_ws(std::move(stream)) {}

void ZUWebSocket::Start(beast::http::request<beast::http::empty_body> request) {
  m_request = std::move(request);
  // The websocket stream brings its own timeouts with the next option, so the TCP stream's timer
  // is turned off to keep the two from interfering.
  beast::get_lowest_layer(m_ws).expires_never();
  m_ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
  m_ws.read_message_max(kMaxMessageBytes);
  m_ws.async_accept(m_request, [self = shared_from_this()](beast::error_code error) {
    // A failed upgrade never reached didOpen, so there is no close to report; the handler just
    // drops its reference.
    if (error)
      return;
    self->didOpen();
    self->InterRead();
  });
}

std::string ZUWebSocket::socketIdentify() const {
  std::lock_guard<std::mutex> lock(m_identifyMutex);
  return m_identify;
}

void ZUWebSocket::setSocketIdentify(const std::string& identify) {
  std::lock_guard<std::mutex> lock(m_identifyMutex);
  m_identify = identify;
}

void ZUWebSocket::Send(const std::string& text) {
  boost::asio::post(m_ws.get_executor(), [self = shared_from_this(), text]() mutable {
    if (self->m_closed || self->m_overflowed)
      return;
    // The count includes the message now being written, as its bytes are taken off only when the
    // write completes.
    if (self->m_queuedBytes + text.size() > kMaxQueuedBytes) {
      // A peer that reads too slowly: its socket goes, which its read side then reports as the close.
      self->m_overflowed = true;
      // m_closed stays false here: setting it would make didClose return early, and the server and
      // relay would never hear of the close.
      self->m_server.framework().E("send queue over " + std::to_string(kMaxQueuedBytes) +
                                   " bytes: the socket is closed");
      beast::error_code ignored;
      beast::get_lowest_layer(self->m_ws).socket().close(ignored);
      return;
    }
    self->m_queuedBytes += text.size();
    self->m_queue.push_back(std::move(text));
    // Size 1 means no write was in flight. With more, the running write's handler goes on to the
    // next message, since a stream allows one write at a time.
    if (self->m_queue.size() == 1)
      self->InterWrite();
  });
}

void ZUWebSocket::InterWrite() {
  m_ws.text(true);
  // The buffer points into the front string, which must stay in the deque until the handler runs;
  // push_back on a deque leaves references to it valid.
  m_ws.async_write(boost::asio::buffer(m_queue.front()), [self = shared_from_this()](beast::error_code error, size_t) {
    if (error)
      return;  // the read side sees the close
    self->m_queuedBytes -= self->m_queue.front().size();
    self->m_queue.pop_front();
    if (!self->m_queue.empty())
      self->InterWrite();
  });
}

void ZUWebSocket::InterRead() {
  m_ws.async_read(m_buffer, [self = shared_from_this()](beast::error_code error, size_t) {
    if (error) {
      self->didClose();
      return;
    }
    std::string text = beast::buffers_to_string(self->m_buffer.data());
    // Without this the next read would append its message to the bytes of this one.
    self->m_buffer.consume(self->m_buffer.size());
    self->didReceiveMessage(std::move(text));
    self->InterRead();
  });
}

void ZUWebSocket::didOpen() {
  m_server.framework().I("didOpen");
  Messenger::SetWebSocketSession(shared_from_this());
  // The identity is set before the server and the relay are told, so both already find the socket
  // named "main".
  setSocketIdentify("main");
  m_server.Opened(shared_from_this());
  m_server.relay().webSocketDidOpen(shared_from_this());
}

void ZUWebSocket::didReceiveMessage(std::string text) {
  // The relay's work leaves the socket's strand here, so reading goes on while a message is being
  // handled.
  boost::asio::post(m_server.relayPool(), [self = shared_from_this(), text = std::move(text)] {
    self->m_server.relay().webSocket(self, text);
  });
}

void ZUWebSocket::didClose() {
  if (m_closed)
    return;
  m_closed = true;
  m_server.Closed(this);
  m_server.framework().I("didClose");
  Messenger::SetWebSocketSession(nullptr);
  m_server.relay().webSocketDidClose(shared_from_this());
}
