// The relay's base: parses received messages.
#include "Connection/ZUSaasBasicConnection.h"

// Parses the text once and passes the result as a pointer that is valid only during the call.
void ZUSaasBasicConnection::webSocket(const std::shared_ptr<IWebSocket>& socket, const std::string& text) {
  const std::optional<Json::Value> message = m_framework.JsonToDictionary(text);
  webSocketDidReceiveMessage(socket, message ? &*message : nullptr, text.size());
}
