// CJsonConvert for apps, the device summary, backups and file-system roots.
#include "JsonCovert.h"
#include "JsonCovertHelp.h"

using namespace zu;

namespace {

void WriteApp(const Tavro_APPInfo& a, Json::Value& o) {
  o["APPPath"] = a.APPPath;
  o["AppType"] = a.AppType;
  o["Location"] = a.Location;
  o["PackageName"] = a.ID;
  o["ShareDocument"] = a.ShareDocument ? 1 : 0;
  o["ShowName"] = a.ShowName;
  o["Size"] = static_cast<double>(a.Size);
  o["Ver"] = a.Ver;
  o["Vercode"] = a.Vercode;
}

void ReadApp(const Json::Value& e, Tavro_APPInfo& a) {
  a.ShowName = JsonText(e, "ShowName");
  a.ID = JsonText(e, "PackageName");
  a.Ver = JsonText(e, "Ver");
  a.Vercode = JsonInt(e, "Vercode");
  a.APPPath = JsonText(e, "APPPath");
  // Low 16 bits, as signed values.
  a.Location = static_cast<int16_t>(static_cast<uint16_t>(JsonInt(e, "Location")));
  a.AppType = static_cast<int16_t>(static_cast<uint16_t>(JsonInt(e, "AppType")));
  a.Size = JsonInt64(e, "Size");
  a.ShareDocument = JsonInt(e, "ShareDocument") != 0;
}

}  // namespace

void CJsonConvert::JsonConvert(const Tavro_APPInfoList& apps, std::string& out) {
  JsonListText(apps, out, WriteApp);
}

void CJsonConvert::JsonConvert(const Tavro_APPInfoList& apps, Json::Value& out) {
  JsonListInto(apps, out, WriteApp);
}

bool CJsonConvert::JsonConvert(const std::string& text, Tavro_APPInfoList& apps) {
  return JsonReadList<Tavro_APPInfo>(text, apps, ReadApp);
}

void CJsonConvert::JsonConvert_2(const boost::shared_ptr<Tavro_APPInfo>& app, int msgType, std::string& out) {
  JsonRecordText(*app, out, [msgType](const Tavro_APPInfo& a, Json::Value& o) {
    WriteApp(a, o);
    o["MsgType"] = msgType;
  });
}

bool CJsonConvert::JsonConvert_2(const std::string& text, Tavro_APPInfoList& apps) {
  Json::Value root;
  if (!ParseJson(text, root)) return false;
  boost::shared_ptr<Tavro_APPInfo> app(new Tavro_APPInfo);
  ReadApp(root, *app);
  apps.push_back(app);
  return true;
}

void CJsonConvert::JsonConvert(const Tavro_DeviceBasicInfo& info, std::string& out) {
  JsonRecordText(info, out, [](const Tavro_DeviceBasicInfo& d, Json::Value& o) {
    o["APKSize"] = static_cast<double>(d.APKSize);
    o["AudioSize"] = static_cast<double>(d.AudioSize);
    o["Brand"] = d.Brand;
    o["DeviceName"] = d.DeviceName;
    o["EBookSize"] = static_cast<double>(d.EBookSize);
    o["IMEI"] = d.IMEI;
    o["IMSI"] = d.IMSI;
    o["MAC"] = d.MAC;
    o["MemoryAvaSize"] = static_cast<double>(d.MemoryAvaSize);
    o["MemorySize"] = static_cast<double>(d.MemorySize);
    o["Model"] = d.Model;
    Json::Value& numbers = o["PhoneNumber"] = Json::Value(Json::arrayValue);
    for (const auto& number : d.PhoneNumber) numbers.append(number);
    o["PicSize"] = static_cast<double>(d.PicSize);
    o["Port"] = d.Port;
    o["Power"] = d.Power;
    o["PreventiTunesAutoStart"] = d.PreventiTunesAutoStart;
    o["PrivateIP"] = d.PrivateIP;
    o["Resolution"] = d.Resolution;
    o["Root"] = d.Root;
    o["SDAvaSize"] = static_cast<double>(d.SDAvaSize);
    o["SDKVersionID"] = d.SDKVersionID;
    o["SDKVersionName"] = d.SDKVersionName;
    o["SDSize"] = static_cast<double>(d.SDSize);
    o["SerialNum"] = d.SerialNum;
    o["VideoSize"] = static_cast<double>(d.VideoSize);
  });
}

bool CJsonConvert::JsonConvert(const std::string& text, Tavro_DeviceBasicInfo& info) {
  Json::Value e;
  if (!ParseJson(text, e)) return false;
  info.APKSize = JsonInt64(e, "APKSize");
  info.AudioSize = JsonInt64(e, "AudioSize");
  info.Brand = JsonText(e, "Brand");
  info.DeviceName = JsonText(e, "DeviceName");
  info.EBookSize = JsonInt64(e, "EBookSize");
  info.IMEI = JsonText(e, "IMEI");
  info.IMSI = JsonText(e, "IMSI");
  info.MAC = JsonText(e, "MAC");
  info.MemoryAvaSize = JsonInt64(e, "MemoryAvaSize");
  info.MemorySize = JsonInt64(e, "MemorySize");
  info.Model = JsonText(e, "Model");
  ForEachJsonElement(JsonMember(e, "PhoneNumber"),
                     [&](const Json::Value& number) { info.PhoneNumber.push_back(JsonValueText(number)); });
  info.PicSize = JsonInt64(e, "PicSize");
  info.Port = JsonInt(e, "Port");
  info.Power = JsonInt(e, "Power");
  info.PrivateIP = JsonText(e, "PrivateIP");
  info.Resolution = JsonText(e, "Resolution");
  info.Root = JsonInt(e, "Root");
  info.SDAvaSize = JsonInt64(e, "SDAvaSize");
  info.SDKVersionID = JsonInt(e, "SDKVersionID");
  info.SDKVersionName = JsonText(e, "SDKVersionName");
  info.SDSize = JsonInt64(e, "SDSize");
  info.SerialNum = JsonText(e, "SerialNum");
  info.VideoSize = JsonInt64(e, "VideoSize");
  return true;
}

void CJsonConvert::JsonConvert(const boost::shared_ptr<Tavro_BackupInfo>& backup, std::string& out) {
  JsonRecordText(*backup, out, [](const Tavro_BackupInfo& b, Json::Value& o) {
    o["BackupDate"] = b.BackupDate;
    o["DeviceName"] = b.DeviceName;
    o["Directory"] = b.Directory;
    o["Encrypt"] = b.Encrypt;
    o["OSVer"] = b.OSVer;
    o["Platform"] = b.Platform;
    o["Size"] = b.Size;
  });
}

void CJsonConvert::JsonConvert(const Tavro_FileSystemInfoList& roots, std::string& out) {
  JsonListText(roots, out, [](const Tavro_FileSystemInfo& r, Json::Value& o) {
    o["RootDir"] = r.RootDir;
    o["RootDirectoryType"] = r.RootDirectoryType;
    o["ShowName"] = r.ShowName;
  });
}
