// Control of the phone: screenshots (adb over USB, the companion app over Wi-Fi), mirror frames, restart,
// wallpaper, ringtone, root folders, and the operations the Android side does not have.
#include <json/json.h>

#include "JsonText.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "WriteLog.h"

namespace {

// Where the phone keeps the screenshot of a USB capture.
const char kPhoneScreenshot[] = "/data/local/tmp/screen.png";
// The width of a mirror frame.
constexpr int kMirrorWidth = 360;
// The code of a refused mirror request, and the app's answers that mean it.
constexpr int kMirrorRefused = 400;
const char* const kMirrorRefusals[] = {"400", "BAD REQUEST"};
// The request of a restart.
const char kRestart[] = "RestartDevice";

}  // namespace

int CTavroAndroidDevice::GetScreenShortcut(std::string& picture, TavroProgress, std::string&) {
  if (m_nConnectMode == Tavro_ConnectMode_Network) {
    picture.clear();
    return SendSimpleCommand(CommandType_GetScreenShot, "", picture);
  }
  CWriteLog::Get()->WriteAndroidLog("GetScreenShortcut begin");
  if (m_pUsbDevice) {
    InterAdb({"shell", "rm", kPhoneScreenshot});
    InterAdb({"shell", "screencap", "-p", kPhoneScreenshot});
    InterAdb({"pull", kPhoneScreenshot, picture});
  }
  CWriteLog::Get()->WriteAndroidLog("GetScreenShortcut end");
  return 0;
}

int CTavroAndroidDevice::GetMirrorScreenShort(std::string& first, std::string& second, int mode) {
  if (mode != CommandType_MirrorRequest) {
    Json::Value data(Json::objectValue);
    data["Width"] = kMirrorWidth;
    return InterHttpFileNew(CommandType_MirrorScreenShot, zu::toSimpleString(data), first);
  }
  std::string reply;
  const int code = SendSimpleCommand(CommandType_MirrorRequest, "", reply);
  second = reply;
  for (const char* refusal : kMirrorRefusals) {
    if (reply == refusal)
      return kMirrorRefused;
  }
  return code;
}

int CTavroAndroidDevice::DeviceInvoke(std::string& request, std::string& result) {
  result.clear();
  Json::Value root;
  if (!zu::ParseJson(request, root))
    return kAndroidBadArgument;
  if (!root.isObject() || root["Msg"] != kRestart)
    return kAndroidNotSupported;
  // adb reaches only a phone it lists: a Wi-Fi phone has no adb serial.
  if (!m_pUsbDevice || m_pUsbDevice->GetAdbSerial().empty())
    return kAndroidNotSupported;
  InterAdb({"reboot"});
  return 0;
}

int CTavroAndroidDevice::SetWallpaper(std::string& picture) {
  Json::Value data(Json::objectValue);
  data["Path"] = picture;
  std::string reply;
  return SendSimpleCommand(CommandType_SetWallpaper, zu::toSimpleString(data), reply);
}

int CTavroAndroidDevice::SetRingtone(std::string& ringtoneId, Tavro_RingtoneMode mode) {
  Json::Value data(Json::objectValue);
  data["ID"] = ringtoneId;
  data["Type"] = static_cast<int>(mode);
  std::string reply;
  return SendSimpleCommand(CommandType_SetRingtone, zu::toSimpleString(data), reply);
}

int CTavroAndroidDevice::GetRootDirectory(std::string& json) {
  std::string reply;
  const int code = SendJsonCommand(CommandType_GetRootDirectory, "", reply);
  if (!reply.empty())
    json = reply;
  return code;
}

int CTavroAndroidDevice::SetiTunesAutoStart(bool) { return 0; }
int CTavroAndroidDevice::ZipDirToOneFile(std::string&, std::string&) { return 0; }
int CTavroAndroidDevice::GetIos11NoteData(std::string&, const unsigned char*, int) { return kAndroidNotSupported; }
int CTavroAndroidDevice::GetBackSqlite(std::string&, std::string&, std::string&, std::string&, std::string&,
                                       std::string&, std::string&, std::string&, std::string&) {
  return 0;
}
boost::shared_ptr<ITavroBackup> CTavroAndroidDevice::GetBackupInstance() { return boost::shared_ptr<ITavroBackup>(); }
