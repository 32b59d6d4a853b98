// Service connections: the handle registry, byte I/O and framed property lists.
#include "MobileDevice/MobileDeviceInternal.h"

#include "CoreFoundation/CFPlistBridge.h"

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <system_error>

namespace {

// Maps integer handles to shared connection records and moves bytes and length-prefixed property
// lists over them, in plain text or through TLS once it is on. Public calls look the record up
// under this lock, then work on their own reference without it, so blocking I/O does not hold up
// other connections. Each record can run a watchdog thread that shuts the socket down when an
// armed deadline passes, which wakes blocked I/O. Invalidation removes the handle first, then
// stops the connection and collects its listener thread.
std::mutex gServicesLock;
std::map<AMDServiceConnectionRef, AMDInterServicePtr>& Services() {
  // Allocated once and not destroyed at exit, so threads still running then can go on using the
  // map.
  static auto* services = new std::map<AMDServiceConnectionRef, AMDInterServicePtr>();
  return *services;
}
// Guarded by gServicesLock and counted upwards, so an invalidated handle does not come to mean the
// next connection.
AMDServiceConnectionRef gNextHandle = 1;

}  // namespace

unsigned int AMDInterDeadlineMs(unsigned int baseMs, uint64_t bytes) {
  // The product is formed in 64 bits because 16 MiB times 1000 does not fit in 32. For that size
  // and a base of 30000 ms it adds 16777216 * 1000 / 262144 = 64000, giving 94000 ms.
  return baseMs + static_cast<unsigned int>(bytes * 1000 / kAMDSlowestRate);
}

AMDInterService::~AMDInterService() {
  {
    std::lock_guard<std::mutex> guard(watchLock);
    // Set under the lock so that the watchdog cannot miss it between testing watchEnd and starting
    // to wait. It must be joined before the members it uses go away.
    watchEnd = true;
  }
  watchChanged.notify_all();
  if (watchdog.joinable()) watchdog.join();
  if (listener.joinable()) listener.detach();  // only when the listener drops the last reference itself
  // TLS works on the connection's socket, so it goes before the disconnect; the device handle goes
  // last.
  tls.reset();
  idevice_disconnect(connection);
  idevice_free(idevice);
}

int AMDInterService::Send(const void* data, uint32_t length) {
  if (stopped) return -1;
  std::lock_guard<std::mutex> guard(sendLock);
  return tls ? AMDInterTlsSend(*tls, data, length) : AMDInterSocketSend(fd, data, length);
}

int AMDInterService::Receive(void* buffer, uint32_t length, unsigned int timeoutMs) {
  if (stopped) return -1;
  if (tls) {
    const int n = AMDInterTlsReceive(*tls, buffer, length, timeoutMs);
    // A stop during the wait must not look like a mere time-out, or a listener would take it for
    // silence.
    return n == 0 && stopped ? -1 : n;
  }
  uint32_t received = 0;
  idevice_error_t err =
      idevice_connection_receive_timeout(connection, static_cast<char*>(buffer), length, &received, timeoutMs);
  // Bytes that did arrive count even when the call also reports an error or a time-out.
  if (received > 0) return static_cast<int>(received);
  if (err == IDEVICE_E_TIMEOUT) return stopped ? -1 : 0;
  return -1;
}

bool AMDInterService::ReceiveAll(void* buffer, uint32_t length, bool untilStopped) {
  auto* at = static_cast<char*>(buffer);
  uint32_t have = 0;
  while (have < length) {
    // Silence is tolerated only ahead of the first byte. With 2 of 4 length bytes read, a further
    // silence of kAMDReceiveTimeoutMs fails the read.
    const bool idle = untilStopped && have == 0;
    int n = Receive(at + have, length - have, idle ? kAMDListenerWaitMs : kAMDReceiveTimeoutMs);
    if (n < 0 || (n == 0 && !idle)) return false;
    have += static_cast<uint32_t>(n);
  }
  return true;
}

int AMDInterService::WaitReadable(unsigned int timeoutMs) {
  if (stopped) return -1;
  // Bytes that OpenSSL has already decrypted are no longer in the socket, so poll alone could wait
  // although data is ready.
  if (tls && AMDInterTlsPending(*tls)) return 1;
  pollfd wait{fd, POLLIN, 0};
  const int ready = poll(&wait, 1, static_cast<int>(timeoutMs));
  if (stopped || (ready < 0 && errno != EINTR)) return -1;
  return ready > 0 ? 1 : 0;  // a hang-up is readable: the receive then fails
}

