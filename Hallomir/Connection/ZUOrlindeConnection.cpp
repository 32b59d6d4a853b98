// The local WebSocket service.
#include "Connection/ZUOrlindeConnection.h"

#include "Connection/ServiceLimits.h"
#include "Connection/websocket/Websocket/WS/Certificate.h"
#include "Connection/websocket/Websocket/WS/ZUHTTPConnection.h"
#include "Connection/websocket/Websocket/WS/ZUWebSocket.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include <algorithm>
#include <chrono>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

// Listens on loopback, turns each accepted connection into a ZUHTTPConnection while pending slots
// last, and keeps the list of open sockets. The acceptor and the retry timer share one strand,
// where accepts complete and StopServer does its work; the list has its own mutex. The timer takes
// its executor from the acceptor, so the acceptor must stay declared before it. Handlers hold a
// plain this, so the server must outlive the work it leaves in the context.
ZUOrlindeConnection::ZUOrlindeConnection(asio::io_context& context, asio::thread_pool& relayPool,
                                         zu::IUtilityFramework& framework, ZUSaasBasicConnection& relay,
                                         Tavro_ServiceAccess access)
    : m_context(context),
      m_relayPool(relayPool),
      m_framework(framework),
      m_relay(relay),
      m_access(std::move(access)),
      m_connectServer(asio::make_strand(context)),
      m_acceptRetry(m_connectServer.get_executor()),
      m_socketSlots(std::make_shared<std::atomic<size_t>>(0)),
      m_pendingSlots(std::make_shared<std::atomic<size_t>>(0)) {}

int ZUOrlindeConnection::StartServer() {
  try {
    Certificate::InstallIntermediateCertificate(m_framework);
    for (const unsigned short port : AvaliablePorts()) {
      boost::system::error_code error;
      // A port that failed after open() leaves the acceptor open, and opening it again would fail,
      // so it is closed before the next try.
      if (m_connectServer.is_open())
        m_connectServer.close(error);
      const tcp::endpoint endpoint(asio::ip::make_address("127.0.0.1"), port);
      m_connectServer.open(endpoint.protocol(), error);
      // Each step runs only if the one before succeeded, so error keeps the first failure for the
      // log.
      if (!error)
        m_connectServer.set_option(tcp::acceptor::reuse_address(true), error);
      if (!error)
        m_connectServer.bind(endpoint, error);
      if (!error)
        m_connectServer.listen(asio::socket_base::max_listen_connections, error);
      if (error) {
        m_framework.E("WS started on port: " + std::to_string(port) + " error -> " + error.message());
        continue;
      }
      // Stored before the first accept, so a reply to a client already carries the real port.
      m_relay.setServerPort(port);
      m_framework.E("WS started on port: " + std::to_string(port) + " ");
      InterAccept();
      return 0;
    }
    return -2;
  } catch (const std::exception& e) {
    m_framework.Ex(e.what());
    return -1;
  }
}

void ZUOrlindeConnection::StopServer() {
  // The acceptor must not be used from two threads at once, so closing it is posted to its strand.
  // Sockets already open are not touched.
  asio::post(m_connectServer.get_executor(), [this] {
    boost::system::error_code ignored;
    m_connectServer.close(ignored);
    m_acceptRetry.cancel();
  });
}

void ZUOrlindeConnection::InterAccept() {
  // Each connection gets a strand of its own, which its later handlers share; the completion
  // itself runs on the acceptor's strand. One accept is outstanding at a time.
  m_connectServer.async_accept(
      asio::make_strand(m_context),
      [this](boost::system::error_code error, tcp::socket socket) { InterOnAccept(error, std::move(socket)); });
}

void ZUOrlindeConnection::InterOnAccept(const boost::system::error_code& error, tcp::socket socket) {
  // An accept may have succeeded just before StopServer closed the acceptor; the is_open test
  // stops the chain then too, and the new connection closes with its socket object.
  if (error == asio::error::operation_aborted || !m_connectServer.is_open())
    return;
  if (error) {  // out of descriptors, for one: wait instead of spinning
    m_acceptRetry.expires_after(std::chrono::milliseconds(kAcceptRetryMilliseconds));
    m_acceptRetry.async_wait([this](boost::system::error_code waited) {
      if (!waited)
        InterAccept();
    });
    return;
  }
  boost::system::error_code ignored;
  if (std::shared_ptr<void> slot = InterTryReserve(m_pendingSlots, kMaxPendingConnections)) {
    socket.set_option(tcp::no_delay(true), ignored);  // small messages leave at once
    std::make_shared<ZUHTTPConnection>(std::move(socket), *this, std::move(slot))->Start();
  } else {
    socket.close(ignored);  // a flood of idle connections: shed, so descriptors stay for the service's own work
  }
  InterAccept();
}

std::vector<std::shared_ptr<ZUWebSocket>> ZUOrlindeConnection::websockets() const {
  // Returns a copy, so callers walk it without the lock and its sockets stay alive even if Closed
  // removes them meanwhile.
  std::lock_guard<std::mutex> lock(m_mutex);
  return m_sockets;
}

std::shared_ptr<IWebSocket> ZUOrlindeConnection::getWebsocketWithIdentify(const std::string& identify) {
  for (const std::shared_ptr<ZUWebSocket>& socket : websockets())
    if (socket->socketIdentify() == identify)
      return socket;
  return nullptr;
}

std::shared_ptr<void> ZUOrlindeConnection::InterTryReserve(const std::shared_ptr<std::atomic<size_t>>& slots,
                                                           size_t limit) {
  size_t taken = slots->load();
  // A failed exchange reloads taken, so the limit is tested again. With limit 16 and 15 taken, two
  // threads may both try 15 to 16: one wins, the other then reads 16 and gets null.
  do {
    if (taken >= limit)
      return nullptr;
  } while (!slots->compare_exchange_weak(taken, taken + 1));
  // The pointer serves only as a non-null token: its deleter lowers the count instead of freeing,
  // and the captured copy keeps the counter alive until then.
  return std::shared_ptr<void>(slots.get(), [count = slots](void*) { --*count; });
}

std::shared_ptr<void> ZUOrlindeConnection::TryReserveSocket() { return InterTryReserve(m_socketSlots, kMaxSockets); }

void ZUOrlindeConnection::Opened(const std::shared_ptr<ZUWebSocket>& socket) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sockets.push_back(socket);
}

void ZUOrlindeConnection::Closed(const ZUWebSocket* socket) {
  // The pointer is only compared, not followed; a socket that is not in the list changes nothing.
  std::lock_guard<std::mutex> lock(m_mutex);
  m_sockets.erase(std::remove_if(m_sockets.begin(), m_sockets.end(),
                                 [socket](const std::shared_ptr<ZUWebSocket>& s) { return s.get() == socket; }),
                  m_sockets.end());
}
