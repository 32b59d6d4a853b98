// Device connection, lockdown sessions, pairing, values and service start over libimobiledevice.
#include "MobileDevice/MobileDeviceInternal.h"

#include "CoreFoundation/CFPlistBridge.h"

#include <usbmuxd.h>

#include <cstdlib>

namespace {

const char kLockdownLabel[] = "Kelvoro";

int InterLockdownResult(lockdownd_error_t err) {
  switch (err) {
    case LOCKDOWN_E_SUCCESS: return kAMDSuccess;
    case LOCKDOWN_E_INVALID_ARG: return kAMDInvalidArgumentError;
    case LOCKDOWN_E_INVALID_HOST_ID:
    case LOCKDOWN_E_INVALID_PAIR_RECORD: return kAMDInvalidPairRecordError;
    case LOCKDOWN_E_USER_DENIED_PAIRING: return kAMDPairingRefusedError;
    case LOCKDOWN_E_PASSWORD_PROTECTED: return kAMDPasswordProtectedError;
    case LOCKDOWN_E_PAIRING_DIALOG_RESPONSE_PENDING: return kAMDPairingDialogPendingError;
    case LOCKDOWN_E_NO_RUNNING_SESSION:
    case LOCKDOWN_E_SESSION_INACTIVE: return kAMDSessionInactiveError;
    case LOCKDOWN_E_INVALID_SERVICE: return kAMDInvalidServiceError;
    case LOCKDOWN_E_SERVICE_PROHIBITED: return kAMDServiceProhibitedError;
    case LOCKDOWN_E_MUX_ERROR:
    case LOCKDOWN_E_SSL_ERROR:
    case LOCKDOWN_E_RECEIVE_TIMEOUT: return kAMDConnectionError;
    default: return kAMDLockdownError;
  }
}

// Null for null text or a text that is not a string.
struct InterOptionalText {
  explicit InterOptionalText(CFStringRef s) : present(s != nullptr), text(AMDInterText(s)) {}
  const char* get() const { return present ? text.c_str() : nullptr; }
  bool present;
  std::string text;
};

}  // namespace

idevice_t AMDInterOpenDevice(const am_device* device) {
  idevice_t dev = nullptr;
  auto options = device->interfaceType == kAMDInterfaceUSB ? IDEVICE_LOOKUP_USBMUX : IDEVICE_LOOKUP_NETWORK;
  if (idevice_new_with_options(&dev, device->udid.c_str(), options) != IDEVICE_E_SUCCESS) return nullptr;
  return dev;
}

int AMDeviceConnect(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  if (device->lockdown) return kAMDSuccess;
  idevice_t dev = AMDInterOpenDevice(device);
  if (!dev) return kAMDNotConnectedError;
  lockdownd_client_t client = nullptr;
  lockdownd_error_t err = lockdownd_client_new(dev, &client, kLockdownLabel);
  if (err != LOCKDOWN_E_SUCCESS) {
    idevice_free(dev);
    return err == LOCKDOWN_E_MUX_ERROR ? kAMDNotConnectedError : InterLockdownResult(err);
  }
  device->idevice = dev;
  device->lockdown = client;
  return kAMDSuccess;
}

int AMDeviceDisconnect(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  if (device->lockdown) lockdownd_client_free(device->lockdown);  // also ends a running session
  if (device->idevice) idevice_free(device->idevice);
  device->lockdown = nullptr;
  device->idevice = nullptr;
  device->session = false;
  return kAMDSuccess;
}

int AMDeviceStartSession(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  if (!device->lockdown) return kAMDNotConnectedError;
  if (device->session) return kAMDSuccess;
  char* record = nullptr;
  uint32_t length = 0;
  if (usbmuxd_read_pair_record(device->udid.c_str(), &record, &length) < 0 || !record) {
    free(record);
    return kAMDInvalidPairRecordError;
  }
  plist_t pair = CFPlistParse(record, length);
  free(record);
  plist_t node = pair && plist_get_node_type(pair) == PLIST_DICT ? plist_dict_get_item(pair, "HostID") : nullptr;
  uint64_t textLength = 0;
  const char* text = node && plist_get_node_type(node) == PLIST_STRING ? plist_get_string_ptr(node, &textLength) : nullptr;
  std::string hostId = text ? text : "";
  plist_free(pair);
  if (hostId.empty()) return kAMDInvalidPairRecordError;
  char* sessionId = nullptr;
  int ssl = 0;
  lockdownd_error_t err = lockdownd_start_session(device->lockdown, hostId.c_str(), &sessionId, &ssl);
  if (err != LOCKDOWN_E_SUCCESS) {
    free(sessionId);
    return InterLockdownResult(err);
  }
  device->session = true;
  device->sessionId = sessionId ? sessionId : "";
  free(sessionId);
  return kAMDSuccess;
}

