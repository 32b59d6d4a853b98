// Service connections: the handle registry, byte I/O and framed property lists.
#include "MobileDevice/MobileDeviceInternal.h"

#include "CoreFoundation/CFPlistBridge.h"

#include <arpa/inet.h>
#include <sys/socket.h>

#include <chrono>
#include <cstring>
#include <map>

namespace {

std::mutex gServicesLock;
std::map<AMDServiceConnectionRef, AMDInterServicePtr>& Services() {
  static auto* services = new std::map<AMDServiceConnectionRef, AMDInterServicePtr>();
  return *services;
}
AMDServiceConnectionRef gNextHandle = 1;

}  // namespace

AMDInterService::~AMDInterService() {
  if (listener.joinable()) listener.detach();  // only when the listener drops the last reference itself
  idevice_disconnect(connection);
  idevice_free(idevice);
}

int AMDInterService::Send(const void* data, uint32_t length) {
  if (stopped) return -1;
  std::lock_guard<std::mutex> guard(sendLock);
  uint32_t sent = 0;
  if (idevice_connection_send(connection, static_cast<const char*>(data), length, &sent) != IDEVICE_E_SUCCESS)
    return -1;
  return static_cast<int>(sent);
}

int AMDInterService::Receive(void* buffer, uint32_t length, unsigned int timeoutMs) {
  if (stopped) return -1;
  uint32_t received = 0;
  idevice_error_t err =
      idevice_connection_receive_timeout(connection, static_cast<char*>(buffer), length, &received, timeoutMs);
  if (received > 0) return static_cast<int>(received);
  if (err == IDEVICE_E_TIMEOUT) return stopped ? -1 : 0;
  return -1;
}

bool AMDInterService::ReceiveAll(void* buffer, uint32_t length, bool untilStopped) {
  auto* at = static_cast<char*>(buffer);
  uint32_t have = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAMDReceiveTimeoutMs);
  while (have < length) {
    int n = Receive(at + have, length - have, kAMDListenerPollMs);
    if (n < 0) return false;
    if (n == 0 && !(untilStopped && have == 0) && std::chrono::steady_clock::now() > deadline) return false;
    if (n > 0 && have == 0) deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAMDReceiveTimeoutMs);
    have += static_cast<uint32_t>(n);
  }
  return true;
}

void AMDInterService::Shutdown() {
  stopped = true;
  if (fd >= 0) shutdown(fd, SHUT_RDWR);
}

AMDInterServicePtr AMDInterFindService(AMDServiceConnectionRef handle) {
  std::lock_guard<std::mutex> guard(gServicesLock);
  auto it = Services().find(handle);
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
  std::vector<char> frame(4 + length);
  uint32_t be = htonl(length);
  memcpy(frame.data(), &be, 4);
  memcpy(frame.data() + 4, xml, length);
  plist_to_xml_free(xml);
  uint32_t sent = 0;
  while (sent < frame.size()) {
    int n = service.Send(frame.data() + sent, static_cast<uint32_t>(frame.size() - sent));
    if (n <= 0) return false;
    sent += static_cast<uint32_t>(n);
  }
  return true;
}

plist_t AMDInterReceivePlist(AMDInterService& service, bool untilStopped) {
  uint32_t be = 0;
  if (!service.ReceiveAll(&be, 4, untilStopped)) return nullptr;
  uint32_t length = ntohl(be);
  if (length == 0 || length > kAMDMaxMessageLength) return nullptr;
  std::vector<char> body(length);
  if (!service.ReceiveAll(body.data(), length)) return nullptr;
  return CFPlistParse(body.data(), length);
}

std::string AMDInterText(CFStringRef text) {
  if (CFGetTypeID(text) != CFStringGetTypeID()) return std::string();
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
    listener.swap(service->listener);
  }
  if (listener.joinable()) {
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
  return service ? service->connection : nullptr;
}

int AMDServiceConnectionSend(AMDServiceConnectionRef connection, const void* data, uint32_t length) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  if (!service || !data) return -1;
  return service->Send(data, length);
}

int AMDServiceConnectionReceive(AMDServiceConnectionRef connection, void* buffer, uint32_t length) {
  AMDInterServicePtr service = AMDInterFindService(connection);
  if (!service || !buffer || length == 0) return -1;
  int n = service->Receive(buffer, length, kAMDReceiveTimeoutMs);
  return n > 0 ? n : -1;
}
