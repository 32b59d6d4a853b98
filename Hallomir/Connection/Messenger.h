// Sends message text to a socket.
#pragma once

#include "Connection/websocket/Websocket/WS/IWebSocket.h"

class Messenger {
 public:
  // One text message to the socket; nothing when there is none.
  static void Send(const std::string& text, const std::shared_ptr<IWebSocket>& socket) {
    if (socket)
      socket->Send(text);
  }
};
