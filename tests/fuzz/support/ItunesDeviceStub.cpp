// The database elements' device view for the fuzz targets: one set of counters, a phone on UTC.
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"

namespace zu {
namespace itdb {

iTunesCDBInfo& Counters(CIOSDevice*) {
  static iTunesCDBInfo counters;
  return counters;
}

int TimeOffset(CIOSDevice*) { return 0; }

bool PhoneFileExists(CIOSDevice*, const std::string&) { return false; }

std::string Identify(CIOSDevice*) { return "00112233445566778899aabbccddeeff00112233"; }

}  // namespace itdb
}  // namespace zu
