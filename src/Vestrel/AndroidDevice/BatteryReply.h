// The companion app's battery reply read into the battery record.
#pragma once

#include <json/json.h>

#include "Records/TavroDeviceItems.h"

// Fills the record from the reply's members (each read as an integer); a "scale" or total capacity of 0 gives 0
// for what it divides.
void ReadAndroidBattery(const Json::Value& reply, Tavro_BatterInfo& battery);
