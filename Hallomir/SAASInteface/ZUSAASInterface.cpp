// The native services the relay asks for.
#include "SAASInteface/ZUSAASInterface.h"

#include "Connection/Messenger.h"
#include "SAASInteface/FeedbackFiles.h"
#include "Utils/Comm/Comm.h"
#include "Utils/JsonRead.h"

// Carries native requests to the framework on the main thread and sends pushed-message notices to
// the "main" socket. The display and update calls go through InterOnMain, which runs the work at
// once or queues it. The constructor registers the observer and the destructor removes it. Queued
// work and the observer both hold a plain pointer to this object, so it must outlive work still in
// the queue.
ZUSAASInterface::ZUSAASInterface(zu::IUtilityFramework& framework, IWebSocketDirectory& directory,
                                 CMainQueue& mainQueue, std::string logFolder)
    : m_framework(framework), m_directory(directory), m_mainQueue(mainQueue), m_logFolder(std::move(logFolder)) {
  addNotification();
}

ZUSAASInterface::~ZUSAASInterface() { m_framework.notificationCenter().RemoveObserver(m_observer); }

void ZUSAASInterface::addNotification() {
  m_observer = m_framework.notificationCenter().AddObserver(
      zu::kPushedMessageNotice,
      [this](const std::optional<Json::Value>& userInfo) { notificationNewMessageAvaliable(userInfo); });
}

void ZUSAASInterface::InterOnMain(std::function<void()> work) {
  if (m_mainQueue.RunsHere())
    work();
  else
    m_mainQueue.Post(std::move(work));
}

void ZUSAASInterface::displayFeedbackWithLogFiles(const std::vector<std::string>& files) {
  // The list is copied because the work may run after the caller's vector is gone.
  InterOnMain([this, files] { InterFeedback(files); });
}

void ZUSAASInterface::InterFeedback(const std::vector<std::string>& files) {
  size_t refused = 0;
  for (const std::string& file : files) {
    // Backslashes are reduced before the check, so the path checked is the very path attached.
    const std::string path = zu::SingleBackslashes(file);
    if (zu::LiesInFolder(path, m_logFolder))
      m_framework.addLogFile(path);
    else
      ++refused;
  }
  if (refused)
    m_framework.I("feedback: " + std::to_string(refused) + " file(s) outside the log folder not attached");
  // The form is submitted even when the list is empty or every file was refused.
  m_framework.submit();
}

void ZUSAASInterface::checkUpdate() {
  InterOnMain([this] { m_framework.check(); });
}

void ZUSAASInterface::displayAccount() {
  InterOnMain([this] { m_framework.displayAccount(); });
}

void ZUSAASInterface::displayMessage() {
  InterOnMain([this] { m_framework.displayMessage(); });
}

void ZUSAASInterface::notificationNewMessageAvaliable(const std::optional<Json::Value>& userInfo) {
  // A notice without user information sends nothing, not a count of zero.
  if (!userInfo)
    return;
  Json::Value notice;
  notice["K"] = "NotifyPassportMessageAvaliable";
  // A count of 3 gives {"K": "NotifyPassportMessageAvaliable", "V": {"Count": 3}}.
  notice["V"]["Count"] = zu::json::WholeNumberOf(zu::json::Member(*userInfo, zu::kNewMessageCount));
  Messenger::Send(Comm::jsonStringFromDictionary(notice), m_directory.getWebsocketWithIdentify("main"));
}
