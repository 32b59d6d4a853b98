// Connecting to the phone: over Wi-Fi two header-only frames; over USB the phone's adb entry, the companion
// app's installation when it is missing or older, its start and two port forwards. Also the disconnect.
#include <cctype>
#include <cstdlib>
#include <thread>

#include "AdbLib/ExecuteADBCommand.h"
#include "AppUtility.h"
#include "CommandBytesStream.h"
#include "RegHelp.h"
#include "SyncSocket.h"
#include "TextUtility.h"
#include "Vestrel/AndroidDevice/AndroidNames.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/TavroVestrel.h"
#include "Vestrel/VestrelModule.h"
#include "WriteLog.h"
#include "filesystem/bundle_utility.h"
#include "filesystem/file_utility.h"

namespace {

constexpr int kFindAttempts = 3;
constexpr int kInstallTries = 3;
// Forward commands tried per port, taken ports included.
constexpr int kMaxForwardTries = 16;
constexpr int kMaxPort = 65535;
constexpr int kFrameTimeoutMs = 15000;
// The total given to OnProgress; the USB connect reports steps 1, 3 and 4 of it.
constexpr int kConnectSteps = 4;
constexpr char kPackageFile[] = "orlinde.apk";
constexpr char kVersionSetting[] = "ApkVersion";

typedef zu::text::string_utility_t<char> Text;

void InterLog(const char* text) { CWriteLog::Get()->WriteAndroidLog(text); }

bool InterContains(const std::string& text, const char* word) { return Text::find_nocase(text.c_str(), word); }

// Leading decimal digits as a number; 0 when there are none (or too many).
long long InterLeadingNumber(const std::string& text) {
  // Reading stops after 18 digits because any such number fits a long long. "305 beta" gives 305,
  // "v305" gives 0, and a longer run of digits gives the number made of its first 18.
  size_t digits = 0;
  while (digits < text.size() && digits < 18 && std::isdigit(static_cast<unsigned char>(text[digits])))
    ++digits;
  return digits ? std::atoll(text.substr(0, digits).c_str()) : 0;
}

// One header-only frame; false when nothing could be sent.
bool InterSendFrame(const std::string& address, int port, int command) {
  CSyncSocket socket;
  socket.Init(address, port, kFrameTimeoutMs, kFrameTimeoutMs);
  CommandBytesStream frame(static_cast<uint16_t>(command));
  frame.Encode(0);
  // Success means only that bytes were sent; no reply is read, so it does not tell whether the
  // phone acted on the command.
  return socket.Send(frame.get_ptr(), static_cast<int>(frame.get_bytes_written())) > 0;
}

void InterProgress(const TavroProgress& progress, int step, const std::string& text) {
  if (progress)
    progress->OnProgress(kConnectSteps, step, text.c_str(), 0.0f, 0.0f);
}

void InterPause(std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); }

// A forward adb took: nothing printed, or the port it chose.
bool InterForwardTaken(const std::string& out) {
  // Empty output and "41000\n" both pass; a single letter, as in an error message, makes it fail.
  for (char c : out) {
    if (!std::isdigit(static_cast<unsigned char>(c)) && !std::isspace(static_cast<unsigned char>(c)))
      return false;
  }
  return true;
}

}  // namespace

// Runs one adb command for this phone and returns what it printed. The exit status is not passed
// on, so callers judge by searching the text. m_pUsbDevice must be set, and each word is quoted
// separately so that spaces in it do not split it.
std::string CTavroAndroidDevice::InterAdb(const std::vector<std::string>& words) {
  std::string line = "-s " + AdbQuoteWord(m_pUsbDevice->GetAdbSerial());
  for (const std::string& word : words)
    line += " " + AdbQuoteWord(word);
  std::string out;
  ExecuteADBCommand(line, out);
  return out;
}

// The lock is held for the whole connect, pauses and installation included, so a disconnect or a
// reconnect waits until it is over.
int CTavroAndroidDevice::ConnectToDevice(TavroProgress progress, std::string& text) {
  std::lock_guard<std::mutex> guard(m_connectMutex);
  return InterConnect(progress, text);
}

// The flag has to be tested under the lock and before InterConnect, which clears it; otherwise a
// waiting command would undo a disconnect. The caller must not hold m_connectMutex, which is not
// recursive.
int CTavroAndroidDevice::InterReconnect() {
  std::lock_guard<std::mutex> guard(m_connectMutex);
  if (m_nDisconnected)
    return kAndroidNotConnected;  // disconnected while this command waited
  return InterConnect(TavroProgress(), std::string());
}

