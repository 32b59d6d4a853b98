// The Android monitor.
#include "Vestrel/TavroVestrel.h"

#include "JsonText.h"
#include "WriteLog.h"
#include "XNetCore/XNetCore.h"
#include "filesystem/path_utility.h"

namespace {

constexpr int kBadJson = 2;
constexpr int kNotSupported = 7;

}  // namespace

CTavroVestrel::~CTavroVestrel() {
  // Nothing may reach the monitor once its members go: stop the server's poll thread and the guard first.
  m_bStop = true;
  m_httpServer.UnInit();
  if (m_threadGuard.joinable())
    m_threadGuard.join();
}

int CTavroVestrel::Init(int edition, const std::string& workDir, boost::shared_ptr<ITavroDeviceEvent> sink) {
  // A second call would start a second server and guard.
  if (m_bInit)
    return 0;
  m_bInit = true;
  m_strWorkDir = workDir;
  m_nEdition = edition;
  const std::string logPath = zu::filesystem::path_utility::combine(workDir.c_str(), "../log/TavroVestrel.log", "/");
  CWriteLog::Get()->InitLog(logPath.c_str(), 1);
  CWriteLog::Get()->WriteAndroidLog("Init begin");
  m_pDeviceEvent = sink;
  // The adb port guard, the alias store, the USB watcher and the first scan start here once the
  // library has them.
  InterStartHttpServer();
  NetCore_Init();
  CWriteLog::Get()->WriteAndroidLog("Init end");
  return 0;
}

void CTavroVestrel::InterStartHttpServer() {
  int port = m_nEdition == 1 ? kHttpPortSecondEdition : kHttpPort;
  for (int attempt = 0; attempt <= kHttpPortRetries; ++attempt, ++port) {
    m_httpServer.Init(port, kHttpModePlain);
    m_httpServer.AddObserver("", this);
    if (m_httpServer.StartListen())
      return;
    if (attempt == 0)
      CWriteLog::Get()->WriteAndroidLog("http server fail");
  }
}

void CTavroVestrel::UnInit() { m_bStop = true; }

int CTavroVestrel::StartListen() {
  // USB detection needs the USB watcher, which the library does not have yet.
  return kNotSupported;
}

int CTavroVestrel::MonitorInvoke(std::string& request, std::string& /*result*/) {
  Json::Value root;
  if (!zu::ParseJson(request, root))
    return kBadJson;
  // Wi-Fi pairing and backup requests come with the features that serve them.
  return kNotSupported;
}

int CTavroVestrel::RegisterMonitorEvent(boost::shared_ptr<ITavroMonitorEvent> /*sink*/) { return 0; }

int CTavroVestrel::RegisterSpecialNetAccess(boost::shared_ptr<INetAccessEvent> sink) {
  m_pNetAccess = sink;
  return 0;
}

void CTavroVestrel::GetDataFromPlist(std::string& /*plistPath*/, std::string& /*keyBag*/,
                                     std::string& /*manifestKey*/) {}

void CTavroVestrel::DecryptDataFromBackupDB(std::string& /*backupDir*/, TavroDecryptFunc& /*decrypt*/,
                                            void* /*context*/) {}

void CTavroVestrel::NotifyHttpMsg(HttpServerInfo* /*info*/) {
  // The companion app's pairing call is handled with Wi-Fi pairing; until then every request only
  // gets the server's "OK".
}
