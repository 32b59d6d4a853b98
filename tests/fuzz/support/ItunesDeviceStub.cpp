// The database elements' device view for the fuzz targets: one set of counters, a phone on UTC.
#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"

namespace zu {
namespace itdb {

iTunesCDBInfo& Counters(CIOSDevice*) {
  static iTunesCDBInfo counters;
  return counters;
}

int TimeOffset(CIOSDevice*) { return 0; }

}  // namespace itdb
}  // namespace zu
