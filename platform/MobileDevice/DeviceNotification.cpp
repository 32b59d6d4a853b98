// Device arrival and removal from usbmuxd, delivered on the subscribing thread's run loop.
#include "MobileDevice/MobileDeviceInternal.h"

#include <usbmuxd.h>

#include <cstring>
#include <map>

struct am_device_notification {
  am_device_notification_callback callback = nullptr;
  void* cookie = nullptr;
  std::mutex loopLock;
  CFRunLoopRef loop = nullptr;  // retained until unsubscribed; queued deliveries hold the subscription
  usbmuxd_subscription_context_t context = nullptr;
  std::recursive_mutex deliverLock;  // held while a callback runs
  bool active = true;
  std::map<uint32_t, am_device*> attached;  // by usbmuxd handle; touched on the run loop only
  ~am_device_notification() { CFRelease(loop); }
  // Drops the run loop, so that deliveries still queued on it no longer keep it alive.
  void ReleaseLoop() {
    std::lock_guard<std::mutex> guard(loopLock);
    CFRelease(loop);
    loop = nullptr;
  }
};

namespace {

// Devices live for the process, one per UDID and interface, so a handle kept after removal stays valid.
std::mutex gDevicesLock;
std::map<std::pair<std::string, int>, am_device*>& Devices() {
  static auto* devices = new std::map<std::pair<std::string, int>, am_device*>();
  return *devices;
}
std::map<uint32_t, am_device*>& DevicesByHandle() {
  static auto* devices = new std::map<uint32_t, am_device*>();
  return *devices;
}

// The device of an arrival. A phone that comes back starts without the lockdown state of its last visit;
// each subscription hears the same arrival, and only the first one resets.
am_device* InterArrived(uint32_t handle, const std::string& udid, int interfaceType) {
  am_device* device;
  {
    std::lock_guard<std::mutex> guard(gDevicesLock);
    am_device*& slot = Devices()[{udid, interfaceType}];
    if (!slot) slot = new am_device(udid, interfaceType);
    device = slot;
    DevicesByHandle()[handle] = device;
  }
  if (!device->present.exchange(true)) {
    AMDeviceDisconnect(device);
    std::lock_guard<std::mutex> guard(device->lock);
    device->restUntil = {};  // a phone plugged in again gets its chance at once
  }
  return device;
}

void InterRemoved(uint32_t handle) {
  std::lock_guard<std::mutex> guard(gDevicesLock);
  auto it = DevicesByHandle().find(handle);
  if (it != DevicesByHandle().end()) it->second->present = false;
}

void InterDeliver(const std::shared_ptr<am_device_notification>& sub, uint32_t handle, am_device* device,
                  unsigned int msg) {
  std::lock_guard<std::recursive_mutex> guard(sub->deliverLock);
  if (!sub->active) return;
  if (msg == ADNCI_MSG_CONNECTED) {
    if (sub->attached.count(handle)) return;
    sub->attached[handle] = device;
  } else {
    auto it = sub->attached.find(handle);
    if (it == sub->attached.end()) return;
    device = it->second;
    sub->attached.erase(it);
  }
  am_device_notification_callback_info info{device, msg, sub.get()};
  sub->callback(&info, sub->cookie);
}

// Live subscriptions; an event for one that is gone is dropped.
std::mutex gSubscriptionsLock;
std::map<am_device_notification*, std::shared_ptr<am_device_notification>>& Subscriptions() {
  static auto* subscriptions = new std::map<am_device_notification*, std::shared_ptr<am_device_notification>>();
  return *subscriptions;
}

void InterOnEvent(const usbmuxd_event_t* event, void* user) {
  std::shared_ptr<am_device_notification> sub;
  {
    std::lock_guard<std::mutex> guard(gSubscriptionsLock);
    auto it = Subscriptions().find(static_cast<am_device_notification*>(user));
    if (it == Subscriptions().end()) return;
    sub = it->second;
  }
  unsigned int msg;
  if (event->event == UE_DEVICE_ADD)
    msg = ADNCI_MSG_CONNECTED;
  else if (event->event == UE_DEVICE_REMOVE)
    msg = ADNCI_MSG_DISCONNECTED;
  else
    return;
  uint32_t handle = event->device.handle;
  am_device* device = nullptr;
  if (msg == ADNCI_MSG_CONNECTED) {
    int type = event->device.conn_type == CONNECTION_TYPE_USB ? kAMDInterfaceUSB : kAMDInterfaceNetwork;
    std::string udid(event->device.udid, strnlen(event->device.udid, sizeof event->device.udid));
    device = InterArrived(handle, udid, type);
  } else {
    InterRemoved(handle);
  }
  std::lock_guard<std::mutex> guard(sub->loopLock);
  if (sub->loop)
    CFRunLoopPerformBlock(sub->loop, [sub, handle, device, msg] { InterDeliver(sub, handle, device, msg); });
}

}  // namespace

int AMDeviceNotificationSubscribe(am_device_notification_callback callback, unsigned int, unsigned int, void* cookie,
                                  am_device_notification** subscription) {
  if (!callback || !subscription) return kAMDInvalidArgumentError;
  auto sub = std::make_shared<am_device_notification>();
  sub->callback = callback;
  sub->cookie = cookie;
  sub->loop = static_cast<CFRunLoopRef>(const_cast<void*>(CFRetain(CFRunLoopGetCurrent())));
  {
    std::lock_guard<std::mutex> guard(gSubscriptionsLock);
    Subscriptions()[sub.get()] = sub;
  }
  if (usbmuxd_events_subscribe(&sub->context, InterOnEvent, sub.get()) != 0) {
    std::lock_guard<std::mutex> guard(gSubscriptionsLock);
    Subscriptions().erase(sub.get());
    return kAMDConnectionError;
  }
  *subscription = sub.get();
  return kAMDSuccess;
}

int AMDeviceNotificationUnsubscribe(am_device_notification* subscription) {
  std::shared_ptr<am_device_notification> sub;
  {
    std::lock_guard<std::mutex> guard(gSubscriptionsLock);
    auto it = Subscriptions().find(subscription);
    if (it == Subscriptions().end()) return kAMDInvalidArgumentError;
    sub = std::move(it->second);
    Subscriptions().erase(it);
  }
  usbmuxd_events_unsubscribe(sub->context);
  {
    std::lock_guard<std::recursive_mutex> guard(sub->deliverLock);
    sub->active = false;  // queued deliveries keep `sub` alive and see it inactive
  }
  sub->ReleaseLoop();
  return kAMDSuccess;
}

int AMDeviceGetInterfaceType(am_device* device) { return device ? device->interfaceType : 0; }

CFStringRef AMDeviceCopyDeviceIdentifier(am_device* device) {
  return device ? CFStringCreateWithCString(nullptr, device->udid.c_str(), kCFStringEncodingUTF8) : nullptr;
}
