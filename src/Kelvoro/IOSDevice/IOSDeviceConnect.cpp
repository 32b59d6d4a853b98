// Device object: the connection sequence (pairing, session, file and notification services) and its end.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/MobileExportFun.h"
#include "WriteLog.h"

namespace {

// Result codes of the connection sequence.
constexpr int kConnectFailed = 2000;
// Returned when AMDevicePair itself fails. A pairing that exists, or was just made, but does not
// validate gives kPairingInvalid instead.
constexpr int kPairingRefused = 1005;
constexpr int kPairingInvalid = 2001;
constexpr int kSessionFailed = 2002;
// Only the media channel is required for a connection; a missing "com.apple.afc2" service gives no
// code of its own.
constexpr int kNoMediaAfc = 2011;

// InterStartNotifications registers these names one by one on a single connection, so a name added
// here is also delivered to NotificationCallback.
const char* const kObservedNotifications[] = {
    "com.apple.itunes-client.syncCancelRequest",
    "com.apple.mobile.lockdown.device_name_changed",
    "com.apple.language.changed",
    "com.apple.mobile.application_installed",
    "com.apple.mobile.application_uninstalled",
    "com.apple.mobile.lockdown.timezone_changed",
};

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

// Logs the outcome and the closing line of the sequence.
// Why the phone refused to pair, for the log: the code alone cannot tell a passcode from a refusal.
const char* InterPairRefusal(int paired) {
  // The code changes only the log text: InterOpenSession returns kPairingRefused for every nonzero
  // answer, and codes without a case get the general line.
  switch (paired) {
    case kAMDPasswordProtectedError:
      return "ios device connecttodevice nodebug: a passcode is set, unlock the phone and connect again";
    case kAMDPairingRefusedError:
      return "ios device connecttodevice nodebug: the user refused to trust this computer";
    case kAMDPairingDialogPendingError:
      return "ios device connecttodevice nodebug: the trust prompt on the phone is not answered yet";
    default:
      return "ios device connecttodevice nodebug";
  }
}

// Hands rc back unchanged, so a path can log its outcome and return in one statement. A null
// outcome writes the closing line alone, as on success.
int InterEnd(const char* outcome, int rc) {
  if (outcome)
    InterLog(outcome);
  InterLog("ios device connecttodevice end");
  return rc;
}

}  // namespace

// Works only while a lockdown session is open, which is why InterOpenSession calls it between
// StartSession and StopSession. Null means that the service did not start or that no channel could
// be opened on it.
CIOSAfcChannelPtr CIOSDevice::InterOpenAfc(const char* service) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  long long connection = 0;
  if (fun->AMDeviceSecureStartService(m_pDevice, fun->__CFStringMakeConstantString(service), nullptr, &connection) != 0)
    return nullptr;
  return CIOSAfcChannel::Open(connection, m_eConnectMode == Tavro_ConnectMode_Network);
}

// Gives no result: when the proxy service does not start, the device still counts as connected and
// simply reports no changes.
void CIOSDevice::InterStartNotifications() {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  long long connection = 0;
  if (fun->AMDeviceSecureStartService(m_pDevice,
                                      fun->__CFStringMakeConstantString("com.apple.mobile.notification_proxy"), nullptr,
                                      &connection) != 0)
    return;
  // Stored before listening begins, so the handle is already in place when the first callback
  // runs.
  m_hNotifyService.store(connection);
  for (const char* name : kObservedNotifications)
    fun->AMDSecureObserveNotification(connection, fun->__CFStringMakeConstantString(name));
  // The device goes along as the callback's context, so the object has to stay alive as long as
  // this connection can deliver notifications.
  fun->AMDSecureListenForNotifications(connection, &CIOSDevice::NotificationCallback, this);
}

// Runs the session steps, then reads the identity, then prepares the media database. Returns 0, or
// the code of the first step that failed; the progress callback and the text are not used.
int CIOSDevice::ConnectToDevice(TavroProgress /*progress*/, std::string& /*text*/) {
  InitVar();
  InterLog("ios device connecttodevice begin");
  // InterOpenSession has already logged the closing line on failure, so calling InterEnd here
  // would write it twice.
  if (int rc = InterOpenSession())
    return rc;
  // Must come after InterOpenSession has released m_mutexLockdown. Value reads such as
  // GetVariantKeyValue lock that non-recursive mutex themselves and would deadlock under it.
  GetDeviceBasicInfo();
  if (!InterIdentityKnown()) {  // every value the phone gave was missing or malformed
    // The channels and the notification service opened by InterOpenSession outlive the session, so
    // giving up here has to close them explicitly.
    InterCloseServices();
    return InterEnd("ios device connecttodevice no identity", ios_result::kReceiveFailed);
  }
  // Relies on the open media channel, which a zero result of InterOpenSession guarantees. Its
  // outcome does not change the result of the connection.
  InterUploadBlankMediaDb();
  return InterEnd(nullptr, 0);
}

// Each failure undoes what was opened so far and returns its own code. On success the session is
// closed again too, and what remains are the service connections started within it.
int CIOSDevice::InterOpenSession() {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  // Other requests of the device wait for the session steps instead of toggling the session under them.
  boost::mutex::scoped_lock guard(m_mutexLockdown);
  if (Connect() != 0)
    return InterEnd("ios device connecttodevice fail", kConnectFailed);
  if (fun->AMDeviceIsPaired(m_pDevice) == 0) {
    const int paired = fun->AMDevicePair(m_pDevice);
    if (paired != 0) {
      DisConnect();
      return InterEnd(InterPairRefusal(paired), kPairingRefused);
    }
  }
  // Also runs after a fresh AMDevicePair, so a new pairing has to validate before a session is
  // started on it.
  if (fun->AMDeviceValidatePairing(m_pDevice) != 0) {
    DisConnect();
    return InterEnd("ios device connecttodevice pair fail", kPairingInvalid);
  }
  if (StartSession() != 0) {
    DisConnect();
    return InterEnd("ios device connecttodevice startsession fail", kSessionFailed);
  }
  // The result is not checked, because the connection can do without this channel.
  m_rootAfc.Reset(InterOpenAfc("com.apple.afc2"));
  m_mediaAfc.Reset(InterOpenAfc("com.apple.afc"));
  if (!m_mediaAfc.IsOpen()) {
    StopSession();
    DisConnect();
    // The root channel may have opened even though the media channel did not; without this it
    // would stay open after a failed connect.
    m_rootAfc.Reset();
    return InterEnd("ios device connecttodevice get afc fail", kNoMediaAfc);
  }
  // Needs the session for its service start, so it has to stay ahead of StopSession.
  InterStartNotifications();
  StopSession();
  DisConnect();
  return 0;
}

// The lock covers only the lockdown part and is released before the services are closed. Returns 0
// whatever the single steps gave.
int CIOSDevice::DisConnectDevice() {
  {
    boost::mutex::scoped_lock guard(m_mutexLockdown);
    StopSession();
    DisConnect();
  }
  InterCloseServices();
  return 0;
}
