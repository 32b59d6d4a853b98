// Notification proxy: observe, post and listen over the service's framed property lists.
#include "MobileDevice/MobileDeviceInternal.h"

#include <cstring>

namespace {

// Turns observe and post calls into framed Command/Name messages, and relays the phone's
// notifications to a callback on a thread kept in the connection's record. No reply to a command
// is read here: success means the whole frame went out. AMDServiceConnectionInvalidate ends the
// thread by stopping the connection, then joins it, or detaches it when the callback itself made
// the call.
int InterSendCommand(AMDServiceConnectionRef connection, const char* command, CFStringRef name) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  std::string text = AMDInterText(name);
  if (!service || text.empty()) return kAMDInvalidArgumentError;
  plist_t message = plist_new_dict();
  plist_dict_set_item(message, "Command", plist_new_string(command));
  plist_dict_set_item(message, "Name", plist_new_string(text.c_str()));
  bool sent = AMDInterSendPlist(*service, message);
  plist_free(message);
  return sent ? kAMDSuccess : kAMDConnectionError;
}

// Reads relayed notifications until the connection fails, is invalidated or the proxy ends.
void InterListen(std::weak_ptr<AMDInterService> weak, AMDNotificationCallback callback, void* user) {
  for (;;) {
    AMDInterServicePtr service = weak.lock();
    if (!service || service->stopped) return;
    plist_t message = AMDInterReceivePlist(*service, true);
    if (!message) return;
    std::string command = AMDInterStringItem(message, "Command");
    std::string name = AMDInterStringItem(message, "Name");
    plist_free(message);
    if (command == "ProxyDeath") return;
    if (command != "RelayNotification" || name.empty()) continue;  // anything else is skipped
    CFStringRef text = CFStringCreateWithCString(nullptr, name.c_str(), kCFStringEncodingUTF8);
    if (!text) continue;
    // Dropped before the callback, so that a slow callback does not keep the connection's record
    // alive. The next round locks the weak pointer again and ends if the connection has gone or
    // stopped meanwhile.
    service.reset();
    callback(text, user);
    CFRelease(text);
  }
}

}  // namespace

int AMDSecureObserveNotification(AMDServiceConnectionRef connection, CFStringRef name) {
  return InterSendCommand(connection, "ObserveNotification", name);
}

int AMDSecurePostNotification(AMDServiceConnectionRef connection, CFStringRef name, CFDictionaryRef) {
  return InterSendCommand(connection, "PostNotification", name);
}

int AMDSecureListenForNotifications(AMDServiceConnectionRef connection, AMDNotificationCallback callback, void* user) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  if (!service || !callback) return kAMDInvalidArgumentError;
  // Covers the check and the start together, so two callers cannot both start a reader;
  // invalidation takes the thread out under the same lock.
  std::lock_guard<std::mutex> guard(service->listenerLock);
  if (service->listener.joinable()) return kAMDInvalidArgumentError;  // one listener per connection
  service->listener = std::thread(InterListen, std::weak_ptr<AMDInterService>(service), callback, user);
  return kAMDSuccess;
}
