// One accepted WebSocket: its identity, its reads and queued writes on its own strand, its events to the relay.
#pragma once

#include "Connection/websocket/Websocket/WS/IWebSocket.h"

#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/websocket/stream.hpp>

#include <deque>
#include <mutex>

class ZUOrlindeConnection;

// Safe for concurrent use; everything but the identity runs on the socket's strand.
class ZUWebSocket : public IWebSocket, public std::enable_shared_from_this<ZUWebSocket> {
 public:
  // Holds one of the server's socket slots until destroyed.
  ZUWebSocket(boost::beast::tcp_stream&& stream, ZUOrlindeConnection& server, std::shared_ptr<void> slot);

  // Completes the upgrade; opens, reads and closes from then on.
  void Start(boost::beast::http::request<boost::beast::http::empty_body> request);

  std::string socketIdentify() const override;
  void setSocketIdentify(const std::string& identify) override;
  void Send(const std::string& text) override;

  void didOpen();
  void didReceiveMessage(std::string text);
  void didClose();

 private:
  void InterRead();
  void InterWrite();

  ZUOrlindeConnection& m_server;
  const std::shared_ptr<void> m_slot;
  boost::beast::websocket::stream<boost::beast::tcp_stream> m_ws;
  boost::beast::http::request<boost::beast::http::empty_body> m_request;
  boost::beast::flat_buffer m_buffer;
  std::deque<std::string> m_queue;
  size_t m_queuedBytes = 0;  // of m_queue
  bool m_closed = false;
  bool m_overflowed = false;  // the queue went past its bound and the socket was closed
  mutable std::mutex m_identifyMutex;
  std::string m_identify;
};
