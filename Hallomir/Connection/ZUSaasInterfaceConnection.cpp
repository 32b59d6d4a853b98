// The relay: what each message does and where its copies go.
#include "Connection/ZUSaasInterfaceConnection.h"

#include "Connection/Messenger.h"
#include "Utils/JsonRead.h"

namespace {

// Handles each message by its name "K": the first matching row of a table runs its action, then
// sends a renamed copy to the first open socket with the row's identity. Replies go through
// InterSend to the "main" socket, not back to the sender as such. Every send returns a text
// fragment, and the fragments join into one log line. Socket openings and closings take another
// path: they post work to the main queue.
const char kMain[] = "main";
const char kHelper[] = "helper";

}  // namespace

// One name of the relay table: an action of its own, then the copy of the message renamed, to an identity.
struct ZUSaasInterfaceConnection::Row {
  // Compared exactly with the message's "K", so the spelling is part of the protocol and must
  // match what the clients send.
  const char* key;
  std::string (ZUSaasInterfaceConnection::*action)(const std::shared_ptr<IWebSocket>&, const Json::Value&);
  // Null means no copy is sent, and copyTo is then not read.
  const char* copyName;
  const char* copyTo;
};

// A "HeartBeat" has no action: its copy goes to "main" as "ResponseHeartBeat". A row with neither
// action nor copy, such as "SubmitUserBehaviorData", still matters: the message is logged as known
// instead of ignored.
const ZUSaasInterfaceConnection::Row ZUSaasInterfaceConnection::kRows[] = {
    {"ChangeLaunage", &ZUSaasInterfaceConnection::InterChangeLanguage, "HelperChangeLaunage", kHelper},
    {"DisplayPassportAccount", nullptr, "HelperDisplayPassportAccount", kHelper},
    {"DisplayPassportMessage", nullptr, "HelperDisplayPassportMessage", kHelper},
    {"DisplayFeedback", &ZUSaasInterfaceConnection::InterDisplayFeedback, nullptr, nullptr},
    {"CheckUpdates", &ZUSaasInterfaceConnection::InterCheckUpdates, nullptr, nullptr},
    {"SubmitUserBehaviorData", nullptr, nullptr, nullptr},
    {"GetSoftwareInfo", &ZUSaasInterfaceConnection::InterGetSoftwareInfo, nullptr, nullptr},
    {"LaunchPlugin", nullptr, "HelperLaunchPlugin", kHelper},
    {"HeartBeat", nullptr, "ResponseHeartBeat", kMain},
    {"HelperReponseIdentify", &ZUSaasInterfaceConnection::InterIdentify, nullptr, nullptr},
    {"HelperHandshake", nullptr, "Handshake", kMain},
    {"HelperResponseLaunchPlugin", nullptr, "ResponseLaunchPlugin", kMain},
};

ZUSaasInterfaceConnection::ZUSaasInterfaceConnection(zu::IUtilityFramework& framework, LaunchInfo& launchInfo,
                                                     Comm& comm, IWebSocketDirectory& directory, CMainQueue& mainQueue,
                                                     Tavro_RelaySettings settings, std::function<void()> terminate)
    : ZUSaasBasicConnection(framework),
      m_launchInfo(launchInfo),
      m_comm(comm),
      m_directory(directory),
      m_mainQueue(mainQueue),
      m_settings(std::move(settings)),
      m_terminate(std::move(terminate)) {}

void ZUSaasInterfaceConnection::webSocketDidOpen(const std::shared_ptr<IWebSocket>& socket) {
  // The arguments are encoded when the task runs, not when it is posted, so they reflect the
  // launch information of that moment. Without an encoding the one argument is an empty string.
  // The task holds a plain this, so the relay must outlive it.
  m_mainQueue.Post([this] { m_comm.LaunchHallomirWithArguments({m_launchInfo.encodeLaunchArgs().value_or("")}); });
}

void ZUSaasInterfaceConnection::webSocketDidClose(const std::shared_ptr<IWebSocket>& socket) {
  m_framework.I("a socket closed: the service ends");
  m_mainQueue.Post(m_terminate);
}

// One log line per message: its name and size, and what was sent where.
void ZUSaasInterfaceConnection::webSocketDidReceiveMessage(const std::shared_ptr<IWebSocket>& socket,
                                                           const Json::Value* message, size_t bytes) {
  // A null message gives an empty key, which matches no row, so the message is not dereferenced
  // further down.
  const std::string key = message ? zu::json::TextOf((*message)["K"]) : std::string();
  for (const Row& row : kRows) {
    if (key != row.key)
      continue;
    std::string line = "message " + key + ", " + std::to_string(bytes) + " bytes";
    // The action comes before the copy. For "ChangeLaunage" the language is changed and "main"
    // gets its reply before the helper's copy leaves, and the log line lists the two sends in that
    // order.
    if (row.action)
      line += (this->*row.action)(socket, *message);
    if (row.copyName) {
      // Only "K" is replaced; "V" and whatever else the message holds travel on unchanged.
      Json::Value copy = *message;
      copy["K"] = row.copyName;
      line += InterSend(row.copyName, Comm::jsonStringFromDictionary(copy), row.copyTo);
    }
    m_framework.I(line);
    return;
  }
  // Reached by unparsed texts and unknown names alike; the log gets the size but not the name.
  m_framework.I("message ignored, " + std::to_string(bytes) + " bytes: not one of the relay's");
}

