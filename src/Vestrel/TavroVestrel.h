// The Android monitor: watches for Android phones, keeps their device objects and serves the
// companion app's Wi-Fi pairing call on its local HTTP server.
// The mutex guards the USB list, the classification cache and the device table.
#pragma once

#include <atomic>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "Ostrana/ITavroDevice.h"
#include "Ostrana/ITavroMonitorAddin.h"
#include "TavroExport.h"
#include "mongoose/TavroHttpServer.h"

class USBDevice;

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

  // The USB watcher's change callback.
  TAVRO_LOCAL void OnDeviceChange();

  // Further local HTTP ports tried when the module's port is taken.
  static constexpr int kHttpPortRetries = 5;

 private:
  TAVRO_LOCAL void InterStartHttpServer();
  TAVRO_LOCAL void InterRegisterChangeCallback();

  boost::mutex m_mutex;
  std::vector<boost::shared_ptr<USBDevice>> m_vecUsbDevices;
  std::map<std::string, std::map<std::string, bool>> m_mapDeviceKinds;  // vendor id -> product id -> Android
  std::atomic<int> m_nScans{0};
  boost::shared_ptr<ITavroDeviceEvent> m_pDeviceEvent;
  std::map<std::string, boost::shared_ptr<ITavroDevice>> m_mapDevices;  // by device id
  CTavroHttpServer m_httpServer;
  std::atomic<bool> m_bStop{false};
  boost::thread m_threadGuard;
  boost::shared_ptr<INetAccessEvent> m_pNetAccess;
  bool m_bInit = false;
};
