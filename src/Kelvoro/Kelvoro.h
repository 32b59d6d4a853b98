// The iOS monitor: initialises the iOS library and keeps the table of attached iPhones.
// Init and the registrations run on the host's thread before StartListen; the tables change under
// the device-table lock, always taken after the notification lock.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>

#include "Ostrana/ITavroMonitorAddin.h"
#include "TavroExport.h"

class CIOSDevice;

class CKelvoro : public ITavroMonitorAddin {
 public:
  TAVRO_KELVORO_EXPORT CKelvoro();
  ~CKelvoro() override;
  CKelvoro(const CKelvoro&) = delete;
  CKelvoro& operator=(const CKelvoro&) = delete;

  int Init(int edition, const std::string& workDir, boost::shared_ptr<ITavroDeviceEvent> sink) override;
  void UnInit() override;
  int StartListen() override;
  int MonitorInvoke(std::string& request, std::string& result) override;
  int RegisterMonitorEvent(boost::shared_ptr<ITavroMonitorEvent> sink) override;
  int RegisterSpecialNetAccess(boost::shared_ptr<INetAccessEvent> sink) override;
  void GetDataFromPlist(std::string& plistPath, std::string& keyBag, std::string& manifestKey) override;
  void DecryptDataFromBackupDB(std::string& backupDir, TavroDecryptFunc& decrypt, void* context) override;

  // First local HTTP port handed to a device.
  static constexpr int kFirstHttpPort = 22483;

 private:
  // Drops a device from the tables; 0 whether or not the monitor held it.
  int InterDeleteDevice(const std::string& udid);

  boost::mutex m_mutexNotify;
  boost::mutex m_mutexDevices;
  boost::shared_ptr<ITavroDeviceEvent> m_pDeviceEvent;
  boost::shared_ptr<ITavroMonitorEvent> m_pMonitorEvent;
  std::map<std::string, boost::shared_ptr<CIOSDevice>> m_mapDevices;  // by UDID
  std::map<int64_t, std::string> m_mapConnections;                     // device handle -> UDID
  std::map<int, std::string> m_mapPorts;                               // HTTP port -> UDID
  int m_nNextHttpPort;
  bool m_bInit;
  boost::shared_ptr<INetAccessEvent> m_pNetAccess;
};
