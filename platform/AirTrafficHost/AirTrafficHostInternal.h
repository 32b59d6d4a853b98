// The record behind an AirTrafficHost connection reference and its framed sends.
#pragma once

#include "AirTrafficHost/AirTrafficHost.h"
#include "MobileDevice/MobileDeviceInternal.h"

#include <plist/plist.h>

#include <memory>
#include <mutex>
#include <string>

struct ATHostInterConnection {
  AMDServiceConnectionRef handle = 0;
  AMDInterServicePtr service;  // kept for the waiting read
  std::string library;
  int session = 0;
  std::mutex sendLock;
};
using ATHostInterConnectionPtr = std::shared_ptr<ATHostInterConnection>;

// The live connection of a reference (a connection or its process link), or null.
ATHostInterConnectionPtr ATHostInterFind(const void* reference);

// Sends {"Command", "Params" (consumed; an empty dictionary for null), "Session"} as a framed binary list.
int ATHostInterSendCommand(const void* reference, const char* command, plist_t params);
// Frames and sends a whole message node (not consumed); 0 or kATHostNotAvailableError.
int ATHostInterSendNode(ATHostInterConnection& connection, plist_t message);

// The UTF-8 text of a string; "" for null or another kind.
std::string ATHostInterText(CFStringRef text);
