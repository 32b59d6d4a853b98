// The iOS monitor's listen thread: device notifications, the device table and the per-device HTTP servers.
#include "Kelvoro/Kelvoro.h"

#include <usbmuxd.h>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "LoggedDevice.h"
#include "SqliteManager.h"

namespace {

// Highest port a device's HTTP server may take.
constexpr int kLastHttpPort = 65535;
// Value of a phone's Config entry that allows it over Wi-Fi.
const char kWifiAllowed[] = "1";

// The usbmux device id of the phone's connection, or 0 when usbmuxd no longer lists it.
unsigned int InterDeviceId(const std::string& udid, Tavro_ConnectMode mode) {
  // usbmuxd_get_device answers a positive number when the phone is found, 0 when it is not and a
  // negative number on error, so a failed query also ends as 0 here. The lookup kind follows the
  // mode because one phone can be listed over USB and over the network under different handles.
  usbmuxd_device_info_t info{};
  auto lookup = mode == Tavro_ConnectMode_USB ? DEVICE_LOOKUP_USBMUX : DEVICE_LOOKUP_NETWORK;
  return usbmuxd_get_device(udid.c_str(), &info, lookup) > 0 ? info.handle : 0;
}

}  // namespace

int CKelvoro::StartListen() {
  // Without the platform entry table there is nothing to listen with.
  if (!m_bInit)
    return kListenFailed;
  // Held from the joinable test to the wait, so two callers cannot both start a thread.
  boost::mutex::scoped_lock lock(m_mutexListen);
  if (m_listenThread.joinable())
    return 0;
  try {
    m_listenThread = boost::thread(&CKelvoro::ListenThread, this);
  } catch (const boost::thread_resource_error&) {
    return kListenFailed;
  }
  // The wait gives up m_mutexListen, which ListenThread needs to publish its run loop; the
  // predicate absorbs spurious wake-ups.
  m_condListen.wait(lock, [this] { return m_pListenLoop != nullptr; });
  return 0;
}

void CKelvoro::ListenThread() {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  // `this` travels as the context that OnNotifyCallBack casts back to the monitor.
  fun->AMDeviceNotificationSubscribe(&CKelvoro::OnNotifyCallBack, 0, 0, this, &m_pNotification);
  {
    boost::mutex::scoped_lock lock(m_mutexListen);
    m_pListenLoop = CFRunLoopGetCurrent();
    m_listenThreadId = boost::this_thread::get_id();
  }
  m_condListen.notify_all();
  // Blocks until InterStopListen stops this loop; the thread then ends and can be joined.
  CFRunLoopRun();
}

// Unsubscribes first, then stops the loop and waits for the thread. It must run on another thread
// than the listen thread, which cannot join itself.
void CKelvoro::InterStopListen() {
  if (!m_listenThread.joinable())
    return;
  device_unregister(0);
  CFRunLoopStop(m_pListenLoop);
  m_listenThread.join();
}

int CKelvoro::device_unregister(int /*unused*/) {
  // The member is cleared before the call, so a second call finds null and returns 0 without
  // unsubscribing twice.
  am_device_notification* subscription = m_pNotification;
  m_pNotification = nullptr;
  return subscription ? CMobileExportFun::get_instance()->AMDeviceNotificationUnsubscribe(subscription) : 0;
}

void CKelvoro::OnNotifyCallBack(am_device_notification_callback_info* info, void* context) {
  auto* monitor = static_cast<CKelvoro*>(context);
  // Handles one notification at a time. The lock order is m_mutexNotify, then m_mutexDevices
  // inside InterAttach or InterDetach.
  boost::mutex::scoped_lock notifyLock(monitor->m_mutexNotify);
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  // A Copy function hands over a reference, so the identifier is released as soon as it is
  // converted, before the type check can return.
  CFStringRef identifier = fun->AMDeviceCopyDeviceIdentifier(info->dev);
  if (!identifier)
    return;
  CVariant udid;
  CCoreFoundation::ManagedTypeFromCFType(identifier, &udid);
  fun->CFRelease(identifier);
  if (udid.m_vType != VariantType_String)
    return;
  if (info->msg == ADNCI_MSG_CONNECTED)
    monitor->InterAttach(info->dev, udid.Get());
  else if (info->msg == ADNCI_MSG_DISCONNECTED)
    monitor->InterDetach(info->dev);
}

