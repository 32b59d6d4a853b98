// AirTrafficHost connections: the "com.apple.atc" service start, the handle registry, reads and release.
#include "AirTrafficHost/AirTrafficHostInternal.h"

#include "CoreFoundation/CFPlistBridge.h"

#include <cstdint>
#include <map>

namespace {

// Starts a lockdown service on a phone and gives callers a number in place of a pointer. Creation
// wraps the service handle in a shared record and files it in a map under a fresh id; reads,
// release and the getters turn the reference back into a record through that map. One mutex guards
// the map and the id counter, and it is not held while a read waits.
constexpr char kATHostService[] = "com.apple.atc";

std::mutex gConnectionsLock;
// The map is allocated once and not deleted, so a call made during static destruction at exit
// still finds it valid.
std::map<uintptr_t, ATHostInterConnectionPtr>& Connections() {
  static auto* connections = new std::map<uintptr_t, ATHostInterConnectionPtr>();
  return *connections;
}
uintptr_t gNextConnection = 1;

// The service on the phone reached over this interface: a lockdown connection and session of its own, so the
// device object's lockdown state is left alone. 0 when it cannot be started.
AMDServiceConnectionRef InterStartService(const std::string& udid, int interfaceType, bool& reached) {
  am_device device(udid, interfaceType);
  // `reached` reports only that the connection was made; it stays true when the session or the
  // service fails afterwards.
  reached = AMDeviceConnect(&device) == kAMDSuccess;
  if (!reached)
    return 0;
  AMDServiceConnectionRef handle = 0;
  if (AMDeviceStartSession(&device) == kAMDSuccess) {
    CFStringRef name = CFStringCreateWithCString(nullptr, kATHostService, kCFStringEncodingUTF8);
    if (AMDeviceSecureStartService(&device, name, nullptr, &handle) != kAMDSuccess)
      handle = 0;
    CFRelease(name);
    AMDeviceStopSession(&device);
  }
  AMDeviceDisconnect(&device);
  return handle;
}

}  // namespace

std::string ATHostInterText(CFStringRef text) { return text ? AMDInterText(text) : std::string(); }

ATHostInterConnectionPtr ATHostInterFind(const void* reference) {
  std::lock_guard<std::mutex> guard(gConnectionsLock);
  auto it = Connections().find(reinterpret_cast<uintptr_t>(reference));
  // The caller gets its own shared pointer, so the record outlives a release that happens while it
  // is in use.
  return it == Connections().end() ? nullptr : it->second;
}

ATHostConnectionRef ATHostConnectionCreateWithLibrary(CFStringRef library, CFStringRef device, unsigned int) {
  const std::string udid = ATHostInterText(device);
  if (udid.empty())
    return nullptr;
  AMDServiceConnectionRef handle = 0;
  for (int interfaceType : {kAMDInterfaceUSB, kAMDInterfaceNetwork}) {
    bool reached = false;
    handle = InterStartService(udid, interfaceType, reached);
    // The network is tried only when the USB connect fails; a phone that connected but did not
    // start the service is not asked again.
    if (reached)
      break;
  }
  AMDInterServicePtr service = handle ? AMDInterFindService(handle) : nullptr;
  if (!service) {
    if (handle)
      AMDServiceConnectionInvalidate(handle);
    return nullptr;
  }
  auto connection = std::make_shared<ATHostInterConnection>();
  connection->handle = handle;
  connection->service = std::move(service);
  connection->library = ATHostInterText(library);
  std::lock_guard<std::mutex> guard(gConnectionsLock);
  const uintptr_t id = gNextConnection++;
  // The low 31 bits keep the session a non-negative int: ids 1 and 0x80000001 both give 1, while
  // the reference keeps the full id.
  connection->session = static_cast<int>(id & 0x7fffffff);
  Connections()[id] = std::move(connection);
  return reinterpret_cast<ATHostConnectionRef>(id);
}

void ATHostConnectionRelease(ATHostConnectionRef reference) {
  ATHostInterConnectionPtr connection;
  {
    std::lock_guard<std::mutex> guard(gConnectionsLock);
    auto it = Connections().find(reinterpret_cast<uintptr_t>(reference));
    if (it == Connections().end())
      return;
    // Taking the entry out under the lock lets one release win; a second one finds nothing and
    // returns.
    connection = std::move(it->second);
    Connections().erase(it);
  }
  AMDServiceConnectionInvalidate(connection->handle);  // wakes a waiting read
}

CFTypeRef ATHostConnectionReadMessage(ATHostConnectionRef reference, void* out1, void* out2, void*) {
  // The slots are cleared before the lookup, so they are null on failure too.
  if (out1)
    *static_cast<void**>(out1) = nullptr;
  if (out2)
    *static_cast<void**>(out2) = nullptr;
  ATHostInterConnectionPtr connection = ATHostInterFind(reference);
  if (!connection)
    return nullptr;
  plist_t message = AMDInterReceivePlist(*connection->service, true);
  if (!message)
    return nullptr;
  CFTypeRef object = CFObjectFromPlist(message);
  plist_free(message);
  return object;
}

int ATHostConnectionGetCurrentSessionNumber(ATHostConnectionRef reference) {
  ATHostInterConnectionPtr connection = ATHostInterFind(reference);
  return connection ? connection->session : 0;
}

ATProcessLinkRef ATHostConnectionGetProcessLink(ATHostConnectionRef reference) {
  // The link is the connection's own reference under another type, so the same lookup resolves
  // both.
  return ATHostInterFind(reference) ? reinterpret_cast<ATProcessLinkRef>(reference) : nullptr;
}
