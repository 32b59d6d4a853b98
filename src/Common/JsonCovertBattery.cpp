// CJsonConvert for the battery state; the iOS and Android libraries differ in "Power".
#include "JsonCovert.h"
#include "JsonCovertHelp.h"

using namespace zu;

namespace {

// A ratio in percent; 0 when the divisor is 0.
double Percent(int64_t part, int64_t whole) {
  return whole == 0 ? 0.0 : static_cast<double>(part) * 100 / static_cast<double>(whole);
}

}  // namespace

void CJsonConvert::JsonConvert(const Tavro_BatterInfo& battery, std::string& out) {
  JsonRecordText(battery, out, [](const Tavro_BatterInfo& b, auto& o) {
    o.Member("BatterySerialNumber", b.BatterySerialNumber);
    o.Member("BootVoltage", static_cast<double>(b.BootVoltage) / 1000);
    o.Member("ChargeState", b.ChargeState ? 1 : 0);
    o.Member("CurrentCapacity", static_cast<double>(b.CurrentCapacity));
    o.Member("CycleCount", static_cast<double>(b.CycleCount));
    o.Member("DesignCapacity", static_cast<double>(b.DesignCapacity));
    o.Member("InstantAm", static_cast<double>(b.InstantAm));
    o.Member("LifeTime", Percent(b.LifeCapacity, b.DesignCapacity));
    o.Member("MaxCapacity", static_cast<double>(b.MaxCapacity));
    const double rawPower = Percent(b.RawLevel, b.RawScale);
    o.Member("RawPower", rawPower);
#if defined(TAVRO_LIB_KELVORO)
    // The iOS library falls back to the raw charge when no percentage was reported.
    o.Member("Power", b.Power == 0 ? rawPower : static_cast<double>(b.Power));
#else
    o.Member("Power", static_cast<double>(b.Power));
#endif
    o.Member("Temperature", static_cast<double>(b.Temperature) / 100);
    o.Member("UpdateTime", static_cast<double>(b.UpdateTime));
    o.Member("Voltage", static_cast<double>(b.Voltage) / 1000);
  });
}