void CKelvoro::InterAttach(am_device* handle, const std::string& udid) {
  if (udid.empty())
    return;
  Tavro_ConnectMode mode = CMobileExportFun::get_instance()->AMDeviceGetInterfaceType(handle) == kAMDInterfaceUSB
                               ? Tavro_ConnectMode_USB
                               : Tavro_ConnectMode_Network;
  if (mode == Tavro_ConnectMode_Network) {
    // Starts empty, so a phone for which GetConfig stores nothing is refused over Wi-Fi.
    std::string allowed;
    CSqliteManager::get_instance()->GetConfig(udid, allowed);
    if (allowed != kWifiAllowed)
      return;
  }
  boost::mutex::scoped_lock lock(m_mutexDevices);
  const int64_t key = reinterpret_cast<int64_t>(handle);
  // The first connection of a phone wins. If it is attached by USB and then appears over Wi-Fi,
  // the second handle is not recorded, so losing Wi-Fi later leaves the USB device in place.
  if (m_mapConnections.count(key) || m_mapDevices.count(udid))
    return;
  m_mapConnections[key] = udid;
  boost::shared_ptr<CIOSDevice> device(new CIOSDevice(handle));
  const int port = InterStartHttpServer(*device);
  device->SetNetAccessEvent(m_pNetAccess);
  device->SetMode(mode);
  device->m_strUDID = udid;
  device->m_nDeviceId = InterDeviceId(udid, mode);
  device->m_nHttpPort = port;
  m_mapDevices[udid] = device;
  // Port 0 means no server could start; the device is still listed, only without an entry here.
  if (port != 0)
    m_mapPorts[port] = udid;
  const boost::shared_ptr<ITavroDevice> logged(new CLoggedDevice(device));
  m_mapHostDevices[udid] = logged;
  // Comes after the tables are filled, so a deletion the sink asks for finds the device.
  InterNotifySink(logged, Tavro_DeviceChange_Attached);
}

void CKelvoro::InterDetach(am_device* handle) {
  boost::mutex::scoped_lock lock(m_mutexDevices);
  auto connection = m_mapConnections.find(reinterpret_cast<int64_t>(handle));
  if (connection == m_mapConnections.end())
    return;
  // A copy, because the entry that owns the string is erased next.
  const std::string udid = connection->second;
  m_mapConnections.erase(connection);
  auto found = m_mapDevices.find(udid);
  if (found == m_mapDevices.end())
    return;
  // This reference keeps the device alive while the sink runs, as a deferred deletion may already
  // remove it from the tables. For the same reason the erasures below go by key and not through
  // `found`.
  boost::shared_ptr<CIOSDevice> device = found->second;
  InterStopHttpServer(*device);
  InterNotifySink(m_mapHostDevices[udid], Tavro_DeviceChange_Detached);
  m_mapDevices.erase(udid);
  m_mapHostDevices.erase(udid);
}

int CKelvoro::InterStartHttpServer(CIOSDevice& device) {
  while (m_nNextHttpPort <= kLastHttpPort) {
    // Each attempt uses up a port, whether or not the server starts. If 65535 fails, the counter
    // stands at 65536 and this and later calls return 0.
    const int port = m_nNextHttpPort++;
    device.m_httpServer.Init(port, kHttpModeMedia);
    device.m_httpServer.AddObserver("", &device);
    if (device.m_httpServer.StartListen())
      return port;
  }
  return 0;
}

void CKelvoro::InterStopHttpServer(CIOSDevice& device) {
  // A device with port 0, or one whose server was already stopped, has no entry, so a repeated
  // call does nothing.
  auto port = m_mapPorts.find(device.m_nHttpPort);
  if (port == m_mapPorts.end())
    return;
  device.m_httpServer.UnInit();
  m_mapPorts.erase(port);
}

// The caller holds m_mutexDevices, which the removals below rely on.
void CKelvoro::InterNotifySink(const boost::shared_ptr<ITavroDevice>& device, Tavro_DeviceChange change) {
  if (m_pDeviceEvent)
    m_pDeviceEvent->NotifyDeviceChange(device, change);
  // Deletions the sink asked for while this thread held the table lock.
  std::vector<std::string> deferred;
  // The swap empties the member before the loop, so each request is handled once.
  deferred.swap(m_vecDeferredDeletes);
  for (const std::string& udid : deferred)
    InterRemoveDevice(udid);
}

int CKelvoro::InterDeleteDevice(const std::string& udid) {
  // The listen thread asks only from inside the sink, while it holds the table lock.
  if (m_listenThreadId == boost::this_thread::get_id()) {
    // m_mutexDevices is not recursive, so locking it here would hang the thread; InterNotifySink
    // works off the queue once the sink returns.
    m_vecDeferredDeletes.push_back(udid);
    return 0;
  }
  boost::mutex::scoped_lock lock(m_mutexDevices);
  InterRemoveDevice(udid);
  return 0;
}

// Needs m_mutexDevices held. The m_mapConnections entry stays, so InterAttach ignores the handle
// until its disconnect message erases it.
void CKelvoro::InterRemoveDevice(const std::string& udid) {
  auto found = m_mapDevices.find(udid);
  if (found == m_mapDevices.end())
    return;
  InterStopHttpServer(*found->second);
  m_mapDevices.erase(found);
  m_mapHostDevices.erase(udid);
}
