// The companion app's command channel: numbered commands posted to its "msg" service, with one reconnect
// after a transport failure and a repeat only where that cannot act twice.
#include <iterator>

#include "AppUtility.h"
#include "JsonText.h"
#include "Vestrel/VestrelModule.h"
#include "WriteLog.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "XNetCore/XNetCore.h"

namespace {

// Transfer codes after which the connection is made again: nothing reached the app (7), or the exchange
// broke while sending (55) or receiving (56).
constexpr int kNoConnection = 7;
constexpr int kSendFailed = 55;
constexpr int kReceiveFailed = 56;
constexpr int kPost = 1;
// A command's whole exchange, from the request to the last byte of the reply, ends after this.
constexpr int kCommandDeadlineSeconds = 30;

// Sorted: the commands that only read.
constexpr int kReadOnlyCommands[] = {
    CommandType_GetScreenShot,    CommandType_GetBatteryInfo,  CommandType_GetAppList,    CommandType_GetMusic,
    CommandType_GetVideo,         CommandType_GetEBook,        CommandType_GetPhoto,      CommandType_GetContact,
    CommandType_GetRootDirectory, CommandType_GetFileList,     CommandType_FileExist,     CommandType_GetEBookAlbum,
    CommandType_GetFileInfo,      CommandType_GetContactGroup, CommandType_GetBasicInfo,  CommandType_GetSMS,
    CommandType_GetCallHistory,   CommandType_GetBookmark,     CommandType_GetPhotoAlbum, CommandType_GetVideoAlbum,
    CommandType_GetMusicAlbum,    CommandType_GetVoiceMemo,    CommandType_BackupApp,
};

void InterLog(const std::string& text) { CWriteLog::Get()->WriteAndroidLog(text.c_str()); }

}  // namespace

bool IsReadOnlyCommand(int type) {
  return std::binary_search(std::begin(kReadOnlyCommands), std::end(kReadOnlyCommands), type);
}

std::string CTavroAndroidDevice::GetAppAddress() const {
  const std::string host = m_nConnectMode == Tavro_ConnectMode_Network ? m_pUsbDevice->WifiIP : "127.0.0.1";
  return "http://" + host + ":" + std::to_string(m_nCommandPort.load());
}

int CommandDeadlineSeconds() { return TestWaitSeconds(kCommandDeadlineSeconds); }

int CTavroAndroidDevice::InterHttpPost(int type, const std::string& data, std::string& reply, int timeout) {
  if (timeout <= 0)
    timeout = CommandDeadlineSeconds();
  if (!m_pUsbDevice)
    return kAndroidTransferBase + kNoConnection;
  std::string encoded;
  CAppUtil::URLEncode(data, encoded);
  const std::string body = "type=" + std::to_string(type) + "&data=" + encoded;
  const std::string original = reply;
  int code = NetCore_HttpRequest(GetAppAddress() + "/msg", body, reply, nullptr, kPost, timeout);
  const bool broken = code == kSendFailed || code == kReceiveFailed;
  if (!m_nDisconnected && (code == kNoConnection || broken) && InterReconnect() == 0 &&
      (!broken || IsReadOnlyCommand(type))) {
    reply = original;  // the repeat's reply alone
    code = NetCore_HttpRequest(GetAppAddress() + "/msg", body, reply, nullptr, kPost, timeout);
  }
  if (code == 0)
    return 0;
  reply = original;  // what a broken exchange brought is no answer
  return kAndroidTransferBase + code;
}

int CTavroAndroidDevice::SendSimpleCommand(int type, const std::string& data, std::string& reply) {
  return InterHttpPost(type, data, reply, CommandDeadlineSeconds());
}

int CTavroAndroidDevice::SendJsonCommand(int type, const std::string& data, std::string& reply) {
  std::string answer;
  const int code = SendSimpleCommand(type, data, answer);
  if (code != 0)
    return code;
  Json::Value root;
  if (!answer.empty() && !zu::ParseJson(answer, root)) {
    InterLog("command " + std::to_string(type) + ": the answer is no JSON");
    return kAndroidBadShape;
  }
  reply += answer;
  return 0;
}

int AndroidTransferResult(int code) {
  if (code == 0)
    return 0;
  return code == NetCore_FileError ? kAndroidLocalFileFailed : code + kAndroidTransferBase;
}
