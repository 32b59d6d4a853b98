// The Android monitor.
#include "Vestrel/TavroVestrel.h"

#include <unistd.h>

#include <boost/bind/bind.hpp>

#include "LoggedDevice.h"
#include "Vestrel/AdbPortGuard.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/SqliteManager2.h"
#include "Vestrel/Usb/MessageWindow.h"
#include "Vestrel/VestrelModule.h"
#include "WriteLog.h"
#include "XNetCore/XNetCore.h"
#include "filesystem/path_utility.h"

namespace {

constexpr size_t kHostNameBuffer = 256;
constexpr char kWatcherName[] = "CTavroVestrel::Wnd";

}  // namespace

CTavroVestrel::~CTavroVestrel() {
  // Nothing may reach the monitor once its members go: take its callback from the USB watcher (waiting for
  // a running one), stop the server's poll thread, end the guard and wait for the scans first.
  CMessageWindow::get_instance()->RegWindowsMsg(boost::function<void()>());
  // The guard loop is given this flag, so it has to be set before the join below, which otherwise
  // waits on a guard nobody told to stop.
  m_bStop = true;
  m_httpServer.UnInit();
  if (m_threadGuard.joinable())
    m_threadGuard.join();
  m_pThreads->Close();
}

// The order matters: the module's folder and the sink are set before threads that read them start,
// and the change callback is registered before the watcher imports the devices present, so that
// each import starts a scan. A failed log or guard thread does not end the sequence; only the log
// failure changes the answer, to 10 instead of 0.
int CTavroVestrel::Init(int edition, const std::string& workDir, boost::shared_ptr<ITavroDeviceEvent> sink) {
  // A second call would start a second server and guard.
  if (m_bInit)
    return 0;
  m_bInit = true;
  _AtlModuleAndroid.m_strAppDir = workDir;
  _AtlModuleAndroid.m_nEdition = edition;
  _AtlModuleAndroid.Init();
  const std::string logPath = zu::filesystem::path_utility::combine(workDir.c_str(), "../log/TavroVestrel.log", "/");
  const bool logged = CWriteLog::Get()->InitLog(logPath.c_str(), 1);
  CWriteLog::Get()->WriteAndroidLog("Init begin");
  m_pDeviceEvent = sink;
  char hostName[kHostNameBuffer] = {};
  // At most 255 bytes are written, so the last byte of the zeroed buffer still ends a name that
  // was cut.
  gethostname(hostName, sizeof hostName - 1);
  _AtlModuleAndroid.m_strHostName = hostName;
  InterRegisterChangeCallback();
  try {
    m_threadGuard = boost::thread(&CTavroVestrel::ListenAdbEvent, this);
  } catch (const boost::thread_resource_error&) {
    CWriteLog::Get()->WriteAndroidLog("ListenAdbEvent cannot start");
  }
  CSqliteManager2::get_instance()->Init();
  InterStartHttpServer();
  NetCore_Init();
  CMessageWindow::get_instance()->Init(kWatcherName);
  // Scans once even when the watcher made no callback, as with no device present or a watcher
  // already started in this process.
  InterStartScan();
  CWriteLog::Get()->WriteAndroidLog("Init end");
  return logged ? 0 : kLogNotOpened;
}

void CTavroVestrel::InterRegisterChangeCallback() {
  CMessageWindow::get_instance()->RegWindowsMsg(boost::bind(&CTavroVestrel::OnDeviceChange, this));
}

// Tries up to six consecutive ports. With a module port of 9000 these are 9000 to 9005; the module
// keeps the last one tried, so its value is the listening port only when m_bHttpListening is set.
// The failure is logged once, for the first port.
void CTavroVestrel::InterStartHttpServer() {
  for (int attempt = 0; attempt <= kHttpPortRetries; ++attempt) {
    if (attempt > 0)
      ++_AtlModuleAndroid.m_nLocalHttpPort;
    m_httpServer.Init(_AtlModuleAndroid.m_nLocalHttpPort, kHttpModePlain);
    m_httpServer.AddObserver("", this);
    if (m_httpServer.StartListen()) {
      m_bHttpListening = true;
      return;
    }
    if (attempt == 0)
      CWriteLog::Get()->WriteAndroidLog("http server fail");
  }
}

// Only raises the stop flag. The server, the callback and the threads stay until destruction, and
// m_bInit stays set, so a later Init returns 0 without starting anything.
void CTavroVestrel::UnInit() { m_bStop = true; }

int CTavroVestrel::StartListen() {
  InterRegisterChangeCallback();
  // Reports to m_adbServer come from the guard thread alone, so without that thread Wait is not
  // called and a fixed code is returned.
  const int code = m_threadGuard.joinable() ? m_adbServer.Wait() : kAdbServerNotStarted;
  if (code != 0)
    CWriteLog::Get()->WriteAndroidLog(("StartListen failed: no adb server, code " + std::to_string(code)).c_str());
  return code;
}

void CTavroVestrel::OnDeviceChange() { InterStartScan(); }

void CTavroVestrel::InterStartScan() {
  InterStartThread("scan", [this] { ScanDeviceByEnumDevice(); });
}

bool CTavroVestrel::InterStartThread(const char* what, std::function<void()> body) {
  // Counted here rather than in the new thread: Close would otherwise miss a thread that was
  // created but has not run yet.
  if (!m_pThreads->Enter())
    return false;
  // The thread gets its own reference to the counter, because leaving it can let the destructor
  // finish while the thread is still inside the counter's code.
  std::shared_ptr<CThreadCounter> counter = m_pThreads;
  try {
    boost::thread([counter, body] {
      CThreadCounter::Pass pass(counter);
      body();
    }).detach();
    return true;
  } catch (const boost::thread_resource_error&) {
    counter->Cancel();
    CWriteLog::Get()->WriteAndroidLog((std::string(what) + " thread cannot start").c_str());
    return false;
  }
}

// An attached id that is already stored gets a new device object in place of the old one. A
// detached id that is not stored is skipped without a report, so a second detach of the same id
// reports nothing. Without a sink the table is not changed either.
void CTavroVestrel::InterNotifyDevice(Tavro_DeviceChange change, std::vector<boost::shared_ptr<USBDevice>>& devices) {
  if (devices.empty() || !m_pDeviceEvent)
    return;
  for (const auto& record : devices) {
    const std::string id = record->GetUniqueDeviceID();
    if (change == Tavro_DeviceChange_Attached)
      m_mapDevices[id].reset(new CLoggedAndroidDevice(MakeAndroidDevice(record)));
    const auto stored = m_mapDevices.find(id);
    if (stored == m_mapDevices.end())
      continue;
    // Reported before the erase below, since the sink is handed the stored object and the erase
    // invalidates the iterator.
    m_pDeviceEvent->NotifyDeviceChange(stored->second, change);
    if (change == Tavro_DeviceChange_Detached)
      m_mapDevices.erase(id);
  }
}

void CTavroVestrel::ListenAdbEvent() {
  CWriteLog::Get()->WriteAndroidLog("ListenAdbEvent begin");
  // Read once per guard run; a later change of the setting does not reach the running guard or its
  // reports.
  const bool otherAdb = ReadUseOtherAdb(_AtlModuleAndroid.m_strAppDir);
  RunAdbPortGuard(m_bStop, otherAdb,
                  [this, otherAdb](const AdbGuardPass& pass) { m_adbServer.Report(pass, otherAdb); });
  CWriteLog::Get()->WriteAndroidLog("ListenAdbEvent end");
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
