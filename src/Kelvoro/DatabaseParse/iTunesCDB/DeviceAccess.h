// What the database elements use of their device object: the id counters, the phone's offset from UTC, its
// identifier and its files. A tree read without a device (a null one: a file checked on the computer) counts
// on scratch counters of its own thread, on UTC, with no identifier and no phone.
#pragma once

#include <string>

#include "Kelvoro/IOSDevice/iTunesCDBInfo.h"

class CIOSDevice;

namespace zu {
namespace itdb {

// The device's counters; the device outlives every element made for it.
iTunesCDBInfo& Counters(CIOSDevice* device);
// The phone's offset from UTC in whole seconds.
int TimeOffset(CIOSDevice* device);
// The device's identifier text.
std::string Identify(CIOSDevice* device);
// True when the phone's media partition has the (slash-form) path; false without a connection.
bool PhoneFileExists(CIOSDevice* device, const std::string& path);

}  // namespace itdb
}  // namespace zu
