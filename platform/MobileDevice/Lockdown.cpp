// Device connection, lockdown sessions, pairing, values and service start, each exchange under a deadline.
#include "MobileDevice/MobileDeviceInternal.h"

#include "CoreFoundation/CFPlistBridge.h"

#include <usbmuxd.h>

#include <cstdlib>

namespace {

// Gives callers the device-level lockdown operations. AMDeviceConnect stores a checked connection
// in the device, and the later calls reach it through InterLive while holding device->lock.
// Starting a service needs an active session, and a session needs a live connection, so the order
// is connect, start session, start service. Requests that await an answer go through
// AMDInterLockdownCall, which may shut the connection down; InterLive then yields null until
// AMDeviceConnect puts a new one in place.
constexpr uint16_t kLockdownPort = 62078;

// Null for null text or a text that is not a string.
struct InterOptionalText {
  // Any non-null reference makes get() return a non-null pointer, even for empty text. That
  // pointer reaches into `text`, so this object must outlive its use.
  explicit InterOptionalText(CFStringRef s) : present(s != nullptr), text(AMDInterText(s)) {}
  const char* get() const { return present ? text.c_str() : nullptr; }
  bool present;
  std::string text;
};

// The lockdown connection when it is open and has not been cut.
AMDInterService* InterLive(const am_device* device) {
  // The raw pointer borrows from device->lockdown, so callers hold device->lock for as long as
  // they use it.
  return device->lockdown && !device->lockdown->stopped ? device->lockdown.get() : nullptr;
}

// Null text leaves the key out of the request, which is how an absent domain, key or SystemBUID is
// expressed. The dictionary takes over the new node.
void InterSetText(plist_t dict, const char* key, const char* text) {
  if (text) plist_dict_set_item(dict, key, plist_new_string(text));
}

// Forgets the lockdown connection; one that ran out of time gives the phone its rest.
void InterDrop(am_device* device, const std::shared_ptr<AMDInterService>& lockdown) {
  // `lockdown` may refer to device->lockdown itself, so the timeout is read before the reset below
  // empties it.
  if (lockdown && lockdown->TimedOut())
    device->restUntil = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAMDRestAfterTimeoutMs);
  // AMDeviceConnect also passes a connection it has not stored yet; the comparison keeps the reset
  // to the stored one. The session flags go either way, as a session cannot outlast its
  // connection.
  if (device->lockdown == lockdown) device->lockdown.reset();
  device->session = false;
  device->sessionSsl = false;
}

}  // namespace

// Retries while usbmuxd reports no such device, the device still counts as present and
// kAMDLookupRetryMs has not run out; any other error ends it at once. The time is checked after a
// lookup, so at least one is made. The caller frees the returned handle.
idevice_t AMDInterOpenDevice(const am_device* device) {
  auto options = device->interfaceType == kAMDInterfaceUSB ? IDEVICE_LOOKUP_USBMUX : IDEVICE_LOOKUP_NETWORK;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAMDLookupRetryMs);
  for (;;) {
    idevice_t dev = nullptr;
    const idevice_error_t rc = idevice_new_with_options(&dev, device->udid.c_str(), options);
    if (rc == IDEVICE_E_SUCCESS) return dev;
    if (rc != IDEVICE_E_NO_DEVICE || !device->present || std::chrono::steady_clock::now() >= giveUp) return nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(kAMDLookupPauseMs));
  }
}

int AMDeviceConnect(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  if (InterLive(device)) return kAMDSuccess;
  // A stopped connection is cleared here first. If it had timed out, this sets restUntil, so the
  // check below refuses this call and later ones with kAMDTimeoutError until the rest is over.
  // Those later calls find no connection to drop and do not prolong it.
  InterDrop(device, device->lockdown);
  if (std::chrono::steady_clock::now() < device->restUntil) return kAMDTimeoutError;
  std::shared_ptr<AMDInterService> lockdown = AMDInterConnect(device, kLockdownPort);
  if (!lockdown) return kAMDNotConnectedError;
  plist_t reply = nullptr;
  int rc = AMDInterLockdownCall(*lockdown, AMDInterLockdownRequest("QueryType"), &reply);
  if (rc != kAMDSuccess) {
    InterDrop(device, lockdown);
    return rc;
  }
  const bool isLockdown = AMDInterStringItem(reply, "Type") == "com.apple.mobile.lockdown";
  plist_free(reply);
  if (!isLockdown) return kAMDLockdownError;
  // Stored after the QueryType answer has named lockdown, so the other calls do not meet an
  // unchecked connection.
  device->lockdown = std::move(lockdown);
  return kAMDSuccess;
}

