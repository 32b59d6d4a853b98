// The phone's battery state through the companion app.
#include <json/json.h>

#include "JsonCovert.h"
#include "JsonField.h"
#include "JsonText.h"
#include "TimeCovert.h"
#include "Vestrel/AndroidDevice/BatteryReply.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"

namespace {

// The app's "status" of a battery being charged.
constexpr int kCharging = 2;

}  // namespace

void ReadAndroidBattery(const Json::Value& reply, Tavro_BatterInfo& battery) {
  const int level = zu::JsonInt(reply, "level");
  const int scale = zu::JsonInt(reply, "scale");
  const int64_t total = zu::JsonInt64(reply, "total-capacity");
  battery.Voltage = zu::JsonInt(reply, "voltage");
  // Widened to 64 bits after reading and stored at ten times the app's figure: 315 becomes 3150.
  battery.Temperature = 10 * static_cast<int64_t>(zu::JsonInt(reply, "temperature"));
  battery.MaxCapacity = total;
  battery.DesignCapacity = total;
  battery.CurrentCapacity = zu::JsonInt(reply, "left-capacity");
  // When the app gives no remaining capacity, it is derived from the charge level: total 4000,
  // level 75 and scale 100 give 3000. The factor 1.0 avoids integer division, which would turn 75
  // / 100 into 0.
  if (battery.CurrentCapacity == 0 && scale != 0)
    battery.CurrentCapacity = static_cast<int64_t>(static_cast<double>(total) * (level * 1.0 / scale));
  battery.Power = level;
  battery.RawLevel = level;
  battery.RawScale = scale;
  battery.ChargeState = zu::JsonInt(reply, "status") == kCharging;
  battery.UpdateTime = static_cast<int64_t>(CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(0));
  battery.BootVoltage = 0;
}

// Success does not guarantee a result: json is cleared first, and a reply that does not parse
// returns 0 with json still empty. Callers must test for empty text as well as the code.
int CTavroAndroidDevice::GetBatteryState(std::string& json) {
  json.clear();
  std::string reply;
  const int code = SendSimpleCommand(CommandType_GetBatteryInfo, "", reply);
  if (code != 0)
    return code;
  Json::Value root;
  if (!zu::ParseJson(reply, root))
    return 0;
  Tavro_BatterInfo battery;
  ReadAndroidBattery(root, battery);
  CJsonConvert::JsonConvert(battery, json);
  return 0;
}
