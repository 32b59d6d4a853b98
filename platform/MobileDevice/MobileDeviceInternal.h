// Records behind the MobileDevice handles: devices, service connections and their byte I/O.
#pragma once

#include "MobileDevice/MobileDevice.h"

#include <libimobiledevice/libimobiledevice.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Bounds on what a phone may take and send. An exchange is one request and its whole reply (lockdown, AFC),
// or the rest of a message once its first byte has come; past its deadline the connection is cut.
constexpr unsigned int kAMDLockdownExchangeMs = 10000;
constexpr unsigned int kAMDServiceExchangeMs = 30000;
// Larger exchanges get this much more time per byte rate (bytes a second).
constexpr uint32_t kAMDSlowestRate = 256 * 1024;
// After a lockdown exchange ran out, connects fail at once for this long: a phone that stopped answering
// costs one deadline per operation, not one per value read.
constexpr unsigned int kAMDRestAfterTimeoutMs = 15000;
// Longest silence before the first byte of a message that a service sends in its own time.
constexpr unsigned int kAMDReceiveTimeoutMs = 120000;
// Wait of a notification listener between messages; it ends when its connection is invalidated.
constexpr unsigned int kAMDListenerWaitMs = 3600 * 1000;
// Largest framed property-list message accepted from a service, and from lockdown.
constexpr uint32_t kAMDMaxMessageLength = 16 * 1024 * 1024;
constexpr uint32_t kAMDMaxLockdownReply = 4 * 1024 * 1024;
// Just after its arrival is announced, usbmuxd's device list can still lack a phone: the look-up of a phone
// that is present is tried again every pause for this long.
constexpr unsigned int kAMDLookupRetryMs = 2000;
constexpr unsigned int kAMDLookupPauseMs = 10;

// Deadline of an exchange that moves `bytes`.
unsigned int AMDInterDeadlineMs(unsigned int baseMs, uint64_t bytes);

struct AMDInterService;

// TLS on a connection's socket (SecureChannel.cpp).
struct AMDInterTls;
struct AMDInterTlsFree {
  void operator()(AMDInterTls* tls) const;
};
using AMDInterTlsPtr = std::unique_ptr<AMDInterTls, AMDInterTlsFree>;
// The client handshake with the pair record's host certificate and key; null when it fails. Every version from
// TLS 1.0 to the newest is offered, so the phone picks the newest it takes.
AMDInterTlsPtr AMDInterTlsStart(int fd, plist_t record);
// As AMDInterService's Send and Receive.
int AMDInterTlsSend(AMDInterTls& tls, const void* data, uint32_t length);
int AMDInterTlsReceive(AMDInterTls& tls, void* buffer, uint32_t length, unsigned int timeoutMs);
// Whether received bytes wait in the TLS layer.
bool AMDInterTlsPending(AMDInterTls& tls);
// Sends the close_notify; the connection goes on in plain text.
void AMDInterTlsStop(AMDInterTls& tls);
// Bytes sent on a phone socket (waiting while it is full), or -1; never raises SIGPIPE.
int AMDInterSocketSend(int fd, const void* data, uint32_t length);

struct am_device {
  am_device(std::string id, int type) : udid(std::move(id)), interfaceType(type) {}
  const std::string udid;
  const int interfaceType;
  std::mutex lock;                            // guards the lockdown state below
  std::shared_ptr<AMDInterService> lockdown;  // the lockdown connection while connected
  bool session = false;
  bool sessionSsl = false;
  std::string sessionId;
  std::chrono::steady_clock::time_point restUntil;  // no connect before (kAMDRestAfterTimeoutMs)
  std::atomic<bool> present{false};                 // attached at usbmuxd now
};

// A connected device handle for the UDID on the device's interface, or null (after kAMDLookupRetryMs of
// retries while the phone is present).
idevice_t AMDInterOpenDevice(const am_device* device);

// One connection to a phone's port (lockdown or a started service): its own device handle and connection.
struct AMDInterService {
  AMDInterService(idevice_t dev, idevice_connection_t conn, int socketFd)
      : idevice(dev), connection(conn), fd(socketFd) {}
  ~AMDInterService();
  AMDInterService(const AMDInterService&) = delete;
  AMDInterService& operator=(const AMDInterService&) = delete;

