// The iOS monitor: initialises the iOS library and keeps the table of attached iPhones.
// Init and the registrations run on the host's thread before StartListen; the tables change under
// the device-table lock, always taken after the notification lock. Every notification, and every call of
// the host's sink, runs on the listen thread while both locks are held.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>
#include <boost/thread/condition_variable.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/thread.hpp>

#include "Ostrana/ITavroMonitorAddin.h"
#include "TavroExport.h"

class CIOSDevice;
struct am_device;
struct am_device_notification;
struct am_device_notification_callback_info;
typedef struct __CFRunLoop* CFRunLoopRef;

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

  // Body of the listen thread: subscribes to device notifications and runs the thread's run loop.
  void ListenThread();
  static void OnNotifyCallBack(am_device_notification_callback_info* info, void* context);
  // Ends the notification subscription.
  int device_unregister(int unused);

  // First local HTTP port handed to a device.
  static constexpr int kFirstHttpPort = 22483;
  // StartListen: the monitor is not initialised or the listen thread could not be started.
  static constexpr int kListenFailed = 1002;
  // Init's answer when the log file beside the working folder could not be opened (the monitor works on).
  static constexpr int kLogNotOpened = 10;

 private:
  // Drops a device from the tables; 0 whether or not the monitor held it. From inside the sink the
  // request is carried out when the sink returns.
  int InterDeleteDevice(const std::string& udid);
  // The table changes of one notification; called with the notification lock held.
  // MonitorInvoke's requests; MonitorInvoke logs a failed answer.
  int InterMonitorInvoke(std::string& request, std::string& result);
  void InterAttach(am_device* handle, const std::string& udid);
  void InterDetach(am_device* handle);
  // Starts the device's server on the next port that binds; the port, or 0 when none is left.
  int InterStartHttpServer(CIOSDevice& device);
  void InterStopHttpServer(CIOSDevice& device);
  // Tells the host, then carries out the deletions it asked for; device-table lock held.
  void InterNotifySink(const boost::shared_ptr<ITavroDevice>& device, Tavro_DeviceChange change);
  // Device-table lock held.
  void InterRemoveDevice(const std::string& udid);
  // Unsubscribes and ends the listen thread.
  void InterStopListen();

  boost::mutex m_mutexNotify;
  boost::mutex m_mutexDevices;
  boost::shared_ptr<ITavroDeviceEvent> m_pDeviceEvent;
  boost::shared_ptr<ITavroMonitorEvent> m_pMonitorEvent;
  std::map<std::string, boost::shared_ptr<CIOSDevice>> m_mapDevices;        // by UDID
  std::map<std::string, boost::shared_ptr<ITavroDevice>> m_mapHostDevices;  // by UDID: what the host was given
  std::map<int64_t, std::string> m_mapConnections;                          // device handle -> UDID
  std::map<int, std::string> m_mapPorts;                                    // HTTP port -> UDID
  int m_nNextHttpPort;
  bool m_bInit;
  boost::shared_ptr<INetAccessEvent> m_pNetAccess;

  boost::mutex m_mutexListen;  // guards the start of the listen thread
  boost::condition_variable m_condListen;
  boost::thread m_listenThread;
  boost::thread::id m_listenThreadId;  // set once before StartListen returns
  CFRunLoopRef m_pListenLoop = nullptr;
  am_device_notification* m_pNotification = nullptr;  // this monitor's own subscription
  std::vector<std::string> m_vecDeferredDeletes;      // asked for from inside the sink
};