int AMDeviceStopSession(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  if (!device->lockdown || !device->session) return kAMDSessionInactiveError;
  device->session = false;
  return InterLockdownResult(lockdownd_stop_session(device->lockdown, device->sessionId.c_str()));
}

int AMDeviceIsPaired(am_device* device) {
  if (!device) return 0;
  char* record = nullptr;
  uint32_t length = 0;
  int result = usbmuxd_read_pair_record(device->udid.c_str(), &record, &length);
  free(record);
  return result >= 0 && length > 0 ? 1 : 0;
}

int AMDevicePair(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  if (!device->lockdown) return kAMDNotConnectedError;
  return InterLockdownResult(lockdownd_pair(device->lockdown, nullptr));
}

int AMDeviceValidatePairing(am_device* device) {
  if (!device) return kAMDInvalidArgumentError;
  std::lock_guard<std::mutex> guard(device->lock);
  if (!device->lockdown) return kAMDNotConnectedError;
  return InterLockdownResult(lockdownd_validate_pair(device->lockdown, nullptr));
}

CFTypeRef AMDeviceCopyValue(am_device* device, CFStringRef domain, CFStringRef key) {
  if (!device) return nullptr;
  InterOptionalText domainText(domain), keyText(key);
  std::lock_guard<std::mutex> guard(device->lock);
  if (!device->lockdown) return nullptr;
  plist_t value = nullptr;
  if (lockdownd_get_value(device->lockdown, domainText.get(), keyText.get(), &value) != LOCKDOWN_E_SUCCESS) {
    plist_free(value);
    return nullptr;
  }
  CFTypeRef result = CFObjectFromPlist(value);
  plist_free(value);
  return result;
}

int AMDeviceSetValue(am_device* device, CFStringRef domain, CFStringRef key, CFTypeRef value) {
  if (!device || !key) return kAMDInvalidArgumentError;
  plist_t node = CFPlistFromObject(value);
  if (!node) return kAMDInvalidArgumentError;
  InterOptionalText domainText(domain), keyText(key);
  std::lock_guard<std::mutex> guard(device->lock);
  if (!device->lockdown) {
    plist_free(node);
    return kAMDNotConnectedError;
  }
  return InterLockdownResult(lockdownd_set_value(device->lockdown, domainText.get(), keyText.get(), node));
}

int AMDeviceSecureStartService(am_device* device, CFStringRef name, CFDictionaryRef options,
                               AMDServiceConnectionRef* connection) {
  if (!device || !connection) return kAMDInvalidArgumentError;
  std::string service = AMDInterText(name);
  if (service.empty()) return kAMDInvalidArgumentError;
  bool escrow = options && CFDictionaryGetValue(options, CFSTR("UnlockEscrowBag")) == kCFBooleanTrue;
  lockdownd_service_descriptor_t descriptor = nullptr;
  {
    std::lock_guard<std::mutex> guard(device->lock);
    if (!device->lockdown) return kAMDNotConnectedError;
    if (!device->session) return kAMDSessionInactiveError;
    lockdownd_error_t err =
        escrow ? lockdownd_start_service_with_escrow_bag(device->lockdown, service.c_str(), &descriptor)
               : lockdownd_start_service(device->lockdown, service.c_str(), &descriptor);
    if (err != LOCKDOWN_E_SUCCESS) return InterLockdownResult(err);
  }
  uint16_t port = descriptor->port;
  bool ssl = descriptor->ssl_enabled != 0;
  lockdownd_service_descriptor_free(descriptor);

  // The service gets a device handle of its own, so it outlives the lockdown connection.
  idevice_t dev = AMDInterOpenDevice(device);
  if (!dev) return kAMDNotConnectedError;
  idevice_connection_t conn = nullptr;
  if (idevice_connect(dev, port, &conn) != IDEVICE_E_SUCCESS) {
    idevice_free(dev);
    return kAMDConnectionError;
  }
  int fd = -1;
  idevice_connection_get_fd(conn, &fd);
  auto record = std::make_shared<AMDInterService>(dev, conn, fd);
  if (ssl && idevice_connection_enable_ssl(conn) != IDEVICE_E_SUCCESS) return kAMDConnectionError;
  *connection = AMDInterAddService(std::move(record));
  return kAMDSuccess;
}
