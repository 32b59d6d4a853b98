// The Android monitor's requests: the host's JSON requests (QR code, pairing by code, backup folders) and the
// companion app's pairing call on the local HTTP server, with the report of a phone paired over Wi-Fi.
#include <algorithm>
#include <cctype>
#include <climits>
#include <string>
#include <vector>

#include "AppUtility.h"
#include "FailedAnswerLog.h"
#include "GUIDHelp.h"
#include "JsonCovert.h"
#include "JsonField.h"
#include "JsonText.h"
#include "QREncode/QRGenerator.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"
#include "Vestrel/TavroVestrel.h"
#include "Vestrel/Usb/USBDevice.h"
#include "Vestrel/VestrelModule.h"
#include "WriteLog.h"

namespace {

constexpr int kBadRequest = 2;
constexpr int kNotDone = 7;
constexpr int kBackupNotRead = 3004;

// The backup reads: each runs on a reader of its own with the request's "Path"; the message and call reads
// need one (a missing or empty "Path" is a bad request).
struct BackupRead {
  const char* msg;
  bool (CAndroidBackupParse::*read)(const std::string&, std::string&);
  bool needsPath;
};

const BackupRead kBackupReads[] = {
    {"ParseBackupViewInfo", &CAndroidBackupParse::LoadBackupView, false},
    {"ParseContactBackupInfo", &CAndroidBackupParse::GetContactInfo, false},
    {"ParseSMSBackupInfo", &CAndroidBackupParse::GetSMSInfo, true},
    {"ParseCallHisBackupInfo", &CAndroidBackupParse::GetCallHistoryInfo, true},
    {"GetAllBackupsInfo", &CAndroidBackupParse::GetAllBackupsFromDir, false},
};

// The summary of one backup folder, with its path and platform.
bool BackupSummary(const std::string& folder, std::string& result) {
  CAndroidBackupParse reader;
  if (!reader.LoadBackup(folder))
    return false;
  reader.m_pBackupInfo->Directory = folder;
  reader.m_pBackupInfo->Platform = Tavro_DevicePlatform_Android;
  CJsonConvert::JsonConvert(reader.m_pBackupInfo, result);
  return true;
}

// The address a pairing code spells: four or eight hexadecimal digits; empty for any other code and for the
// addresses no phone has.
std::string PairingCodeAddress(const std::string& code) {
  if ((code.size() != 4 && code.size() != 8) ||
      !std::all_of(code.begin(), code.end(), [](unsigned char c) { return std::isxdigit(c) != 0; }))
    return std::string();
  const std::string address = CAppUtil::ParseIP(code);
  return address == "0.0.0.0" || address == "255.255.255.255" ? std::string() : address;
}

int ClampedInt(const Json::Value& request, const char* key) {
  return static_cast<int>(std::clamp<int64_t>(zu::JsonInt64(request, key), INT_MIN, INT_MAX));
}

}  // namespace

int CTavroVestrel::MonitorInvoke(std::string& request, std::string& result) {
  const int code = InterMonitorInvoke(request, result);
  return code == 0 ? 0 : LogFailedAnswer(MonitorRequestName(request), code);
}

int CTavroVestrel::InterMonitorInvoke(std::string& request, std::string& result) {
  Json::Value root;
  if (!zu::ParseJson(request, root) || !root.isObject())
    return kBadRequest;
  const std::string msg = zu::JsonText(root, "Msg");
  if (msg == "QRCodeConnect")
    return InterQRCodeConnect(zu::JsonText(root, "Code"));
  if (msg == "GenerateQRCode")
    return InterGenerateQRCode(zu::JsonText(root, "SavePath"), ClampedInt(root, "Width"));
  std::string text;
  bool read = false;
  if (msg == "ParseBackupInfo") {
    read = BackupSummary(zu::JsonText(root, "Path"), text);
  } else {
    const BackupRead* command = nullptr;
    for (const BackupRead& candidate : kBackupReads)
      if (msg == candidate.msg)
        command = &candidate;
    if (command == nullptr)
      return kNotDone;
    const std::string path = zu::JsonText(root, "Path");
    if (command->needsPath && path.empty())
      return kBadRequest;
    read = (CAndroidBackupParse().*command->read)(path, text);
  }
  if (!read)
    return kBackupNotRead;
  result = std::move(text);
  return 0;
}

int CTavroVestrel::InterQRCodeConnect(const std::string& code) {
  const std::string address = PairingCodeAddress(code);
  if (address.empty())
    return kBadRequest;
  InterStartWifiReport(address);
  return 0;
}

int CTavroVestrel::InterGenerateQRCode(const std::string& path, int width) {
  // A new QR code ends the earlier one's pairing; without a server no code names a port that answers.
  m_pairing.Close();
  if (!m_bHttpListening)
    return kNotDone;
  std::vector<std::string> addresses;
  CAppUtil::GetLocalIPList(addresses);
  const std::string text = WifiPairingText(addresses, _AtlModuleAndroid.m_nLocalHttpPort);
  CWriteLog::Get()->WriteAndroidLog(text.c_str());
  if (!CQRGenerator::GenerateQRCode(text, path, width))
    return kNotDone;
  m_pairing.Open();
  return 0;
}

void CTavroVestrel::NotifyHttpMsg(HttpServerInfo* info) {
  CWriteLog::Get()->WriteAndroidLog("NotifyHttpMsg begin");
  if (info == nullptr || info->m_nType != 1)
    return;
  const std::string type = info->GetParam("type");
  CWriteLog::Get()->WriteAndroidLog("NotifyHttpMsg recv command");
  if (!CWifiPairing::IsPairingType(type))
    return;
  const std::string address = info->GetParam("ip");
  CWriteLog::Get()->WriteAndroidLog(address.c_str());
  // Only one call from the address it names, while a QR code is pending, is taken.
  if (m_pairing.Take(address, info->GetRemoteIP()))
    InterStartWifiReport(address);
}

void CTavroVestrel::InterStartWifiReport(const std::string& address) {
  InterStartThread("pairing", [this, address] { NotiWifiDevice(Tavro_DeviceChange_Attached, address); });
}

void CTavroVestrel::NotiWifiDevice(Tavro_DeviceChange change, std::string address) {
  boost::shared_ptr<USBDevice> record(new USBDevice());
  record->WifiIP = std::move(address);
  record->InstanceID = CGUIDHelp::CreateGUID_N();
  std::vector<boost::shared_ptr<USBDevice>> devices{record};
  boost::mutex::scoped_lock lock(m_mutex);
  InterNotifyDevice(change, devices);
}