void AMDInterService::Shutdown() {
  // Set before the shutdown, so a thread woken by it already finds the connection stopped.
  stopped = true;
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

void AMDInterService::Arm(unsigned int ms) {
  std::lock_guard<std::mutex> guard(watchLock);
  // The thread starts with the first deadline; it then blocks on watchLock until this call has set
  // armed and deadline.
  if (!watchdog.joinable()) {
    try {
      watchdog = std::thread(&AMDInterService::Watch, this);
    } catch (const std::system_error&) {
      return;  // without a thread the receive time-outs alone bound the exchange
    }
  }
  armed = true;
  deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  // The watchdog looks again when its wait ends: it is woken only for a deadline before that.
  if (deadline < watchingUntil) watchChanged.notify_all();
}

void AMDInterService::Disarm() {
  std::lock_guard<std::mutex> guard(watchLock);
  armed = false;  // seen when the watchdog's wait ends; a wake-up per exchange would cost two thread switches
}

// Holds watchLock except while waiting. Say a 10000 ms deadline is armed at 0, disarmed at 50 and
// armed anew at 100: the wait still ends at 10000, finds the deadline at 10100 and sleeps 100 ms
// more.
void AMDInterService::Watch() {
  std::unique_lock<std::mutex> lock(watchLock);
  while (!watchEnd) {
    if (!armed) {
      watchingUntil = std::chrono::steady_clock::time_point::max();
      watchChanged.wait(lock);
    } else if (std::chrono::steady_clock::now() >= deadline) {
      armed = false;
      timedOut = true;
      Shutdown();
    } else {
      watchingUntil = deadline;
      watchChanged.wait_until(lock, deadline);
    }
  }
}

std::shared_ptr<AMDInterService> AMDInterConnect(const am_device* device, uint16_t port) {
  idevice_t dev = AMDInterOpenDevice(device);
  if (!dev) return nullptr;
  idevice_connection_t conn = nullptr;
  if (idevice_connect(dev, port, &conn) != IDEVICE_E_SUCCESS) {
    idevice_free(dev);
    return nullptr;
  }
  // Stays -1 if no descriptor is obtained; Shutdown then skips the socket and a TLS start fails.
  int fd = -1;
  idevice_connection_get_fd(conn, &fd);
  return std::make_shared<AMDInterService>(dev, conn, fd);
}

bool AMDInterEnableSsl(AMDInterService& service, const std::string& udid, unsigned int ms) {
  plist_t record = AMDInterReadPairRecord(udid);
  {
    AMDInterExchange exchange(service, ms);
    service.tls = AMDInterTlsStart(service.fd, record);
  }
  plist_free(record);
  // The exchange has been disarmed by now, so the watchdog can no longer cut the connection
  // between this test and the return. A handshake that finished just as its deadline cut the
  // socket counts as failed.
  return service.tls && !service.TimedOut();
}

void AMDInterDisableSsl(AMDInterService& service) {
  if (!service.tls) return;
  AMDInterTlsStop(*service.tls);
  service.tls.reset();
}

AMDInterServicePtr AMDInterFindService(AMDServiceConnectionRef handle) {
  std::lock_guard<std::mutex> guard(gServicesLock);
  auto it = Services().find(handle);
  // The copied pointer keeps the record alive for the caller even if another thread invalidates
  // the handle right after.
  return it == Services().end() ? nullptr : it->second;
}

AMDInterServicePtr AMDInterFindServiceBySocket(int fd) {
  std::lock_guard<std::mutex> guard(gServicesLock);
  for (auto& entry : Services())
    if (entry.second->fd == fd) return entry.second;
  return nullptr;
}

AMDServiceConnectionRef AMDInterAddService(AMDInterServicePtr service) {
  std::lock_guard<std::mutex> guard(gServicesLock);
  AMDServiceConnectionRef handle = gNextHandle++;
  Services()[handle] = std::move(service);
  return handle;
}

bool AMDInterSendPlist(AMDInterService& service, plist_t message) {
  char* xml = nullptr;
  uint32_t length = 0;
  plist_to_xml(message, &xml, &length);
  if (!xml) return false;
  // Length and body share one buffer: 300 bytes of XML make a 304-byte frame starting 00 00 01 2C.
  std::vector<char> frame(4 + length);
  uint32_t be = htonl(length);
  memcpy(frame.data(), &be, 4);
  memcpy(frame.data() + 4, xml, length);
  plist_to_xml_free(xml);
  uint32_t sent = 0;
  while (sent < frame.size()) {
    int n = service.Send(frame.data() + sent, static_cast<uint32_t>(frame.size() - sent));
    // Zero counts as failure too, as the loop would otherwise spin without progress.
    if (n <= 0) return false;
    sent += static_cast<uint32_t>(n);
  }
  return true;
}

plist_t AMDInterReceivePlist(AMDInterService& service, bool untilStopped, uint32_t maxLength) {
  uint32_t be = 0;
  if (!service.ReceiveAll(&be, 4, untilStopped)) return nullptr;
  uint32_t length = ntohl(be);
  // Checked before the allocation, so a length field alone cannot claim more than maxLength bytes
  // of memory.
  if (length == 0 || length > maxLength) return nullptr;
  std::vector<char> body(length);
  // Only a listener's read arms a deadline here. A connection holds one at a time, so arming in
  // the other case would replace, and then disarm, one the caller had set.
  if (untilStopped) {
    // A message that came in the phone's own time: once it has begun, the rest is one exchange.
    AMDInterExchange exchange(service, AMDInterDeadlineMs(kAMDServiceExchangeMs, length));
    if (!service.ReceiveAll(body.data(), length)) return nullptr;
  } else if (!service.ReceiveAll(body.data(), length)) {
    return nullptr;
  }
  return CFPlistParse(body.data(), length);
}

std::string AMDInterText(CFStringRef text) {
  if (CFGetTypeID(text) != CFStringGetTypeID()) return std::string();
  // A UTF-16 unit takes at most 3 bytes in UTF-8 (a surrogate pair takes 4 for two units); the
  // extra 4 leave room for the terminator.
  std::vector<char> buffer(static_cast<size_t>(CFStringGetLength(text)) * 3 + 4);
  if (!CFStringGetCString(text, buffer.data(), static_cast<CFIndex>(buffer.size()), kCFStringEncodingUTF8))
    return std::string();
  return buffer.data();
}

int AMDServiceConnectionInvalidate(AMDServiceConnectionRef connection) {
  AMDInterServicePtr service;
  {
    std::lock_guard<std::mutex> guard(gServicesLock);
    auto it = Services().find(connection);
    if (it == Services().end()) return kAMDInvalidArgumentError;
    service = std::move(it->second);
    Services().erase(it);
  }
  service->Shutdown();
  std::thread listener;
  {
    std::lock_guard<std::mutex> guard(service->listenerLock);
    // Moved out so that the join runs without listenerLock.
    listener.swap(service->listener);
  }
  if (listener.joinable()) {
    // A callback may invalidate its own connection; a thread cannot join itself, so it is detached
    // and ends at its next look at the connection.
    if (listener.get_id() == std::this_thread::get_id())
      listener.detach();
    else
      listener.join();
  }
  return kAMDSuccess;
}

int AMDServiceConnectionGetSocket(AMDServiceConnectionRef connection) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  return service ? service->fd : -1;
}

