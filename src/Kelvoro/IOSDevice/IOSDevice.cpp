// Device object: construction, identity, mode and the connect and session toggles.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/IOSSync/IOSSync.h"
#include "Kelvoro/MobileExportFun.h"

CIOSDevice::CIOSDevice(am_device* device)
    : m_nDeviceId(0),
      m_nHttpPort(0),
      m_eConnectMode(Tavro_ConnectMode_USB),
      m_bConnected(false),
      m_bSession(false),
      m_pDevice(device),
      m_hNotifyService(0),
      m_hScreenshotService(0),
      m_pSync(new CIOSSync(this)) {}

// No request or notification may reach a freed device, and no connection outlives it.
CIOSDevice::~CIOSDevice() {
  m_httpServer.UnInit();
  InitVar();
}

// Earlier connections are closed rather than forgotten.
void CIOSDevice::InitVar() {
  {
    boost::mutex::scoped_lock guard(m_mutexIdentity);
    m_nOSVersion = 0;
    m_bExtInfoRead = false;
  }
  InterCloseServices();
  boost::mutex::scoped_lock guard(m_mutexLockdown);
  StopSession();
  DisConnect();
}

// Requests running on a closed connection end with their own error codes; nothing is freed under them.
void CIOSDevice::InterCloseServices() {
  SecureCloseService(m_hNotifyService.exchange(0));
  SecureCloseService(m_hScreenshotService.exchange(0));
  m_pSync->EndMessageThread();
  InterReleasePhotoLibrary();
  m_rootAfc.Reset();
  m_mediaAfc.Reset();
  std::lock_guard<std::mutex> guard(m_mutexContainers);
  for (const auto& container : m_vecContainers) {
    if (CIOSAfcChannelPtr channel = container.lock())
      channel->Close();
  }
  m_vecContainers.clear();
}

void CIOSDevice::SetNetAccessEvent(boost::shared_ptr<INetAccessEvent> sink) { m_pNetAccess = sink; }

void CIOSDevice::GetIdentify(std::string& id) { id = m_strUDID; }

void CIOSDevice::SetMode(Tavro_ConnectMode mode) { m_eConnectMode = mode; }

void CIOSDevice::GetConnectMode(Tavro_ConnectMode& mode) { mode = m_eConnectMode; }

void CIOSDevice::GetPlatform(Tavro_DevicePlatform& platform) { platform = Tavro_DevicePlatform_IOS; }

int CIOSDevice::Connect() {
  if (m_bConnected)
    return 0;
  int rc = CMobileExportFun::get_instance()->AMDeviceConnect(m_pDevice);
  if (rc == 0)
    m_bConnected = true;
  return rc;
}

int CIOSDevice::StartSession() {
  if (m_bSession)
    return 0;
  int rc = CMobileExportFun::get_instance()->AMDeviceStartSession(m_pDevice);
  if (rc == 0)
    m_bSession = true;
  return rc;
}

void CIOSDevice::StopSession() {
  if (!m_bSession)
    return;
  m_bSession = false;
  CMobileExportFun::get_instance()->AMDeviceStopSession(m_pDevice);
}

void CIOSDevice::DisConnect() {
  if (!m_bConnected)
    return;
  m_bConnected = false;
  CMobileExportFun::get_instance()->AMDeviceDisconnect(m_pDevice);
}

void CIOSDevice::NotificationCallback(CFStringRef /*name*/, void* /*device*/) {
  // Observed notifications are received and dropped.
}
