// The native services the relay asks for: feedback with log files, the update check, and pushed-message notices
// passed on to "main"; and the account and message windows, which the relay leaves to the helper.
#pragma once

#include "Connection/websocket/Websocket/WS/IWebSocket.h"
#include "RIZozeviVovov/IUtilityFramework.h"
#include "Utils/MainQueue.h"

#include <functional>
#include <string>
#include <vector>

// Safe for concurrent use: the framework work moves to the main thread.
class ZUSAASInterface {
 public:
  // Observes the pushed-message notice from now on, until destroyed.
  ZUSAASInterface(zu::IUtilityFramework& framework, IWebSocketDirectory& directory, CMainQueue& mainQueue,
                  std::string logFolder);
  ~ZUSAASInterface();
  ZUSAASInterface(const ZUSAASInterface&) = delete;
  ZUSAASInterface& operator=(const ZUSAASInterface&) = delete;

  // Attaches the files that lie in the log folder, then opens the form.
  void displayFeedbackWithLogFiles(const std::vector<std::string>& files);
  void checkUpdate();
  void displayAccount();
  void displayMessage();
  void notificationNewMessageAvaliable(const std::optional<Json::Value>& userInfo);

 private:
  void addNotification();
  // At once on the main thread; from another thread queued there, without waiting.
  void InterOnMain(std::function<void()> work);
  void InterFeedback(const std::vector<std::string>& files);

  zu::IUtilityFramework& m_framework;
  IWebSocketDirectory& m_directory;
  CMainQueue& m_mainQueue;
  const std::string m_logFolder;
  int m_observer = 0;
};
