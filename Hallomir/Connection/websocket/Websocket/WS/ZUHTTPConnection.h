// One client connection before it is a socket: reads the upgrade request, checks it, and hands out the socket or
// answers 403.
#pragma once

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http/empty_body.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/message.hpp>

#include <memory>
#include <optional>

class ZUOrlindeConnection;
class ZUWebSocket;

// Runs on its own strand.
class ZUHTTPConnection : public std::enable_shared_from_this<ZUHTTPConnection> {
 public:
  // Holds one of the server's slots of connections not yet upgraded until destroyed.
  ZUHTTPConnection(boost::asio::ip::tcp::socket socket, ZUOrlindeConnection& server, std::shared_ptr<void> pendingSlot);

  void Start();
  static bool isSecureServer() { return false; }

 private:
  void InterOnRequest();
  void InterRefuse(const char* reason);
  std::shared_ptr<ZUWebSocket> webSocketForURI(
      const boost::beast::http::request<boost::beast::http::empty_body>& request, std::shared_ptr<void> slot);

  ZUOrlindeConnection& m_server;
  const std::shared_ptr<void> m_pendingSlot;
  boost::beast::tcp_stream m_stream;
  boost::beast::flat_buffer m_buffer;
  std::optional<boost::beast::http::request_parser<boost::beast::http::empty_body>> m_parser;
  std::optional<boost::beast::http::response<boost::beast::http::empty_body>> m_refusal;
};
