// MobileDevice calls: device notifications, lockdown, pairing, service connections, AFC and the
// notification proxy, over libimobiledevice and libusbmuxd.
#pragma once

#include "CoreFoundation/CoreFoundation.h"

#include <cstdint>

// Result codes; 0 is success.
enum : int {
  kAMDSuccess = 0,
  kAMDUndefinedError = -1,
  kAMDInvalidArgumentError = -2,
  kAMDNotConnectedError = -3,
  kAMDSessionInactiveError = -4,
  kAMDInvalidPairRecordError = -5,
  kAMDPairingRefusedError = -6,
  kAMDPasswordProtectedError = -7,
  kAMDPairingDialogPendingError = -8,
  kAMDInvalidServiceError = -9,
  kAMDServiceProhibitedError = -10,
  kAMDLockdownError = -11,
  kAMDConnectionError = -12,
  kAMDAFCError = -13,  // an AFC request the phone answered with an error status
  kAMDTimeoutError = -14,
  kAMDMalformedReplyError = -15,
  kAMDNotFoundError = -16,  // AFC: no such file or directory
};

// Device notification messages.
enum : unsigned int { ADNCI_MSG_CONNECTED = 1, ADNCI_MSG_DISCONNECTED = 2 };

// Interface types.
enum : int { kAMDInterfaceUSB = 1, kAMDInterfaceNetwork = 2 };

struct am_device;
struct am_device_notification;
struct afc_connection;
struct afc_directory;
struct afc_dictionary;

struct am_device_notification_callback_info {
  am_device* dev;
  unsigned int msg;
  am_device_notification* subscription;
};
typedef void (*am_device_notification_callback)(am_device_notification_callback_info* info, void* cookie);
typedef void (*AMDNotificationCallback)(CFStringRef name, void* user);

// A service connection handle; 0 is none.
typedef long long AMDServiceConnectionRef;
typedef uint64_t AFCFileRef;

// AFC open modes and seek origins.
enum : uint64_t {
  kAFCModeRead = 1,
  kAFCModeReadWrite = 2,
  kAFCModeWriteTruncate = 3,
  kAFCModeReadWriteCreate = 4,
  kAFCModeAppend = 5,
  kAFCModeReadAppend = 6
};
enum : uint32_t { kAFCSeekSet = 0, kAFCSeekCurrent = 1, kAFCSeekEnd = 2 };

// Notifications are delivered on the run loop of the subscribing thread, one message per call;
// the device stays valid from its "connected" message until the callback of its "disconnected" one returns.
int AMDeviceNotificationSubscribe(am_device_notification_callback callback, unsigned int unused0, unsigned int unused1,
                                  void* cookie, am_device_notification** subscription);
// Stops delivery; no callback runs once this has returned.
int AMDeviceNotificationUnsubscribe(am_device_notification* subscription);

int AMDeviceGetInterfaceType(am_device* device);
CFStringRef AMDeviceCopyDeviceIdentifier(am_device* device);

int AMDeviceConnect(am_device* device);
int AMDeviceDisconnect(am_device* device);
int AMDeviceStartSession(am_device* device);
int AMDeviceStopSession(am_device* device);
// Non-zero when the host holds a pair record for the device.
int AMDeviceIsPaired(am_device* device);
int AMDevicePair(am_device* device);
int AMDeviceValidatePairing(am_device* device);
// Null domain: the default domain; null key: the whole domain as a dictionary.
CFTypeRef AMDeviceCopyValue(am_device* device, CFStringRef domain, CFStringRef key);
int AMDeviceSetValue(am_device* device, CFStringRef domain, CFStringRef key, CFTypeRef value);

// Starts a lockdown service and connects to it; options {"UnlockEscrowBag": true} pass the escrow bag.
int AMDeviceSecureStartService(am_device* device, CFStringRef name, CFDictionaryRef options,
                               AMDServiceConnectionRef* connection);
int AMDServiceConnectionInvalidate(AMDServiceConnectionRef connection);
int AMDServiceConnectionGetSocket(AMDServiceConnectionRef connection);
void* AMDServiceConnectionGetSecureIOContext(AMDServiceConnectionRef connection);
// Bytes sent or received; 0 or less on failure.
int AMDServiceConnectionSend(AMDServiceConnectionRef connection, const void* data, uint32_t length);
int AMDServiceConnectionReceive(AMDServiceConnectionRef connection, void* buffer, uint32_t length);
// Waits for the phone's next bytes: 1 when a receive can go on, 0 when none came within timeoutMs while the
// connection lives, -1 when it failed or was invalidated.
int AMDServiceConnectionWaitForData(AMDServiceConnectionRef connection, unsigned int timeoutMs);

// AFC over the service connection whose socket is given.
int AFCConnectionOpen(int socket, uint32_t ioTimeout, afc_connection** connection);
int AFCConnectionClose(afc_connection* connection);
// False once the connection's service was cut (a failed or unmatched exchange, a deadline, a close).
bool AFCConnectionIsValid(afc_connection* connection);
int AFCConnectionSetSecureContext(afc_connection* connection, void* context);
int AFCFileRefOpen(afc_connection* connection, const char* path, uint64_t mode, AFCFileRef* ref);
int AFCFileRefRead(afc_connection* connection, AFCFileRef ref, void* buffer, uint64_t* length);
int AFCFileRefWrite(afc_connection* connection, AFCFileRef ref, const void* data, uint32_t length);
int AFCFileRefSeek(afc_connection* connection, AFCFileRef ref, int64_t offset, uint32_t origin);
int AFCFileRefTell(afc_connection* connection, AFCFileRef ref, uint64_t* position);
int AFCFileRefClose(afc_connection* connection, AFCFileRef ref);
int AFCDirectoryOpen(afc_connection* connection, const char* path, afc_directory** directory);
// *name is null after the last entry; the text stays valid until the next read or the close.
int AFCDirectoryRead(afc_connection* connection, afc_directory* directory, char** name);
int AFCDirectoryClose(afc_connection* connection, afc_directory* directory);
int AFCDirectoryCreate(afc_connection* connection, const char* path);
int AFCRemovePath(afc_connection* connection, const char* path);
// Moves a file or folder; an existing file at the new path is replaced.
int AFCRenamePath(afc_connection* connection, const char* from, const char* to);
int AFCFileInfoOpen(afc_connection* connection, const char* path, afc_dictionary** info);
int AFCDeviceInfoOpen(afc_connection* connection, afc_dictionary** info);
// *key and *value are null after the last pair; the texts stay valid until the close.
int AFCKeyValueRead(afc_dictionary* info, char** key, char** value);
int AFCKeyValueClose(afc_dictionary* info);

// Notification proxy over its service connection; notifications arrive on a thread of the layer
// until the connection is invalidated.
int AMDSecureObserveNotification(AMDServiceConnectionRef connection, CFStringRef name);
int AMDSecureListenForNotifications(AMDServiceConnectionRef connection, AMDNotificationCallback callback, void* user);
int AMDSecurePostNotification(AMDServiceConnectionRef connection, CFStringRef name, CFDictionaryRef userInfo);