std::string ZUSaasInterfaceConnection::InterSend(const std::string& key, const std::string& text,
                                                 const char* identify) {
  // Holding the shared pointer keeps the socket object alive through the send, even if the
  // directory drops it in between.
  const std::shared_ptr<IWebSocket> socket = m_directory.getWebsocketWithIdentify(identify);
  if (!socket)
    return "; " + key + " dropped: no " + identify + " socket";
  Messenger::Send(text, socket);
  // Reports that the text was handed to the socket, not that the peer received it. The size is
  // that of the text sent, which can differ from the size received.
  return "; " + key + " to " + identify + ", " + std::to_string(text.size()) + " bytes";
}

std::string ZUSaasInterfaceConnection::InterChangeLanguage(const std::shared_ptr<IWebSocket>& sender,
                                                           const Json::Value& message) {
  // The language must change first: hander asks for the product information in appLang(), so the
  // other order would answer with names in the old language.
  m_launchInfo.changeLang(zu::json::TextOf(zu::json::Member(message["V"], "Lang")));
  return InterSend("ResponseChangeLaunage", hander("ResponseChangeLaunage"), kMain);
}

std::string ZUSaasInterfaceConnection::InterDisplayFeedback(const std::shared_ptr<IWebSocket>& sender,
                                                            const Json::Value& message) {
  std::vector<std::string> files;
  const Json::Value& list = zu::json::Member(message["V"], "Files");
  // Anything but an array leaves the list empty, and entries that are not strings are skipped; the
  // feedback call is made either way.
  if (list.isArray())
    for (const Json::Value& file : list)
      if (file.isString())
        files.push_back(file.asString());
  InterSaasInterface().displayFeedbackWithLogFiles(files);
  return {};
}

std::string ZUSaasInterfaceConnection::InterCheckUpdates(const std::shared_ptr<IWebSocket>& sender,
                                                         const Json::Value& message) {
  InterSaasInterface().checkUpdate();
  return {};
}

std::string ZUSaasInterfaceConnection::InterGetSoftwareInfo(const std::shared_ptr<IWebSocket>& sender,
                                                            const Json::Value& message) {
  // The answer goes to "main" whichever socket asked.
  const Json::Value reply = m_launchInfo.GetAppInfosWithAppIDs(zu::json::Member(message["V"], "IDs"));
  return InterSend("ResponseGetSoftwareInfo", Comm::jsonDataFromDictionary(reply), kMain);
}

std::string ZUSaasInterfaceConnection::InterIdentify(const std::shared_ptr<IWebSocket>& sender,
                                                     const Json::Value& message) {
  // A socket counts as "main" from its opening, so until this message arrives lookups for "main"
  // can find the sender; afterwards those for "helper" can.
  sender->setSocketIdentify(kHelper);
  return {};
}

std::string ZUSaasInterfaceConnection::hander(const std::string& name) {
  using zu::json::SetIfGiven;
  const Tavro_CommProductInfo product =
      m_framework.getInfoWithProductID(kProductId, m_launchInfo.appLang(), LaunchInfo::appType());
  Json::Value app;
  app["AppID"] = kProductId;
  SetIfGiven(app, "Name", product.identify);
  SetIfGiven(app, "LocalizedName", product.localizedName);
  SetIfGiven(app, "GUID", m_framework.GetGuid());
  SetIfGiven(app, "OSLanguage", m_framework.GetOSLanguage());
  SetIfGiven(app, "UserName", m_framework.GetUserName());
  // Made an object at once, so "UrlInfo" is {} and not null when no address is given. The other
  // two need no such start, as each has a member that is set unconditionally.
  Json::Value urls(Json::objectValue);
  SetIfGiven(urls, "Home", product.urlHome);
  SetIfGiven(urls, "Support", product.urlSupport);
  SetIfGiven(urls, "Renew", product.urlOrder);
  SetIfGiven(urls, "Order", product.urlOrder);
  SetIfGiven(urls, "FAQ", product.urlFAQ);
  SetIfGiven(urls, "Forum", product.urlForum);
  SetIfGiven(urls, "iTunesPageUrl", m_settings.iTunesPageUrl);
  SetIfGiven(urls, "iTunesDownloadUrl", m_settings.iTunesDownloadUrl);
  Json::Value passport;
  // Sent as the number 1 or 0, not as a JSON boolean.
  passport["IsLogged"] = m_framework.isLogged() ? 1 : 0;
  SetIfGiven(passport, "UserEmail", m_framework.email());
  SetIfGiven(passport, "UserNickName", m_framework.userNickName());
  Json::Value reply;
  reply["K"] = name;
  // The port that StartServer stored, or 0 before that.
  reply["V"]["Port"] = static_cast<Json::Int64>(serverPort());
  reply["V"]["PID"] = m_framework.GetPID();
  reply["V"]["AppInfo"] = app;
  reply["V"]["UrlInfo"] = urls;
  reply["V"]["PassportInfo"] = passport;
  return Comm::jsonStringFromDictionary(reply);
}

ZUSAASInterface& ZUSaasInterfaceConnection::InterSaasInterface() {
  // Built at the first feedback or update request. Two pool threads may ask together: one builds,
  // the other waits. If the constructor throws, the flag stays unset and the next call tries
  // again.
  std::call_once(m_interfaceOnce, [this] {
    m_interface = std::make_unique<ZUSAASInterface>(m_framework, m_directory, m_mainQueue, m_settings.logFolder);
  });
  return *m_interface;
}
