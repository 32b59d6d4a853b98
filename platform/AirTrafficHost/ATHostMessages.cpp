// AirTrafficHost sends: the framed binary messages of the computer's commands.
#include "AirTrafficHost/AirTrafficHostInternal.h"

#include "CoreFoundation/CFPlistBridge.h"

#include <arpa/inet.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A copy of the dictionary as a node; an empty dictionary for null or anything else.
plist_t InterDict(CFDictionaryRef dict) {
  // Null is tested first because CFGetTypeID needs a real object. A failed conversion also ends as
  // an empty dictionary, so callers can attach the result unchecked.
  plist_t node = dict && CFGetTypeID(dict) == CFDictionaryGetTypeID() ? CFPlistFromObject(dict) : nullptr;
  return node ? node : plist_new_dict();
}

// Common start of the FileProgress, AssetCompleted and FileError parameters. plist_dict_set_item
// takes over each new node, so only the returned dictionary needs an owner.
plist_t InterAssetParams(CFStringRef asset, CFStringRef dataClass) {
  plist_t params = plist_new_dict();
  plist_dict_set_item(params, "AssetID", plist_new_string(ATHostInterText(asset).c_str()));
  plist_dict_set_item(params, "Dataclass", plist_new_string(ATHostInterText(dataClass).c_str()));
  return params;
}

