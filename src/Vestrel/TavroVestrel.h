// The Android monitor: watches for Android phones, keeps their device objects and serves the
// companion app's Wi-Fi pairing call on its local HTTP server.
// The mutex guards the USB list, the classification cache and the device table.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "Ostrana/ITavroDevice.h"
#include "Ostrana/ITavroMonitorAddin.h"
#include "TavroExport.h"
#include "mongoose/TavroHttpServer.h"

#include "Vestrel/AdbServerState.h"
#include "Vestrel/ThreadCounter.h"
#include "Vestrel/WifiPairing.h"

class USBDevice;
struct ADBFindDeviceStr;

// adb's device list ("devices"), in its order.
void InterGetAdbDevice(std::vector<ADBFindDeviceStr>& devices);

// Built by the add-in with the implicit constructor; destroying it stops its threads and server first.
// Only its dispatch tables are exported: the add-in reaches every operation through them.
class TAVRO_VESTREL_EXPORT CTavroVestrel : public ITavroMonitorAddin, public HttpServerListen {
 public:
  TAVRO_LOCAL ~CTavroVestrel() override;

  TAVRO_LOCAL int Init(int edition, const std::string& workDir, boost::shared_ptr<ITavroDeviceEvent> sink) override;
  TAVRO_LOCAL void UnInit() override;
  TAVRO_LOCAL int StartListen() override;
  TAVRO_LOCAL int MonitorInvoke(std::string& request, std::string& result) override;
  TAVRO_LOCAL int RegisterMonitorEvent(boost::shared_ptr<ITavroMonitorEvent> sink) override;
  TAVRO_LOCAL int RegisterSpecialNetAccess(boost::shared_ptr<INetAccessEvent> sink) override;
  TAVRO_LOCAL void GetDataFromPlist(std::string& plistPath, std::string& keyBag, std::string& manifestKey) override;
  TAVRO_LOCAL void DecryptDataFromBackupDB(std::string& backupDir, TavroDecryptFunc& decrypt, void* context) override;
  TAVRO_LOCAL void NotifyHttpMsg(HttpServerInfo* info) override;

  // The USB watcher's change callback: starts one scan thread.
  TAVRO_LOCAL void OnDeviceChange();
  // Makes, stores and reports device objects for change 1, reports and drops them for change 2. The caller
  // holds the monitor mutex.
  TAVRO_LOCAL void InterNotifyDevice(Tavro_DeviceChange change, std::vector<boost::shared_ptr<USBDevice>>& devices);
  // One device scan (its own thread).
  TAVRO_LOCAL void ScanDeviceByEnumDevice();
  // Appends each record to at most one list, by the classification cache. The caller holds the monitor mutex.
  TAVRO_LOCAL void CheckCacheDevice(const std::vector<boost::shared_ptr<USBDevice>>& devices,
                                    std::vector<boost::shared_ptr<USBDevice>>& android,
                                    std::vector<boost::shared_ptr<USBDevice>>& notAndroid,
                                    std::vector<boost::shared_ptr<USBDevice>>& unclassified);
  // The adb port guard (its own thread).
  TAVRO_LOCAL void ListenAdbEvent();
  // Reports a phone paired over Wi-Fi at the address as a new device (its own thread).
  TAVRO_LOCAL void NotiWifiDevice(Tavro_DeviceChange change, std::string address);
  // The window in which pairing calls are taken (tests replace its clock).
  CWifiPairing& Pairing() { return m_pairing; }

  // The monitor mutex, for callers of InterNotifyDevice and CheckCacheDevice.
  boost::mutex& Mutex() { return m_mutex; }

  // Init's answer when the log file beside the working folder could not be opened (the monitor works on).
  static constexpr int kLogNotOpened = 10;
  // Further local HTTP ports tried when the module's port is taken.
  static constexpr int kHttpPortRetries = 5;
  // Scans alive at once beyond which a new scan gives up.
  static constexpr int kMaxScans = 3;
  // How long after its arrival a USB device that adb does not list yet is looked up in adb's list again (at the
  // scan's pace) before it counts as no phone: real phones appear there a second or more after the USB arrival.
  static constexpr std::chrono::seconds kAdbListingWindow{15};

 private:
  TAVRO_LOCAL void InterStartHttpServer();
  TAVRO_LOCAL void InterRegisterChangeCallback();
  TAVRO_LOCAL void InterStartScan();
  // Runs the body on a detached thread that destruction waits for; false when it did not start.
  TAVRO_LOCAL bool InterStartThread(const char* what, std::function<void()> body);
  TAVRO_LOCAL void InterStartWifiReport(const std::string& address);
  // MonitorInvoke's requests; MonitorInvoke logs a failed answer.
  TAVRO_LOCAL int InterMonitorInvoke(std::string& request, std::string& result);
  // The requests of MonitorInvoke that are not backup reads.
  TAVRO_LOCAL int InterQRCodeConnect(const std::string& code);
  TAVRO_LOCAL int InterGenerateQRCode(const std::string& path, int width);
  // The online lookup of the unclassified devices; ends with one report of change 1.
  TAVRO_LOCAL void InterLookup(const std::vector<boost::shared_ptr<USBDevice>>& newDevices,
                               std::vector<boost::shared_ptr<USBDevice>>& android,
                               const std::vector<boost::shared_ptr<USBDevice>>& unclassified);
  // Keeps the new devices of a scan that were not reported and may still appear in adb's list, drops those
  // that are gone, and starts the look-ups again when none run. The caller holds the monitor mutex.
  TAVRO_LOCAL void InterAwaitAdb(const std::vector<boost::shared_ptr<USBDevice>>& newDevices,
                                 const std::vector<boost::shared_ptr<USBDevice>>& reported);
  // Looks the awaited devices up in adb's list at the scan's pace and reports those it lists, until none is
  // awaited (its own thread).
  TAVRO_LOCAL void InterRecheckAdb();

  // A new USB device that adb did not list, and until when it is looked for there.
  struct AwaitedDevice {
    boost::shared_ptr<USBDevice> device;
    std::chrono::steady_clock::time_point until;
  };

  boost::mutex m_mutex;
  std::vector<boost::shared_ptr<USBDevice>> m_vecUsbDevices;
  std::map<std::string, std::map<std::string, bool>> m_mapDeviceKinds;  // vendor id -> product id -> Android
  std::vector<AwaitedDevice> m_vecAwaitedAdb;                           // under the mutex
  bool m_bRecheckRunning = false;                                       // under the mutex
  std::atomic<int> m_nScans{0};
  boost::shared_ptr<ITavroDeviceEvent> m_pDeviceEvent;
  std::map<std::string, boost::shared_ptr<ITavroDevice>> m_mapDevices;  // by device id
  CTavroHttpServer m_httpServer;
  std::atomic<bool> m_bHttpListening{false};
  CWifiPairing m_pairing;
  std::atomic<bool> m_bStop{false};
  boost::thread m_threadGuard;
  CAdbServerState m_adbServer;
  boost::shared_ptr<INetAccessEvent> m_pNetAccess;
  bool m_bInit = false;
  // Scan threads (detached) that may still use the monitor; destruction waits for them.
  std::shared_ptr<CThreadCounter> m_pThreads = std::make_shared<CThreadCounter>();
};
