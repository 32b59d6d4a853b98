// Lockdown messages: request framing, replies and their errors, and the pair record the host keeps.
#include "MobileDevice/MobileDeviceInternal.h"

#include "CoreFoundation/CFPlistBridge.h"

#include <usbmuxd.h>

#include <cstdlib>
#include <cstring>

namespace {

// Turns lockdown requests and replies into plists and result codes. AMDInterLockdownRequest builds
// a request, and AMDInterLockdownCall sends it, reads one answer and maps a named error to a code.
// The item readers copy values out, so callers can free the reply or record right after.
// AMDInterReadPairRecord loads the host's record, of which AMDInterPublicPairRecord selects the
// part sent to the phone.
const char kLockdownLabel[] = "Kelvoro";

struct InterErrorName {
  const char* name;
  int code;
};

// The errors lockdown names in a reply, as result codes; any other name is kAMDLockdownError.
const InterErrorName kLockdownErrors[] = {
    {"InvalidHostID", kAMDInvalidPairRecordError},
    {"InvalidPairRecord", kAMDInvalidPairRecordError},
    {"UserDeniedPairing", kAMDPairingRefusedError},
    {"PasswordProtected", kAMDPasswordProtectedError},
    {"PairingDialogResponsePending", kAMDPairingDialogPendingError},
    {"SessionInactive", kAMDSessionInactiveError},
    {"NoRunningSession", kAMDSessionInactiveError},
    {"InvalidService", kAMDInvalidServiceError},
    {"ServiceProhibited", kAMDServiceProhibitedError},
};

int InterErrorCode(const std::string& name) {
  for (const InterErrorName& entry : kLockdownErrors)
    if (name == entry.name) return entry.code;
  return kAMDLockdownError;
}

}  // namespace

std::string AMDInterStringItem(plist_t dict, const char* key) {
  // A null or non-dictionary node, a missing key and a wrong type all give empty text, so callers
  // need no checks of their own.
  plist_t node = dict && plist_get_node_type(dict) == PLIST_DICT ? plist_dict_get_item(dict, key) : nullptr;
  if (!node || plist_get_node_type(node) != PLIST_STRING) return std::string();
  uint64_t length = 0;
  const char* text = plist_get_string_ptr(node, &length);
  return text ? std::string(text, strnlen(text, length)) : std::string();
}

std::string AMDInterDataItem(plist_t dict, const char* key) {
  plist_t node = dict && plist_get_node_type(dict) == PLIST_DICT ? plist_dict_get_item(dict, key) : nullptr;
  if (!node || plist_get_node_type(node) != PLIST_DATA) return std::string();
  uint64_t length = 0;
  const char* bytes = plist_get_data_ptr(node, &length);
  // Built by length, so zero bytes inside the data are kept.
  return bytes ? std::string(bytes, length) : std::string();
}

plist_t AMDInterLockdownRequest(const char* name) {
  plist_t request = plist_new_dict();
  plist_dict_set_item(request, "Label", plist_new_string(kLockdownLabel));
  plist_dict_set_item(request, "Request", plist_new_string(name));
  return request;
}

// Frees the request on every path. *reply is set on success alone, and the caller then frees it; a
// null `reply` discards the answer.
int AMDInterLockdownCall(AMDInterService& lockdown, plist_t request, plist_t* reply) {
  plist_t answer = nullptr;
  {
    // One exchange spans the send and the receive, so both share a single deadline.
    AMDInterExchange exchange(lockdown, kAMDLockdownExchangeMs);
    if (AMDInterSendPlist(lockdown, request)) answer = AMDInterReceivePlist(lockdown, false, kAMDMaxLockdownReply);
  }
  plist_free(request);
  if (!answer || plist_get_node_type(answer) != PLIST_DICT) {
    // Whatever came next could not be framed: the connection is of no further use.
    const int code = lockdown.TimedOut() ? kAMDTimeoutError : answer ? kAMDMalformedReplyError : kAMDConnectionError;
    plist_free(answer);
    lockdown.Shutdown();
    return code;
  }
  plist_t error = plist_dict_get_item(answer, "Error");
  if (error) {
    // An error the phone names is a complete answer, so the connection stays open. An Error item
    // that is not a string reads as empty and becomes kAMDLockdownError.
    const int code = InterErrorCode(AMDInterStringItem(answer, "Error"));
    plist_free(answer);
    return code;
  }
  if (reply)
    *reply = answer;
  else
    plist_free(answer);
  return kAMDSuccess;
}

plist_t AMDInterReadPairRecord(const std::string& udid) {
  char* bytes = nullptr;
  uint32_t length = 0;
  if (usbmuxd_read_pair_record(udid.c_str(), &bytes, &length) < 0 || !bytes) {
    free(bytes);
    return nullptr;
  }
  plist_t record = CFPlistParse(bytes, length);
  free(bytes);
  if (record && plist_get_node_type(record) != PLIST_DICT) {
    plist_free(record);
    return nullptr;
  }
  return record;
}

plist_t AMDInterPublicPairRecord(plist_t record) {
  plist_t shown = plist_new_dict();
  // The private keys and the escrow bag are left out by not being listed; a listed key the record
  // lacks is skipped.
  for (const char* key : {"DeviceCertificate", "HostCertificate", "RootCertificate", "HostID", "SystemBUID"}) {
    plist_t item = plist_dict_get_item(record, key);
    if (item) plist_dict_set_item(shown, key, plist_copy(item));
  }
  return shown;
}
