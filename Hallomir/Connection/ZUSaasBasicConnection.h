// The relay's base: receives the socket events, parses messages, holds the service port.
#pragma once

#include "Connection/websocket/Websocket/WS/IWebSocket.h"
#include "RIZozeviVovov/IUtilityFramework.h"

#include <json/json.h>

#include <atomic>
#include <cstdint>

// Safe for concurrent use: events come from every socket's strand and from the relay's thread pool.
class ZUSaasBasicConnection {
 public:
  explicit ZUSaasBasicConnection(zu::IUtilityFramework& framework) : m_framework(framework) {}
  virtual ~ZUSaasBasicConnection() = default;

  int64_t serverPort() const { return m_serverPort; }
  void setServerPort(int64_t port) { m_serverPort = port; }

  virtual void webSocketDidOpen(const std::shared_ptr<IWebSocket>& socket) {}
  virtual void webSocketDidClose(const std::shared_ptr<IWebSocket>& socket) {}
  // Parses the text; a text that is not a JSON object passes as null.
  void webSocket(const std::shared_ptr<IWebSocket>& socket, const std::string& text);

 protected:
  virtual void webSocketDidReceiveMessage(const std::shared_ptr<IWebSocket>& socket, const Json::Value* message,
                                          size_t bytes) {}

  zu::IUtilityFramework& m_framework;

 private:
  std::atomic<int64_t> m_serverPort{0};
};
