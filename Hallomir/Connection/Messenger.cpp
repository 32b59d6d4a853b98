// Sending to a socket or to the current socket.
#include "Connection/Messenger.h"

#include "Utils/Comm/Comm.h"

#include <mutex>

namespace {

// Keeps one process-wide current socket behind a mutex, and turns a key with optional data into
// JSON text for that socket or a given one. The sends end in the header's inline Send, which drops
// the text when the socket is null. The lock covers only reading or changing the current socket,
// not the sending.
std::mutex g_sessionMutex;
// Weak, so being current keeps no socket alive: once its last owner lets go, InterSession gives
// null.
std::weak_ptr<IWebSocket> g_session;

std::shared_ptr<IWebSocket> InterSession() {
  std::lock_guard<std::mutex> lock(g_sessionMutex);
  return g_session.lock();
}

}  // namespace

void Messenger::SetWebSocketSession(const std::shared_ptr<IWebSocket>& socket) {
  std::lock_guard<std::mutex> lock(g_sessionMutex);
  g_session = socket;
}

void Messenger::Send(const std::string& text) { Send(text, InterSession()); }

void Messenger::SendKey(zu::IUtilityFramework& framework, const std::string& key,
                        const std::optional<Json::Value>& dictionary) {
  if (const std::shared_ptr<IWebSocket> session = InterSession())
    Send(framework, session, key, dictionary);
}

void Messenger::Send(zu::IUtilityFramework& framework, const std::shared_ptr<IWebSocket>& socket,
                     const std::string& key, const std::optional<Json::Value>& dictionary) {
  Json::Value message;
  message["K"] = "Response" + key;
  Json::StreamWriterBuilder oneLine;
  oneLine["indentation"] = "";
  oneLine["emitUTF8"] = true;
  // Rendered before "V" is added, so the log line below shows the key but not the dictionary's
  // contents.
  const std::string head = Json::writeString(oneLine, message);
  std::string text = head;
  if (dictionary) {
    message["V"] = *dictionary;
    text = Comm::jsonStringFromDictionary(message);
  }
  if (key != "Debug")
    framework.I("ResponseMessage: " + head + (dictionary ? ", " + std::to_string(text.size()) + " bytes" : ""));
  Send(text, socket ? socket : InterSession());
}

void Messenger::SendToApp(zu::IUtilityFramework& framework, const std::string& appName, const std::string& message) {
  static std::once_flag told;
  std::call_once(told, [&] { framework.I("messages to other applications are unavailable here: no message port"); });
}
