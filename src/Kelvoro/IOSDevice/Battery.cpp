// Device object: battery state from the charge value and the power source's I/O registry entry.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "JsonCovert.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceDeadline.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "WriteLog.h"

using zu::VariantEntry;
using zu::VariantInt64;
using zu::VariantText;

using namespace ios_result;

namespace {

// The relay answers a request as a service exchange: a relay silent for longer is cut off.
constexpr int kBatteryReplyMs = 30000;

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

// A flag entry: a boolean (as the property-list reader gives it, kind 2, or kind 11), or with
// allowInt32 a 32-bit integer; anything else leaves the flag as it was.
void InterFlag(const CVariant& dict, const char* key, bool allowInt32, bool& flag) {
  for (int kind : {VariantType_UInt8, VariantType_Bool, VariantType_Int32}) {
    const CVariant* entry = VariantEntry(dict, key, kind);
    if (entry && (kind != VariantType_Int32 || allowInt32))
      flag = entry->ToInt() != 0;
  }
}

// Fills the record from the relay's reply; returns the log line of the first missing container, or null.
const char* InterReadPowerSource(const CVariant& reply, Tavro_BatterInfo& battery) {
  if (reply.m_vType != VariantType_Dict)
    return "recv data fail2";
  // Only a relay that says it succeeded is believed.
  const CVariant* status = VariantEntry(reply, "Status", VariantType_String);
  if (!status || status->Get() != "Success")
    return "recv data fail3";
  const CVariant* diagnostics = VariantEntry(reply, "Diagnostics", VariantType_Dict);
  if (!diagnostics)
    return "recv data fail4";
  const CVariant* registry = VariantEntry(*diagnostics, "IORegistry", VariantType_Dict);
  if (!registry)
    return "recv data fail5";
  const CVariant* data = VariantEntry(*registry, "BatteryData", VariantType_Dict);
  if (!data)
    return "recv data fail6";
  VariantText(*data, "BatterySerialNumber", battery.BatterySerialNumber);
  VariantInt64(*data, "CycleCount", battery.CycleCount);
  VariantInt64(*data, "DesignCapacity", battery.DesignCapacity);
  VariantInt64(*data, "MaxCapacity", battery.MaxCapacity);
  VariantText(*data, "ManufactureDate", battery.ManufactureDate);

  VariantText(*registry, "Model", battery.Model);
  VariantInt64(*registry, "AppleRawMaxCapacity", battery.LifeCapacity);
  InterFlag(*registry, "IsCharging", true, battery.ChargeState);
  VariantInt64(*registry, "InstantAmperage", battery.InstantAm);
  VariantText(*registry, "Manufacturer", battery.Manufacturer);
  InterFlag(*registry, "AtCriticalLevel", false, battery.AtCriticalLevel);
  InterFlag(*registry, "AtWarnLevel", false, battery.AtWarnLevel);
  VariantInt64(*registry, "Amperage", battery.Amperage);
  VariantInt64(*registry, "BootVoltage", battery.BootVoltage);
  VariantInt64(*registry, "Voltage", battery.Voltage);
  VariantInt64(*registry, "Temperature", battery.Temperature);
  VariantInt64(*registry, "CurrentCapacity", battery.CurrentCapacity);
  VariantInt64(*registry, "AppleRawCurrentCapacity", battery.RawLevel);
  VariantInt64(*registry, "AppleRawMaxCapacity", battery.RawScale);
  VariantInt64(*registry, "UpdateTime", battery.UpdateTime);

  const CVariant* adapter = VariantEntry(*registry, "AdapterDetails", VariantType_Dict);
  if (!adapter)
    return "recv data fail8";
  VariantInt64(*adapter, "AdapterVoltage", battery.AdapterVoltage);
  VariantInt64(*adapter, "Amperage", battery.AdapterAmperage);
  VariantInt64(*adapter, "Watts", battery.Watts);
  VariantText(*adapter, "Description", battery.AdapterDescription);
  return nullptr;
}

// The charge percentage: a 64-bit value by its low 32 bits, a 32-bit one as it is, at most 100; else 0.
int InterBatteryPercent(CIOSDevice& device) {
  CVariant capacity;
  device.GetVariantKeyValue("BatteryCurrentCapacity", "com.apple.mobile.battery", &capacity);
  int percent = 0;
  if (capacity.m_vType == VariantType_Int64)
    percent = static_cast<int32_t>(static_cast<uint32_t>(capacity.ToInt()));
  else if (capacity.m_vType == VariantType_Int32)
    percent = static_cast<int>(capacity.ToInt());
  return percent > 100 ? 100 : percent;
}

bool InterReceiveReply(long long connection, CVariant& reply) {
  CIOSServiceDeadline deadline(connection, CIOSDevice::s_nBatteryReplyMs);
  return CIOSDevice::AMDRecvMessage(connection, reply);
}

}  // namespace

int CIOSDevice::s_nBatteryReplyMs = kBatteryReplyMs;

int CIOSDevice::GetBatteryState(std::string& json) {
  InterLog("GetBatteryState begin");
  Tavro_BatterInfo battery;
  battery.Power = InterBatteryPercent(*this);
  int result = 0;
  CIOSServiceHandle relay;
  CVariant reply;
  if (!relay.Start(*this, "com.apple.mobile.diagnostics_relay")) {
    result = kServiceNotStarted;
  } else if (!AMDSendMessage(relay.Get(),
                             CVariant(std::map<std::string, CVariant>{{"EntryClass", CVariant("IOPMPowerSource")},
                                                                      {"Request", CVariant("IORegistry")}}))) {
    result = kSendFailed;
  } else if (!InterReceiveReply(relay.Get(), reply)) {
    InterLog("recv data fail");
    result = kReceiveFailed;
  } else if (const char* missing = InterReadPowerSource(reply, battery)) {
    InterLog(missing);
    result = kReceiveFailed;
  } else {
    CJsonConvert::JsonConvert(battery, json);
  }
  InterLog("GetBatteryState end");
  return result;
}