int CTavroAndroidDevice::InterConnect(TavroProgress progress, const std::string& text) {
  InterLog("android device connecttodevice begin");
  // Both flags are cleared before anything is tried, so after a failed connect the device no
  // longer counts as disconnected and DisConnectDevice does its full work again.
  m_nPhoneGone = 0;
  m_nDisconnected = 0;
  if (!m_pUsbDevice)
    return kAndroidNotConnected;
  return m_nConnectMode == Tavro_ConnectMode_Network ? InterConnectWifi() : InterConnectUsb(progress, text);
}

// The start command goes to the phone's command port first, then the connect command goes to
// m_nCommandPort. The two failure codes tell which step broke off.
int CTavroAndroidDevice::InterConnectWifi() {
  const std::string& address = m_pUsbDevice->WifiIP;
  // The address check comes first in the condition, so nothing is sent to an address that is not
  // dotted IPv4.
  if (!CAppUtil::IsDottedIPv4(address) ||
      !InterSendFrame(address, _AtlModuleAndroid.m_nPhoneCommandPort, CommandType_StartMobileService)) {
    InterLog("send CommandType_StartMobileService fail");
    return kAndroidWifiStartFailed;
  }
  if (!InterSendFrame(address, m_nCommandPort, CommandType_QRCodeConnect)) {
    InterLog("send CommandType_QRCodeConnect fail");
    return kAndroidWifiConnectFailed;
  }
  InterLog("android device connecttodevice end");
  return 0;
}

// Finding the phone, installing the app, starting it and forwarding the ports each run only if the
// step before gave 0. The order matters: the phone search stores the serial that the later adb
// calls use.
int CTavroAndroidDevice::InterConnectUsb(TavroProgress progress, const std::string& text) {
  InterLog("android device connecttodevice usb way");
  InterProgress(progress, 1, text);
  int result = InterFindPhone();
  if (result == 0) {
    InterLog("android device connecttodevice install apk");
    InterProgress(progress, 3, text);
    result = InterInstallApp();
  }
  if (result == 0) {
    InterProgress(progress, 4, text);
    const std::string started = InterAdb({"shell", "am", "start", "-a", "android.intent.action.MAIN", "-n",
                                          _AtlModuleAndroid.m_strPackage + "/" + _AtlModuleAndroid.m_strActivity});
    if (InterContains(started, "error")) {
      result = kAndroidStartFailed;
    } else {
      // Gives the app that was just started some time before the ports are forwarded to it.
      InterPause(Waits().beforeForward);
      result = InterAndroidForward();
    }
  }
  InterLog("android device connecttodevice end");
  return result;
}

int CTavroAndroidDevice::InterFindPhone() {
  enum State { kNone, kOffline, kUnauthorized, kOther } state = kNone;
  for (int attempt = 0; attempt < kFindAttempts; ++attempt) {
    InterPause(Waits().attempt);
    // Reset on each attempt, so the last one decides: a phone seen as unauthorized twice and then
    // not listed gives kAndroidNotConnected.
    state = kNone;
    std::vector<ADBFindDeviceStr> devices;
    InterGetAdbDevice(devices);
    if (devices.empty()) {
      InterPause(Waits().retry);
      continue;
    }
    // A record that knows its serial takes only that entry; one that does not, only a phone listed alone.
    const std::string serial = m_pUsbDevice->GetAdbSerial();
    for (const ADBFindDeviceStr& entry : devices) {
      if (serial.empty() ? devices.size() != 1 : entry.m_strSerial != serial)
        continue;
      if (entry.m_strState == "device") {
        // Stored so that InterAdb addresses this phone from now on, also when the record had no
        // serial before.
        m_pUsbDevice->SetAdbSerial(entry.m_strSerial);
        return 0;
      }
      state = entry.m_strState == "offline" ? kOffline : entry.m_strState == "unauthorized" ? kUnauthorized : kOther;
    }
  }
  // An entry that was found but not ready gives kAndroidUnauthorized whatever its state. Several
  // phones and no known serial leave kNone, because none of them is picked.
  return state == kNone ? kAndroidNotConnected : kAndroidUnauthorized;
}

