// A service socket as the relay sees it, and the lookup of sockets by identity.
#pragma once

#include <memory>
#include <string>

// Safe for concurrent use.
class IWebSocket {
 public:
  virtual ~IWebSocket() = default;
  // "main" from the opening; "helper" once the peer claims it.
  virtual std::string socketIdentify() const = 0;
  virtual void setSocketIdentify(const std::string& identify) = 0;
  // Queues one text message; the socket's writes leave in the order queued.
  virtual void Send(const std::string& text) = 0;
};

class IWebSocketDirectory {
 public:
  virtual ~IWebSocketDirectory() = default;
  // The first open socket with exactly this identity, in opening order; null when none.
  virtual std::shared_ptr<IWebSocket> getWebsocketWithIdentify(const std::string& identify) = 0;
};