// Rebuilds a double from the two halves of its bit pattern: high 0x3FF00000 with low 0 gives 1.0.
// The high half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
double InterDouble(uint32_t low, uint32_t high) {
  const uint64_t bits = static_cast<uint64_t>(high) << 32 | low;
  double value = 0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

// Sends one frame: a 4-byte big-endian length, then the message as a binary property list. A
// 300-byte message starts with 00 00 01 2C. The message stays the caller's to free.
int ATHostInterSendNode(ATHostInterConnection& connection, plist_t message) {
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(message, &bytes, &length);
  if (!bytes)
    return kATHostNotAvailableError;
  std::vector<char> frame(4 + length);
  const uint32_t be = htonl(length);
  std::memcpy(frame.data(), &be, 4);
  std::memcpy(frame.data() + 4, bytes, length);
  free(bytes);
  // Held until the whole frame is out, so that frames from two threads cannot mix on the
  // connection. Encoding is finished before the lock is taken.
  std::lock_guard<std::mutex> guard(connection.sendLock);
  // One send may take only part of the frame: if 600 of 1000 bytes go out, the next round offers
  // the remaining 400. A result of 0 counts as failure, or the loop could spin without progress.
  for (size_t sent = 0; sent < frame.size();) {
    int n =
        AMDServiceConnectionSend(connection.handle, frame.data() + sent, static_cast<uint32_t>(frame.size() - sent));
    if (n <= 0)
      return kATHostNotAvailableError;
    sent += static_cast<size_t>(n);
  }
  return 0;
}

// Takes ownership of params on every path, so callers must not free or reuse it. Null stands for
// an empty dictionary, which keeps "Params" present in each command.
int ATHostInterSendCommand(const void* reference, const char* command, plist_t params) {
  if (!params)
    params = plist_new_dict();
  ATHostInterConnectionPtr connection = ATHostInterFind(reference);
  if (!connection) {
    // Not yet part of a message here, so it needs its own free; further down, freeing the message
    // frees it as well.
    plist_free(params);
    return kATHostNotAvailableError;
  }
  plist_t message = plist_new_dict();
  plist_dict_set_item(message, "Command", plist_new_string(command));
  plist_dict_set_item(message, "Params", params);
  plist_dict_set_item(message, "Session", plist_new_uint(static_cast<uint64_t>(connection->session)));
  int rc = ATHostInterSendNode(*connection, message);
  plist_free(message);
  return rc;
}

int ATHostConnectionSendPowerAssertion(ATHostConnectionRef connection, CFBooleanRef enable) {
  plist_t params = plist_new_dict();
  // The boolean objects are single instances, so comparing pointers is enough. Anything but
  // kCFBooleanTrue, null included, sends false.
  plist_dict_set_item(params, "Enable", plist_new_bool(enable == kCFBooleanTrue));
  return ATHostInterSendCommand(connection, "PowerAssertion", params);
}

int ATHostConnectionSendHostInfo(ATHostConnectionRef connection, CFDictionaryRef info) {
  plist_t params = plist_new_dict();
  plist_dict_set_item(params, "HostInfo", InterDict(info));
  return ATHostInterSendCommand(connection, "HostInfo", params);
}

int ATHostConnectionSendPing(ATHostConnectionRef connection) {
  return ATHostInterSendCommand(connection, "Ping", nullptr);
}

int ATHostConnectionSendMetadataSyncFinished(ATHostConnectionRef connection, CFDictionaryRef syncTypes,
                                             CFDictionaryRef anchors) {
  plist_t params = plist_new_dict();
  plist_dict_set_item(params, "SyncTypes", InterDict(syncTypes));
  plist_dict_set_item(params, "DataclassAnchors", InterDict(anchors));
  return ATHostInterSendCommand(connection, "MetadataSyncFinished", params);
}

int ATHostConnectionSendFileProgress(ATHostConnectionRef connection, CFStringRef asset, CFStringRef dataClass,
                                     uint32_t progressLow, uint32_t progressHigh, uint32_t totalLow,
                                     uint32_t totalHigh) {
  plist_t params = InterAssetParams(asset, dataClass);
  // Progress and total are doubles that arrive as 32-bit halves, low half first; swapping a pair
  // would give an unrelated number.
  plist_dict_set_item(params, "Progress", plist_new_real(InterDouble(progressLow, progressHigh)));
  plist_dict_set_item(params, "Total", plist_new_real(InterDouble(totalLow, totalHigh)));
  return ATHostInterSendCommand(connection, "FileProgress", params);
}

int ATHostConnectionSendAssetCompleted(ATHostConnectionRef connection, CFStringRef asset, CFStringRef dataClass,
                                       CFStringRef path) {
  plist_t params = InterAssetParams(asset, dataClass);
  plist_dict_set_item(params, "AssetPath", plist_new_string(ATHostInterText(path).c_str()));
  return ATHostInterSendCommand(connection, "AssetCompleted", params);
}

int ATHostConnectionSendFileError(ATHostConnectionRef connection, CFStringRef asset, CFStringRef dataClass, int error) {
  plist_t params = InterAssetParams(asset, dataClass);
  // The sign is extended to 64 bits before the unsigned cast, so -1 goes out as 0xFFFFFFFFFFFFFFFF
  // and not as 0xFFFFFFFF.
  plist_dict_set_item(params, "ErrorCode", plist_new_uint(static_cast<uint64_t>(static_cast<int64_t>(error))));
  return ATHostInterSendCommand(connection, "FileError", params);
}

// Builds the same three keys as ATHostInterSendCommand, but with the caller's session number. The
// caller owns the result and releases it; an empty name gives null.
CFTypeRef ATCFMessageCreate(int session, CFStringRef name, CFDictionaryRef parameters) {
  if (ATHostInterText(name).empty())
    return nullptr;
  CFMutableDictionaryRef message =
      CFDictionaryCreateMutable(nullptr, 3, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
  CFDictionarySetValue(message, CFSTR("Command"), name);
  if (parameters) {
    // The dictionary is retained, not copied, so changes the caller makes to it before sending
    // show up in the message.
    CFDictionarySetValue(message, CFSTR("Params"), parameters);
  } else {
    CFDictionaryRef empty = CFDictionaryCreate(nullptr, nullptr, nullptr, 0, &kCFTypeDictionaryKeyCallBacks,
                                               &kCFTypeDictionaryValueCallBacks);
    CFDictionarySetValue(message, CFSTR("Params"), empty);
    // The message holds its own reference by now, so dropping the local one leaves it as the only
    // owner; the session number below is handled alike.
    CFRelease(empty);
  }
  // Widened because kCFNumberSInt64Type makes CFNumberCreate read eight bytes from the pointer,
  // more than an int holds.
  const long long number = session;
  CFNumberRef sessionNumber = CFNumberCreate(nullptr, kCFNumberSInt64Type, &number);
  CFDictionarySetValue(message, CFSTR("Session"), sessionNumber);
  CFRelease(sessionNumber);
  return message;
}

// Reports nothing back: an unknown link, a message that is no dictionary, a failed conversion and
// a failed send all end silently.
void ATProcessLinkSendMessage(ATProcessLinkRef link, CFTypeRef message) {
  ATHostInterConnectionPtr connection = ATHostInterFind(link);
  if (!connection || !message || CFGetTypeID(message) != CFDictionaryGetTypeID())
    return;
  plist_t node = CFPlistFromObject(message);
  if (!node)
    return;
  // The message goes out as built, with the session number it already carries rather than the
  // connection's.
  ATHostInterSendNode(*connection, node);
  plist_free(node);
}
