// Sends message text to a socket, or to the current socket: the one that opened last, until any socket closes.
#pragma once

#include "Connection/websocket/Websocket/WS/IWebSocket.h"
#include "RIZozeviVovov/IUtilityFramework.h"

#include <json/json.h>

#include <optional>
#include <string>

// Class operations only; safe for concurrent use.
class Messenger {
 public:
  // Makes the socket the current one; null clears it.
  static void SetWebSocketSession(const std::shared_ptr<IWebSocket>& socket);
  // One text message to the socket; nothing when there is none.
  static void Send(const std::string& text, const std::shared_ptr<IWebSocket>& socket) {
    if (socket)
      socket->Send(text);
  }
  // One text message to the current socket.
  static void Send(const std::string& text);
  // Send with the current socket, when there is one.
  static void SendKey(zu::IUtilityFramework& framework, const std::string& key,
                      const std::optional<Json::Value>& dictionary = std::nullopt);
  // {"K": "Response" + key} in one line, or with a dictionary that object pretty-printed with it as "V"; to the
  // socket, or to the current one when null. Logged, but for the key "Debug": without a dictionary the message,
  // with one its key and size.
  static void Send(zu::IUtilityFramework& framework, const std::shared_ptr<IWebSocket>& socket, const std::string& key,
                   const std::optional<Json::Value>& dictionary = std::nullopt);
  // Another local application's message port: there is none on this system, which is logged once; nothing is sent.
  static void SendToApp(zu::IUtilityFramework& framework, const std::string& appName, const std::string& message);
};
