// The database elements' view of their device object.
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

namespace zu {
namespace itdb {

iTunesCDBInfo& Counters(CIOSDevice* device) {
  thread_local iTunesCDBInfo scratch;
  return device ? device->m_iTunesCDBInfo : scratch;
}

int TimeOffset(CIOSDevice* device) { return device ? static_cast<int>(device->TimeZoneOffset()) : 0; }

bool PhoneFileExists(CIOSDevice* device, const std::string& path) {
  return device && CIOSFileSystem(device->MediaAfc()).FileExist(path);
}

std::string Identify(CIOSDevice* device) {
  std::string id;
  if (device)
    device->GetIdentify(id);
  return id;
}

}  // namespace itdb
}  // namespace zu
