// Device object: opening the companion app's channel (its container's file system, the socket to its port, the
// opener and its reply).
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "MobileDevice/UsbmuxSocket.h"
#include "TestWait.h"
#include "WriteLog.h"

namespace {

// Brings up the companion app's channel in three steps: a file system on its container, a socket
// to its port, and an opener that must be answered. OpenAppChannel keeps what already works, so a
// repeated call reuses a connected file system and an open socket but sends the opener again. A
// failing step returns its own code and leaves the results of earlier steps for the next call.
constexpr int kConnectAttempts = 2;

}  // namespace

int CIOSDevice::OpenAppChannel() {
  if (!m_pAppFileSystem || !m_pAppFileSystem->IsConnected()) {
    // The file-system object goes before the connection it runs on is closed.
    m_pAppFileSystem.reset();
    if (m_pAppAfc)
      CloseVendContainerFileSystem(m_pAppAfc);
    m_pAppAfc = nullptr;
    afc_connection* afc = nullptr;
    OpenVendContainerFileSystem(app_channel::kAppBundleId, &afc);
    if (!afc) {
      CWriteLog::Get()->WriteIOSLog("Orlinde open fail");
      return app_channel::kContainerFailed;
    }
    m_pAppAfc = afc;
    m_pAppFileSystem.reset(new CIOSFileSystem(afc));
  }
  for (int attempt = 0; m_appSocket.fd < 1 && attempt < kConnectAttempts; ++attempt) {
    const int socket = usbmuxd_connect(m_nDeviceId, m_nAppPort);
    // Failures are stored as 0, so "below 1" means not connected throughout.
    m_appSocket.fd = socket > 0 ? socket : 0;
  }
  if (m_appSocket.fd < 1) {
    CWriteLog::Get()->WriteIOSLog("connect usb fail");
    return app_channel::kNotConnected;
  }
  std::string opener;
  app_channel::RequestText(app_channel::kOpener, "", 100, opener);
  if (!SendMsgToApp(&m_appSocket.fd, opener))
    return ios_result::kGeneralFailure;  // the opener not sent
  if (!RecvMsgFromApp(&m_appSocket.fd, TestWaitSeconds(app_channel::kOpenerWaitSeconds)))
    return app_channel::kRefused;
  return 0;
}
