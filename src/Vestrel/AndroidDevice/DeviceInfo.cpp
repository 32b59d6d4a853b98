// The phone's information through the companion app: the record and JSON forms of the query, the device name
// with its alias in the alias store, and setting the alias.
#include <json/json.h>

#include "AppUtility.h"
#include "JsonCovert.h"
#include "JsonText.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/SqliteManager2.h"
#include "Vestrel/VestrelModule.h"
#include "WriteLog.h"

namespace {

// The name of a phone whose app does not answer.
const char kUnknownName[] = "android";
// Members of the information reply that identify the phone or its owner; the log never gets them.
const char* const kIdentifyingMembers[] = {"IMEI", "IMSI", "MAC", "SerialNum", "PhoneNumber"};

void InterLog(const std::string& text) { CWriteLog::Get()->WriteAndroidLog(text.c_str()); }

// The reply without the identifying members.
std::string InterLoggable(const Json::Value& reply) {
  Json::Value shown = reply;
  for (const char* member : kIdentifyingMembers)
    shown.removeMember(member);
  return zu::toSimpleString(shown);
}

// Replaces name by the key's alias; false, name kept, when the store has none.
bool InterReadAlias(const std::string& key, std::string& name) {
  const std::string unset("\0unset", 6);  // no text the store hands back
  std::string alias = unset;
  CSqliteManager2::get_instance()->ReadDeviceAlias(key, alias);
  if (alias == unset)
    return false;
  name = alias;
  return true;
}

}  // namespace

std::string CTavroAndroidDevice::InterAliasKey() const {
  const std::string serial = m_pUsbDevice ? m_pUsbDevice->GetSerialNumber() : "";
  return serial.empty() ? (m_pUsbDevice ? m_pUsbDevice->GetUniqueDeviceID() : "") : serial;
}

int CTavroAndroidDevice::InterQueryBasicInfo(const Json::Value& moreDetail, Tavro_DeviceBasicInfo& info) {
  Json::Value data(Json::objectValue);
  std::vector<std::string> addresses;
  CAppUtil::GetLocalIPList(addresses);
  Json::Value& ip = data["ip"] = Json::Value(Json::arrayValue);
  for (const std::string& address : addresses)
    ip.append(address);
  data["GetMoreDetail"] = moreDetail;
  data["HostName"] = _AtlModuleAndroid.m_strHostName;
  data["ConnectMode"] = m_nConnectMode == Tavro_ConnectMode_Network ? 1 : 0;
  std::string reply;
  const int code = SendSimpleCommand(CommandType_GetBasicInfo, zu::toSimpleString(data), reply);
  if (code != 0) {
    InterLog("GetDeviceInfo CommandType_GetBasicInfo fail");
    return code;
  }
  Json::Value root;
  if (!zu::ParseJson(reply, root) || !root.isObject()) {
    InterLog("GetDeviceInfo CommandType_GetBasicInfo answer is no JSON object");
    return kAndroidBadReply;
  }
  InterLog("GetDeviceInfo CommandType_GetBasicInfo success");
  InterLog(InterLoggable(root));
  CJsonConvert::JsonConvert(reply, info);
  return 0;
}

void CTavroAndroidDevice::InterChooseName(Tavro_DeviceBasicInfo& info) {
  m_pUsbDevice->SetSerialNumber(info.SerialNum);
  // The alias under the serial; else the one kept under the device id before the serial was known.
  if (!InterReadAlias(InterAliasKey(), info.DeviceName) || info.DeviceName.empty())
    InterReadAlias(m_pUsbDevice->GetUniqueDeviceID(), info.DeviceName);
  if (info.DeviceName.empty())
    info.DeviceName = info.Brand + info.Model;
}

int CTavroAndroidDevice::GetDeviceInfo(bool moreDetail, Tavro_DeviceInfo& info) {
  InterLog("GetDeviceInfo begin");
  Tavro_DeviceBasicInfo reply;
  const int code = InterQueryBasicInfo(Json::Value(moreDetail), reply);
  if (code == 0)
    info.SerialNum = reply.SerialNum;
  InterLog("GetDeviceInfo end");
  return code;
}

int CTavroAndroidDevice::GetDeviceInfo(int moreDetail, std::string& json) {
  InterLog("GetDeviceInfo begin");
  Tavro_DeviceBasicInfo info;
  const int code = InterQueryBasicInfo(Json::Value(moreDetail), info);
  if (code != 0) {
    InterLog("GetDeviceInfo end");
    return code;
  }
  InterChooseName(info);
  InterLog("GetDeviceInfo InstanceID " + m_pUsbDevice->InstanceID);
  CSqliteManager2* store = CSqliteManager2::get_instance();
  const std::string key = InterAliasKey();
  if (key != m_pUsbDevice->GetUniqueDeviceID())
    store->DeleteDeviceAliasToDatabase(m_pUsbDevice->GetUniqueDeviceID());
  store->InsertDeviceAliasToDatabase(key, info.DeviceName);
  if (m_nConnectMode != Tavro_ConnectMode_Network) {
    info.PrivateIP = "127.0.0.1";
    info.Port = m_nCommandPort;
  }
  CJsonConvert::JsonConvert(info, json);
  InterLog("GetDeviceInfo end");
  return 0;
}

int CTavroAndroidDevice::GetDeviceName(std::string& name) {
  Tavro_DeviceBasicInfo info;
  const int code = InterQueryBasicInfo(Json::Value(0), info);
  if (code != 0) {
    name = kUnknownName;
    return code;
  }
  InterChooseName(info);
  name = info.DeviceName;
  return 0;
}

int CTavroAndroidDevice::SetDeviceName(std::string& name) {
  if (m_pUsbDevice)
    CSqliteManager2::get_instance()->InsertDeviceAliasToDatabase(InterAliasKey(), name);
  return 0;
}
