// The relay: what each message does and where its copies go; launches the product at every opening and ends the
// service at any closing.
#pragma once

#include "Connection/ZUSaasBasicConnection.h"
#include "LaunchInfo/LaunchInfo.h"
#include "SAASInteface/ZUSAASInterface.h"
#include "Utils/Comm/Comm.h"
#include "Utils/MainQueue.h"

#include <functional>
#include <memory>
#include <mutex>

// What the relay needs of the settings.
struct Tavro_RelaySettings {
  std::string iTunesPageUrl;
  std::string iTunesDownloadUrl;
  std::string logFolder;
};

// Safe for concurrent use: messages are handled on the relay's thread pool, two at once.
class ZUSaasInterfaceConnection : public ZUSaasBasicConnection {
 public:
  // Keeps the references; uses none of them before the first event.
  ZUSaasInterfaceConnection(zu::IUtilityFramework& framework, LaunchInfo& launchInfo, Comm& comm,
                            IWebSocketDirectory& directory, CMainQueue& mainQueue, Tavro_RelaySettings settings,
                            std::function<void()> terminate);

  void webSocketDidOpen(const std::shared_ptr<IWebSocket>& socket) override;
  void webSocketDidClose(const std::shared_ptr<IWebSocket>& socket) override;
  // The service-information reply named `name`.
  std::string hander(const std::string& name);

 protected:
  void webSocketDidReceiveMessage(const std::shared_ptr<IWebSocket>& socket, const Json::Value* message,
                                  size_t bytes) override;

 private:
  struct Row;
  static const Row kRows[];

  // The rows' own actions; each says what it sent, for the log line.
  std::string InterChangeLanguage(const std::shared_ptr<IWebSocket>& sender, const Json::Value& message);
  std::string InterDisplayFeedback(const std::shared_ptr<IWebSocket>& sender, const Json::Value& message);
  std::string InterCheckUpdates(const std::shared_ptr<IWebSocket>& sender, const Json::Value& message);
  std::string InterGetSoftwareInfo(const std::shared_ptr<IWebSocket>& sender, const Json::Value& message);
  std::string InterIdentify(const std::shared_ptr<IWebSocket>& sender, const Json::Value& message);
  // Sends the text to the identity; says what became of it, for the log line.
  std::string InterSend(const std::string& key, const std::string& text, const char* identify);
  ZUSAASInterface& InterSaasInterface();

  LaunchInfo& m_launchInfo;
  Comm& m_comm;
  IWebSocketDirectory& m_directory;
  CMainQueue& m_mainQueue;
  const Tavro_RelaySettings m_settings;
  const std::function<void()> m_terminate;
  std::once_flag m_interfaceOnce;
  std::unique_ptr<ZUSAASInterface> m_interface;
};