int AMDeviceDisconnect(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  if (AMDInterService* lockdown = InterLive(device)) {
    // The phone ends the session with the connection; its answer to the goodbye is not awaited.
    plist_t goodbye = AMDInterLockdownRequest("Goodbye");
    AMDInterExchange exchange(*lockdown, kAMDLockdownExchangeMs);
    AMDInterSendPlist(*lockdown, goodbye);
    plist_free(goodbye);
  }
  // Runs with or without a live connection, so disconnecting twice succeeds and the session flags
  // end up cleared.
  InterDrop(device, device->lockdown);
  return kAMDSuccess;
}

int AMDeviceStartSession(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  AMDInterService* lockdown = InterLive(device);
  if (!lockdown) return kAMDNotConnectedError;
  if (device->session) return kAMDSuccess;
  plist_t record = AMDInterReadPairRecord(device->udid);
  // A missing record reads as empty text, so no record and a record without HostID both end in
  // kAMDInvalidPairRecordError.
  const std::string hostId = AMDInterStringItem(record, "HostID");
  const std::string buid = AMDInterStringItem(record, "SystemBUID");
  plist_free(record);
  if (hostId.empty()) return kAMDInvalidPairRecordError;
  plist_t request = AMDInterLockdownRequest("StartSession");
  InterSetText(request, "HostID", hostId.c_str());
  InterSetText(request, "SystemBUID", buid.empty() ? nullptr : buid.c_str());
  plist_t reply = nullptr;
  int rc = AMDInterLockdownCall(*lockdown, request, &reply);
  if (rc != kAMDSuccess) return rc;
  const std::string sessionId = AMDInterStringItem(reply, "SessionID");
  plist_t sslItem = plist_dict_get_item(reply, "EnableSessionSSL");
  uint8_t ssl = 0;
  if (sslItem && plist_get_node_type(sslItem) == PLIST_BOOLEAN) plist_get_bool_val(sslItem, &ssl);
  plist_free(reply);
  if (sessionId.empty()) return kAMDMalformedReplyError;
  // TLS has to start right after this reply, before any further request. A failed handshake leaves
  // the stream unusable, so the connection is shut down and the caller must connect again; the
  // session fields are set after this point.
  if (ssl && !AMDInterEnableSsl(*lockdown, device->udid, kAMDLockdownExchangeMs)) {
    lockdown->Shutdown();
    return kAMDConnectionError;
  }
  device->session = true;
  device->sessionSsl = ssl != 0;
  device->sessionId = sessionId;
  return kAMDSuccess;
}

int AMDeviceStopSession(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  AMDInterService* lockdown = InterLive(device);
  if (!lockdown || !device->session) return kAMDSessionInactiveError;
  // Cleared before the exchange, so the session counts as over even if the request fails.
  // sessionSsl is kept until the end because it decides whether TLS must be taken down.
  device->session = false;
  plist_t request = AMDInterLockdownRequest("StopSession");
  InterSetText(request, "SessionID", device->sessionId.c_str());
  int rc = AMDInterLockdownCall(*lockdown, request);
  if (device->sessionSsl && !lockdown->stopped) {
    // Later requests on this connection go in plain text, as the phone expects after a session.
    AMDInterExchange exchange(*lockdown, kAMDLockdownExchangeMs);
    AMDInterDisableSsl(*lockdown);
  }
  device->sessionSsl = false;
  return rc;
}

int AMDeviceIsPaired(am_device* device) {
  if (!device) return 0;
  char* record = nullptr;
  uint32_t length = 0;
  // Asks usbmuxd, not the phone, and does not parse the record: a stored record counts as paired
  // even if the phone has since dropped it. AMDeviceValidatePairing asks the phone.
  int result = usbmuxd_read_pair_record(device->udid.c_str(), &record, &length);
  free(record);
  return result >= 0 && length > 0 ? 1 : 0;
}

int AMDevicePair(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  AMDInterService* lockdown = InterLive(device);
  if (!lockdown) return kAMDNotConnectedError;
  // The lock is held through key generation and all exchanges, so other lockdown calls on this
  // device wait.
  return AMDInterPair(device, *lockdown);
}

int AMDeviceValidatePairing(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  AMDInterService* lockdown = InterLive(device);
  if (!lockdown) return kAMDNotConnectedError;
  plist_t record = AMDInterReadPairRecord(device->udid);
  if (!record) return kAMDInvalidPairRecordError;
  plist_t request = AMDInterLockdownRequest("ValidatePair");
  plist_dict_set_item(request, "PairRecord", AMDInterPublicPairRecord(record));
  plist_dict_set_item(request, "ProtocolVersion", plist_new_string("2"));
  plist_free(record);
  const int rc = AMDInterLockdownCall(*lockdown, request);
  // The phone forgot this computer: its record goes, so the next connect asks the phone to trust it again.
  if (rc == kAMDInvalidPairRecordError) usbmuxd_delete_pair_record(device->udid.c_str());
  return rc;
}

