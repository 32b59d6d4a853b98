// The local WebSocket service: listens on the first free port, checks upgrades, and keeps the open sockets in
// opening order for lookups by identity.
#pragma once

#include "Connection/ZUSaasBasicConnection.h"
#include "Connection/websocket/Websocket/WS/IWebSocket.h"
#include "RIZozeviVovov/IUtilityFramework.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <atomic>
#include <mutex>
#include <vector>

class ZUWebSocket;

// Who may open a socket.
struct Tavro_ServiceAccess {
  std::string token;
  std::vector<std::string> allowedOrigins;
};

// Safe for concurrent use.
class ZUOrlindeConnection : public IWebSocketDirectory {
 public:
  ZUOrlindeConnection(boost::asio::io_context& context, boost::asio::thread_pool& relayPool,
                      zu::IUtilityFramework& framework, ZUSaasBasicConnection& relay, Tavro_ServiceAccess access);

  // 0 listening, -2 no port could be used, -1 an exception stopped the start.
  int StartServer();
  void StopServer();
  static std::vector<unsigned short> AvaliablePorts() { return {18620, 18621, 18622, 18623, 18624}; }
  std::vector<std::shared_ptr<ZUWebSocket>> websockets() const;
  std::shared_ptr<IWebSocket> getWebsocketWithIdentify(const std::string& identify) override;

  // For the connection classes.
  zu::IUtilityFramework& framework() { return m_framework; }
  ZUSaasBasicConnection& relay() { return m_relay; }
  boost::asio::thread_pool& relayPool() { return m_relayPool; }
  const std::string& token() const { return m_access.token; }
  const std::vector<std::string>& allowedOrigins() const { return m_access.allowedOrigins; }
  // One of the kMaxSockets slots, given back when the last copy goes; null when all are taken.
  std::shared_ptr<void> TryReserveSocket();
  void Opened(const std::shared_ptr<ZUWebSocket>& socket);
  void Closed(const ZUWebSocket* socket);

 private:
  void InterAccept();
  void InterOnAccept(const boost::system::error_code& error, boost::asio::ip::tcp::socket socket);
  // One of `limit` slots of the count, given back when the last copy goes; null when all are taken.
  static std::shared_ptr<void> InterTryReserve(const std::shared_ptr<std::atomic<size_t>>& slots, size_t limit);

  boost::asio::io_context& m_context;
  boost::asio::thread_pool& m_relayPool;
  zu::IUtilityFramework& m_framework;
  ZUSaasBasicConnection& m_relay;
  const Tavro_ServiceAccess m_access;
  boost::asio::ip::tcp::acceptor m_connectServer;
  boost::asio::steady_timer m_acceptRetry;  // after a failed accept
  mutable std::mutex m_mutex;
  std::vector<std::shared_ptr<ZUWebSocket>> m_sockets;  // open, in opening order
  // Taken slots; each outlives the server in the slots it hands out.
  const std::shared_ptr<std::atomic<size_t>> m_socketSlots;   // open sockets
  const std::shared_ptr<std::atomic<size_t>> m_pendingSlots;  // connections not yet upgraded
};
