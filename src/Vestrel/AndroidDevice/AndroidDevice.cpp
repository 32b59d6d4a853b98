// The Android device object: construction, the phone's record and the identity operations.
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"

#include "Vestrel/VestrelModule.h"

namespace {

// The pauses, scaled by the test variable.
AndroidConnectWaits InterScaledWaits() {
  // Each field is multiplied before it is divided, so whole-number pauses lose less to rounding.
  AndroidConnectWaits waits;
  const int percent = TestWaitPercent();
  waits.attempt = waits.attempt * percent / 100;
  waits.retry = waits.retry * percent / 100;
  waits.beforeForward = waits.beforeForward * percent / 100;
  return waits;
}

}  // namespace

CTavroAndroidDevice::CTavroAndroidDevice() = default;

CTavroAndroidDevice::~CTavroAndroidDevice() {
  // The notification thread holds the object while it polls: here it has ended, or this is its own last step.
  if (m_pNotifyThread && m_pNotifyThread->joinable()) {
    // A thread cannot join itself, so when the destructor runs on the notification thread the
    // handle is detached. From another thread the join keeps the object's members alive until the
    // polling has ended.
    if (m_pNotifyThread->get_id() == boost::this_thread::get_id())
      m_pNotifyThread->detach();
    else
      m_pNotifyThread->join();
  }
}

// The pauses are scaled once, on the first call, and shared by every device; a change made through
// the reference affects them all.
AndroidConnectWaits& CTavroAndroidDevice::Waits() {
  static AndroidConnectWaits waits = InterScaledWaits();
  return waits;
}

void CTavroAndroidDevice::SetUsbDevice(boost::shared_ptr<USBDevice> device) {
  // Record, mode and ports change under one lock, so code holding the same mutex never sees the
  // mode of one phone with the ports of another.
  std::lock_guard<std::mutex> guard(m_connectMutex);
  m_pUsbDevice = device;
  m_nPhoneGone = 0;
  // InterHttpPost reconnects only while this is 0, so a new record makes reconnecting possible
  // again.
  m_nDisconnected = 0;
  if (!m_pUsbDevice || m_pUsbDevice->WifiIP.empty()) {
    m_nConnectMode = Tavro_ConnectMode_USB;
    m_nCommandPort = -1;
    m_nSecondPort = -1;
  } else {
    m_nConnectMode = Tavro_ConnectMode_Network;
    m_nCommandPort = _AtlModuleAndroid.m_nPhoneHttpPort;
    m_nSecondPort = _AtlModuleAndroid.m_nPhoneSecondPort;
  }
}

void CTavroAndroidDevice::SetNetAccessEvent(boost::shared_ptr<INetAccessEvent> sink) { m_pNetAccessEvent = sink; }

void CTavroAndroidDevice::GetIdentify(std::string& id) { id = m_pUsbDevice ? m_pUsbDevice->GetUniqueDeviceID() : ""; }

void CTavroAndroidDevice::GetConnectMode(Tavro_ConnectMode& mode) {
  mode = static_cast<Tavro_ConnectMode>(m_nConnectMode.load());
}

void CTavroAndroidDevice::GetPlatform(Tavro_DevicePlatform& platform) { platform = Tavro_DevicePlatform_Android; }

int CTavroAndroidDevice::GetDeviceIdentify(std::string& id) {
  GetIdentify(id);
  return 0;
}

int CTavroAndroidDevice::UnInit() { return 0; }

// The record must not be null, since it is dereferenced at once. The serial is written into the
// caller's own record, which the device then shares; DeviceInvoke refuses a restart while that
// serial is empty.
boost::shared_ptr<CTavroAndroidDevice> MakeAndroidDevice(const boost::shared_ptr<USBDevice>& record) {
  boost::shared_ptr<CTavroAndroidDevice> device(new CTavroAndroidDevice());
  record->SetAdbSerial(record->GetSerialNumber());
  device->SetUsbDevice(record);
  return device;
}
