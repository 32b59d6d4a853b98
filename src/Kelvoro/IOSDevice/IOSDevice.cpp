// Device object: construction, identity, mode and the connect and session toggles.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/MobileExportFun.h"

CIOSDevice::CIOSDevice(am_device* device)
    : m_nDeviceId(0),
      m_nHttpPort(0),
      m_eConnectMode(Tavro_ConnectMode_USB),
      m_bConnected(false),
      m_bSession(false),
      m_pDevice(device),
      m_hContainerService(0),
      m_hNotifyService(0),
      m_hScreenshotService(0) {}

// No request or notification may reach a freed device, and no connection outlives it.
CIOSDevice::~CIOSDevice() {
  m_httpServer.UnInit();
  InitVar();
}

// Earlier connections are closed rather than forgotten.
void CIOSDevice::InitVar() {
  m_nOSVersion = 0;
  InterCloseServices();
  StopSession();
  DisConnect();
}

void CIOSDevice::InterCloseServices() {
  SecureCloseService(m_hNotifyService);
  m_hNotifyService = 0;
  SecureCloseService(m_hContainerService);
  m_hContainerService = 0;
  SecureCloseService(m_hScreenshotService);
  m_hScreenshotService = 0;
  InterReleasePhotoLibrary();
  m_rootAfc.Close();
  m_mediaAfc.Close();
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