  // Bytes sent, or -1.
  int Send(const void* data, uint32_t length);
  // Bytes received (at least 1), 0 on time-out, -1 on failure.
  int Receive(void* buffer, uint32_t length, unsigned int timeoutMs);
  // Exactly `length` bytes; false on failure, stop or a silence of kAMDReceiveTimeoutMs (before the first byte
  // with `untilStopped`: of kAMDListenerWaitMs, over and over until the connection stops).
  bool ReceiveAll(void* buffer, uint32_t length, bool untilStopped = false);
  // 1 when bytes can be read, 0 when none came within `timeoutMs`, -1 once the connection stopped.
  int WaitReadable(unsigned int timeoutMs);
  // Wakes every blocked send and receive and makes further I/O fail.
  void Shutdown();
  // Cuts the connection when `ms` pass before Disarm; one deadline at a time.
  void Arm(unsigned int ms);
  void Disarm();
  // The last armed deadline passed and cut the connection.
  bool TimedOut() const { return timedOut; }

  idevice_t idevice;
  idevice_connection_t connection;
  const int fd;
  AMDInterTlsPtr tls;  // while the connection runs TLS
  std::mutex sendLock;
  std::atomic<bool> stopped{false};
  std::atomic<bool> afcOpen{false};
  std::mutex listenerLock;
  std::thread listener;       // notification-proxy reader
  bool blockPending = false;  // a raw receive returned less than asked; the rest runs under a deadline

 private:
  void Watch();
  std::mutex watchLock;
  std::condition_variable watchChanged;
  bool armed = false;
  bool watchEnd = false;
  std::chrono::steady_clock::time_point deadline;
  // When the watchdog's current wait ends (max while it waits for an Arm); it is not woken for a later deadline.
  std::chrono::steady_clock::time_point watchingUntil = std::chrono::steady_clock::time_point::max();
  std::atomic<bool> timedOut{false};
  std::thread watchdog;
};

// Arms a connection's deadline for one exchange.
class AMDInterExchange {
 public:
  AMDInterExchange(AMDInterService& service, unsigned int ms) : m_service(service) { m_service.Arm(ms); }
  ~AMDInterExchange() { m_service.Disarm(); }
  AMDInterExchange(const AMDInterExchange&) = delete;
  AMDInterExchange& operator=(const AMDInterExchange&) = delete;

 private:
  AMDInterService& m_service;
};

// Connects to a port of the phone; null when it cannot.
std::shared_ptr<AMDInterService> AMDInterConnect(const am_device* device, uint16_t port);
// Turns on TLS with the host's pair record, within the deadline; false when the handshake fails. And off again.
bool AMDInterEnableSsl(AMDInterService& service, const std::string& udid, unsigned int ms);
void AMDInterDisableSsl(AMDInterService& service);

using AMDInterServicePtr = std::shared_ptr<AMDInterService>;

// The live service behind a handle, or null.
AMDInterServicePtr AMDInterFindService(AMDServiceConnectionRef handle);
// The live service whose socket is `fd`, or null.
AMDInterServicePtr AMDInterFindServiceBySocket(int fd);
AMDServiceConnectionRef AMDInterAddService(AMDInterServicePtr service);

// Framed property lists (big-endian 32-bit length, then the list): send as XML, receive XML or binary.
bool AMDInterSendPlist(AMDInterService& service, plist_t message);
// A new node, or null on failure, time-out (unless `untilStopped`) or a length above `maxLength`. The body
// must come within its exchange deadline once the length has.
plist_t AMDInterReceivePlist(AMDInterService& service, bool untilStopped = false,
                             uint32_t maxLength = kAMDMaxMessageLength);

// UTF-8 text of a CF string, or "" for null or another type.
std::string AMDInterText(CFStringRef text);

// Lockdown (LockdownProtocol.cpp): a new request dictionary, and one request with its reply under the
// exchange deadline. The request is consumed; a reply dictionary goes to *reply (when asked for) on success.
// A connection that timed out or sent something unreadable is cut.
plist_t AMDInterLockdownRequest(const char* name);
int AMDInterLockdownCall(AMDInterService& lockdown, plist_t request, plist_t* reply = nullptr);
// The host's pair record for the phone (a dictionary), or null; and a new copy of what lockdown is shown of
// it (no private keys).
plist_t AMDInterReadPairRecord(const std::string& udid);
plist_t AMDInterPublicPairRecord(plist_t record);
// The text or the bytes of a dictionary item; empty when absent or of another kind.
std::string AMDInterStringItem(plist_t dict, const char* key);
std::string AMDInterDataItem(plist_t dict, const char* key);

// Pairing (LockdownPairing.cpp): asks the phone to trust this computer and saves the new pair record.
int AMDInterPair(const am_device* device, AMDInterService& lockdown);
// A new pair record (keys and certificates of a root and this host, the phone's certificate for its public
// key, a new HostID, the system BUID), or null when the key cannot be read.
plist_t AMDInterNewPairRecord(const std::string& devicePublicKeyPem, const std::string& systemBuid);
