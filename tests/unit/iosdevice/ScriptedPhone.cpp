// The scripted phone behind the entry table's lockdown, service and value entries.
#include "ScriptedPhone.h"

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"

ScriptedPhone gPhone;

namespace {

int Ok(am_device*) { return 0; }

int StartService(am_device*, CFStringRef, CFDictionaryRef, AMDServiceConnectionRef* connection) {
  ++gPhone.starts;
  if (!gPhone.serviceStarts)
    return 0xE8000022;
  *connection = ScriptedPhone::kConnection;
  return 0;
}

int Invalidate(AMDServiceConnectionRef) { return ++gPhone.invalidated, 0; }

CFTypeRef CopyValue(am_device*, CFStringRef domain, CFStringRef key) {
  if (!domain && key && gPhone.timeZoneOffset.m_vType != VariantType_Empty) {
    CVariant name;
    CCoreFoundation::ManagedTypeFromCFType(key, &name);
    return name.Get() == "TimeZoneOffsetFromUTC" ? CCoreFoundation::CFTypeFromManagedType(gPhone.timeZoneOffset)
                                                 : nullptr;
  }
  if (!domain || key || gPhone.dataSync.m_vType == VariantType_Empty)
    return nullptr;
  return CCoreFoundation::CFTypeFromManagedType(gPhone.dataSync);
}

}  // namespace

FakeServiceConnection& InstallPhone() {
  auto& fake = FakeServiceConnection::Install();
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  fun->AMDeviceConnect = &Ok;
  fun->AMDeviceStartSession = &Ok;
  fun->AMDeviceStopSession = &Ok;
  fun->AMDeviceDisconnect = &Ok;
  fun->AMDeviceSecureStartService = &StartService;
  fun->AMDServiceConnectionInvalidate = &Invalidate;
  fun->AMDeviceCopyValue = &CopyValue;
  gPhone = ScriptedPhone();
  return fake;
}

void NoSyncStartPause::SetUp() {
  m_nPause = CIOSDevice::s_nSyncStartPauseMs;
  CIOSDevice::s_nSyncStartPauseMs = 0;
}

void NoSyncStartPause::TearDown() { CIOSDevice::s_nSyncStartPauseMs = m_nPause; }
