// The database elements' view of their device object.
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"

#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace zu {
namespace itdb {

iTunesCDBInfo& Counters(CIOSDevice* device) { return device->m_iTunesCDBInfo; }

int TimeOffset(CIOSDevice* device) { return static_cast<int>(device->TimeZoneOffset()); }

}  // namespace itdb
}  // namespace zu