CFTypeRef AMDeviceCopyValue(am_device* device, CFStringRef domain, CFStringRef key) {
  if (!device) return nullptr;
  InterOptionalText domainText(domain), keyText(key);
  std::lock_guard<std::mutex> guard(device->lock);
  AMDInterService* lockdown = InterLive(device);
  if (!lockdown) return nullptr;
  plist_t request = AMDInterLockdownRequest("GetValue");
  InterSetText(request, "Domain", domainText.get());
  InterSetText(request, "Key", keyText.get());
  plist_t reply = nullptr;
  if (AMDInterLockdownCall(*lockdown, request, &reply) != kAMDSuccess) return nullptr;
  plist_t value = plist_dict_get_item(reply, "Value");
  // `value` belongs to the reply, so it is converted before the reply is freed. Null stands for a
  // failed call as well as for a missing value.
  CFTypeRef result = value ? CFObjectFromPlist(value) : nullptr;
  plist_free(reply);
  return result;
}

int AMDeviceSetValue(am_device* device, CFStringRef domain, CFStringRef key, CFTypeRef value) {
  if (!device || !key) return kAMDInvalidArgumentError;
  // The node is owned here until it is set into the request; the early return below must free it,
  // while after that AMDInterLockdownCall frees it with the request.
  plist_t node = CFPlistFromObject(value);
  if (!node) return kAMDInvalidArgumentError;
  InterOptionalText domainText(domain), keyText(key);
  std::lock_guard<std::mutex> guard(device->lock);
  AMDInterService* lockdown = InterLive(device);
  if (!lockdown) {
    plist_free(node);
    return kAMDNotConnectedError;
  }
  plist_t request = AMDInterLockdownRequest("SetValue");
  InterSetText(request, "Domain", domainText.get());
  InterSetText(request, "Key", keyText.get());
  plist_dict_set_item(request, "Value", node);
  return AMDInterLockdownCall(*lockdown, request);
}

int AMDeviceSecureStartService(am_device* device, CFStringRef name, CFDictionaryRef options,
                               AMDServiceConnectionRef* connection) {
  if (!device || !connection) return kAMDInvalidArgumentError;
  std::string service = AMDInterText(name);
  if (service.empty()) return kAMDInvalidArgumentError;
  // Compared by identity with kCFBooleanTrue, so a number 1 does not ask for the escrow bag.
  bool escrow = options && CFDictionaryGetValue(options, CFSTR("UnlockEscrowBag")) == kCFBooleanTrue;
  uint64_t port = 0;
  uint8_t ssl = 0;
  {
    // The lock covers just the lockdown exchange; connecting to the service and its TLS handshake
    // happen after it is released.
    std::lock_guard<std::mutex> guard(device->lock);
    AMDInterService* lockdown = InterLive(device);
    if (!lockdown) return kAMDNotConnectedError;
    if (!device->session) return kAMDSessionInactiveError;
    plist_t request = AMDInterLockdownRequest("StartService");
    InterSetText(request, "Service", service.c_str());
    if (escrow) {
      plist_t record = AMDInterReadPairRecord(device->udid);
      const std::string bag = AMDInterDataItem(record, "EscrowBag");
      plist_free(record);
      if (bag.empty()) {
        // The request has not reached AMDInterLockdownCall yet, so it is freed here.
        plist_free(request);
        return kAMDInvalidPairRecordError;
      }
      plist_dict_set_item(request, "EscrowBag", plist_new_data(bag.data(), bag.size()));
    }
    plist_t reply = nullptr;
    int rc = AMDInterLockdownCall(*lockdown, request, &reply);
    if (rc != kAMDSuccess) return rc;
    plist_t portItem = plist_dict_get_item(reply, "Port");
    if (portItem && plist_get_node_type(portItem) == PLIST_UINT) plist_get_uint_val(portItem, &port);
    plist_t sslItem = plist_dict_get_item(reply, "EnableServiceSSL");
    if (sslItem && plist_get_node_type(sslItem) == PLIST_BOOLEAN) plist_get_bool_val(sslItem, &ssl);
    plist_free(reply);
  }
  // A missing or mistyped Port leaves 0. The upper bound protects the cast below: 65537 would
  // otherwise become port 1.
  if (port == 0 || port > 65535) return kAMDMalformedReplyError;

  // The service gets a device handle of its own, so it outlives the lockdown connection.
  std::shared_ptr<AMDInterService> record = AMDInterConnect(device, static_cast<uint16_t>(port));
  if (!record) return kAMDConnectionError;
  if (ssl && !AMDInterEnableSsl(*record, device->udid, kAMDLockdownExchangeMs)) return kAMDConnectionError;
  *connection = AMDInterAddService(std::move(record));
  return kAMDSuccess;
}
