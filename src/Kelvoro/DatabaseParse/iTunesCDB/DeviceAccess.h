// What the database elements use of their device object: the id counters and the phone's offset from UTC.
#pragma once

#include "Kelvoro/IOSDevice/iTunesCDBInfo.h"

class CIOSDevice;

namespace zu {
namespace itdb {

// The device's counters; the device outlives every element made for it.
iTunesCDBInfo& Counters(CIOSDevice* device);
// The phone's offset from UTC in whole seconds.
int TimeOffset(CIOSDevice* device);

}  // namespace itdb
}  // namespace zu
