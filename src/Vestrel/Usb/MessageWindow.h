// The USB watcher: one process-wide list of attached USB devices, kept from IOKit arrivals and removals on
// a watcher thread of its own, and one change callback called after every change.
// Safe for concurrent use. The callback runs without the lock held, on the thread that runs Init for the
// devices already present and on the watcher thread afterwards.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/function.hpp>
#include <boost/shared_ptr.hpp>

#include "IOKit/IOKitLib.h"
#include "Vestrel/Usb/USBDevice.h"

struct _DeviceItem_t;
struct IOUSBDeviceInterface;

class CMessageWindow {
 public:
  // Created on first use; at process exit the watcher thread is stopped and joined.
  static CMessageWindow* get_instance();
  virtual ~CMessageWindow();
  CMessageWindow(const CMessageWindow&) = delete;
  CMessageWindow& operator=(const CMessageWindow&) = delete;

  // Runs InitDetection (once per process); true.
  bool Init(const std::string& name);
  // Imports the devices present, calling the callback once for each, then starts the watcher thread.
  void InitDetection(const std::string& name);
  void Uninit();
  // Replaces the callback. An empty one returns only after every running callback has ended, unless it
  // is called from a callback.
  void RegWindowsMsg(boost::function<void()> callback);
  // The list in arrival order: the shared records themselves.
  std::vector<boost::shared_ptr<USBDevice>> GetUSBDevices();
  // The watcher thread's body.
  void RunLoop();

  // The watcher's lock, also held by the registry functions.
  static std::mutex& Lock();

 private:
  friend void DeviceAdded(void* refCon, io_iterator_t iterator);
  friend void DeviceRemoved(void* refCon, io_service_t service, uint32_t messageType, void* messageArgument);

  // One attached device: its interest notification, its device interface, its registry item and its
  // record in the list. Handed to IOKit as the interest's reference; releases what it holds when dropped.
  struct DeviceRecord {
    DeviceRecord();
    ~DeviceRecord();
    io_object_t notification = nullptr;
    IOUSBDeviceInterface** deviceInterface = nullptr;
    std::unique_ptr<_DeviceItem_t> item;
    boost::shared_ptr<USBDevice> device;
  };

  CMessageWindow() = default;
  // Reads one arrived service into a record, lists it and watches for its removal.
  void InterAdd(io_service_t service);
  // Appends the device, or erases that very record (not another with the same serial), then calls the
  // callback copied in the same step.
  void InterAppend(const boost::shared_ptr<USBDevice>& device);
  void InterErase(const boost::shared_ptr<USBDevice>& device);
  // A copy of the callback, counted as running; empty when none is registered. Lock held.
  boost::function<void()> InterTakeCallback();
  // Calls a taken copy (if any), then counts it as ended.
  void InterCall(const boost::function<void()>& callback);
  void InterDrop(DeviceRecord* record);

  std::vector<boost::shared_ptr<USBDevice>> m_vecDevices;
  boost::function<void()> m_callback;
  bool m_bRegistered = false;
  std::string m_strName;
  std::mutex m_mutex;
  std::condition_variable m_callbackEnded;
  int m_nRunningCallbacks = 0;
  std::map<DeviceRecord*, std::unique_ptr<DeviceRecord>> m_mapRecords;  // the attached devices' records

  bool m_bStarted = false;  // InitDetection ran
  bool m_bStopping = false;
  IONotificationPortRef m_port = nullptr;
  io_iterator_t m_iterator = nullptr;
  CFRunLoopRef m_loop = nullptr;  // the watcher thread's, retained
  std::thread m_thread;
};

// IOKit callbacks of the watcher.
void DeviceAdded(void* refCon, io_iterator_t iterator);
void DeviceRemoved(void* refCon, io_service_t service, uint32_t messageType, void* messageArgument);