int CTavroAndroidDevice::InterInstallApp() {
  std::string installedText = "0";
  RegHelp::GetPackageVersionID(InterAdb({"shell", "dumpsys", "package", _AtlModuleAndroid.m_strPackage}),
                               installedText);
  const long long installed = InterLeadingNumber(installedText);
  const long long shipped = InterLeadingNumber(_AtlModuleAndroid.GetSetting(kVersionSetting));
  // With 120 installed, a shipped 120 is skipped and 121 is installed. An installed version of 0
  // counts as missing; a shipped version that reads as 0 keeps whatever is installed.
  if (installed != 0 && shipped <= installed)
    return 0;
  const std::string package = zu::filesystem::bundle_utility::get_resource_path(kPackageFile);
  if (package.empty())
    return kAndroidNotConnected;  // the executable's path is too short to hold the bundle
  InterLog(package.c_str());
  if (!zu::filesystem::file_utility::is_file(package.c_str()))
    return kAndroidNotConnected;
  // A cancel on the phone is tried again but remembered, so the refusal is reported even if the
  // last try failed for another reason. Lack of storage returns at once, as another try would not
  // help.
  bool refused = false;
  for (int attempt = 0; attempt < kInstallTries; ++attempt) {
    const std::string out = InterAdb({"install", "-r", "-f", package});
    if (InterContains(out, "success"))
      return 0;
    if (InterContains(out, "INSTALL_FAILED_INSUFFICIENT_STORAGE"))
      return kAndroidInstallRefused;
    if (InterContains(out, "INSTALL_CANCELED_BY_USER"))
      refused = true;
    InterPause(Waits().retry);
  }
  return refused ? kAndroidInstallRefused : kAndroidNotConnected;
}

int CTavroAndroidDevice::InterAndroidForward() {
  const int result = InterForward(m_nCommandPort, _AtlModuleAndroid.m_nPhoneHttpPort);
  // The second port is forwarded only after the first one succeeded; otherwise the first error is
  // returned.
  return result != 0 ? result : InterForward(m_nSecondPort, _AtlModuleAndroid.m_nPhoneSecondPort);
}

int CTavroAndroidDevice::InterForward(std::atomic<int>& localPort, int phonePort) {
  // -1 stands for no port chosen yet. The parameter refers to the member itself, so a port that
  // worked is tried first on the next connect.
  if (localPort == -1)
    localPort = _AtlModuleAndroid.GetNextLocalPort();
  for (int attempt = 0; attempt < kMaxForwardTries; ++attempt) {
    // Checked on each round because the port may have just been replaced by the next one.
    if (localPort <= 0 || localPort > kMaxPort)
      return kAndroidNotConnected;
    const std::string out =
        InterAdb({"forward", "tcp:" + std::to_string(localPort.load()), "tcp:" + std::to_string(phonePort)});
    // Only "cannot bind" moves on to another port; any other output settles the result at once,
    // good or bad.
    if (!InterContains(out, "cannot bind"))
      return InterForwardTaken(out) ? 0 : kAndroidNotConnected;
    localPort = _AtlModuleAndroid.GetNextLocalPort();
  }
  return kAndroidNotConnected;
}

// The name is checked even when there is no device. Without one nothing runs and the answer is
// still 0, and adb's output is not examined.
int CTavroAndroidDevice::StartApp(std::string& component) {
  if (!IsComponentName(component))
    return kAndroidBadArgument;
  if (m_pUsbDevice)
    InterAdb({"shell", "am", "start", "-a", "android.intent.action.MAIN", "-n", component});
  return 0;
}

int CTavroAndroidDevice::DisConnectDevice() {
  InterLog("DisConnectDevice begin");
  boost::shared_ptr<boost::thread> notifyThread;
  int result = 0;
  {
    std::lock_guard<std::mutex> guard(m_connectMutex);
    // A repeated disconnect ends here with 0: no second command is sent and no thread is joined.
    if (m_nDisconnected)
      return 0;
    // Set before the command is sent and whatever its result, so a reconnect waiting for the lock
    // gives up instead of connecting again.
    m_nDisconnected = 1;
    // The thread is told to stop under the lock, but joined only after the lock is released.
    notifyThread = InterStopNotifyThread();
    InterLog("DisConnectDevice CommandType_DisConnectFromLocal send");
    std::string reply;
    result = SendSimpleCommand(CommandType_DisConnectFromLocal, std::string(), reply);
  }
  // Without the connect lock: a sink that the ending thread calls may disconnect too.
  InterLog("DisConnectDevice wait autonotifythread");
  InterJoinNotifyThread(notifyThread);
  InterLog("DisConnectDevice exit");
  return result;
}
