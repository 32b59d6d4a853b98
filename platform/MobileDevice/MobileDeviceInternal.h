// Records behind the MobileDevice handles: devices, service connections and their byte I/O.
#pragma once

#include "MobileDevice/MobileDevice.h"

#include <libimobiledevice/libimobiledevice.h>
#include <libimobiledevice/lockdown.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Longest wait for bytes from a phone before a receive fails.
constexpr unsigned int kAMDReceiveTimeoutMs = 120000;
// Slice of a wait after which a listener looks at its stop flag.
constexpr unsigned int kAMDListenerPollMs = 250;
// Largest framed property-list message accepted from a phone.
constexpr uint32_t kAMDMaxMessageLength = 16 * 1024 * 1024;

struct am_device {
  am_device(std::string id, int type) : udid(std::move(id)), interfaceType(type) {}
  const std::string udid;
  const int interfaceType;
  std::mutex lock;  // guards the lockdown state below
  idevice_t idevice = nullptr;
  lockdownd_client_t lockdown = nullptr;
  bool session = false;
  std::string sessionId;
  std::atomic<bool> present{false};  // attached at usbmuxd now
};

// A connected device handle for the UDID on the device's interface, or null.
idevice_t AMDInterOpenDevice(const am_device* device);

// One started service: its own device handle and connection.
struct AMDInterService {
  AMDInterService(idevice_t dev, idevice_connection_t conn, int socketFd) : idevice(dev), connection(conn), fd(socketFd) {}
  ~AMDInterService();
  AMDInterService(const AMDInterService&) = delete;
  AMDInterService& operator=(const AMDInterService&) = delete;

  // Bytes sent, or -1.
  int Send(const void* data, uint32_t length);
  // Bytes received (at least 1), 0 on time-out, -1 on failure.
  int Receive(void* buffer, uint32_t length, unsigned int timeoutMs);
  // Exactly `length` bytes; false on failure or stop, and on time-out unless `untilStopped`.
  bool ReceiveAll(void* buffer, uint32_t length, bool untilStopped = false);
  // Wakes every blocked receive and makes further I/O fail.
  void Shutdown();

  idevice_t idevice;
  idevice_connection_t connection;
  const int fd;
  std::mutex sendLock;
  std::atomic<bool> stopped{false};
  std::atomic<bool> afcOpen{false};
  std::mutex listenerLock;
  std::thread listener;  // notification-proxy reader
};

using AMDInterServicePtr = std::shared_ptr<AMDInterService>;

// The live service behind a handle, or null.
AMDInterServicePtr AMDInterFindService(AMDServiceConnectionRef handle);
// The live service whose socket is `fd`, or null.
AMDInterServicePtr AMDInterFindServiceBySocket(int fd);
AMDServiceConnectionRef AMDInterAddService(AMDInterServicePtr service);

// Framed property lists (big-endian 32-bit length, then the list): send as XML, receive XML or binary.
bool AMDInterSendPlist(AMDInterService& service, plist_t message);
// A new node, or null on failure, time-out (unless `untilStopped`) or a length above kAMDMaxMessageLength.
plist_t AMDInterReceivePlist(AMDInterService& service, bool untilStopped = false);

// UTF-8 text of a CF string, or "" for null or another type.
std::string AMDInterText(CFStringRef text);