void* AMDServiceConnectionGetSecureIOContext(AMDServiceConnectionRef connection) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  return service ? service->tls.get() : nullptr;
}

int AMDServiceConnectionSend(AMDServiceConnectionRef connection, const void* data, uint32_t length) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  if (!service || !data) return -1;
  return service->Send(data, length);
}

int AMDServiceConnectionWaitForData(AMDServiceConnectionRef connection, unsigned int timeoutMs) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  return service ? service->WaitReadable(timeoutMs) : -1;
}

int AMDServiceConnectionReceive(AMDServiceConnectionRef connection, void* buffer, uint32_t length) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  if (!service || !buffer || length == 0) return -1;
  int n = service->Receive(buffer, length, kAMDReceiveTimeoutMs);
  // A caller that gets less than it asked for reads on for the rest of its block: that rest is one exchange.
  if (n > 0 && static_cast<uint32_t>(n) < length && !service->blockPending) {
    // Asked for 1000 bytes and given 400, this arms one deadline for the other 600. Later short
    // reads leave it running; a read that fills its request, or fails, disarms it.
    service->blockPending = true;
    service->Arm(AMDInterDeadlineMs(kAMDServiceExchangeMs, length - static_cast<uint32_t>(n)));
  } else if (service->blockPending && (n <= 0 || static_cast<uint32_t>(n) == length)) {
    service->blockPending = false;
    service->Disarm();
  }
  return n > 0 ? n : -1;
}
