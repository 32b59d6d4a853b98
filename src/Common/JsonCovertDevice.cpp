// CJsonConvert for apps, the device summary, backups and file-system roots.
#include "JsonCovert.h"
#include "JsonCovertHelp.h"

using namespace zu;

namespace {

// Converts app records, the device summary, backup summaries and file-system roots to JSON, and
// reads apps and the device summary back. WriteApp and ReadApp hold the app layout for both the
// list and the single-app calls, so a key changed in one must change in the other. WriteApp takes
// either kind of writer, which lets the same code fill text or a Json::Value tree. Byte counts go
// out as doubles, which are exact for whole numbers up to 2^53. Nothing is shared between calls.
const auto WriteApp = [](const Tavro_APPInfo& a, auto& o) {
  o.Member("APPPath", a.APPPath);
  o.Member("AppType", a.AppType);
  o.Member("Location", a.Location);
  o.Member("PackageName", a.ID);
  o.Member("ShareDocument", a.ShareDocument ? 1 : 0);
  o.Member("ShowName", a.ShowName);
  o.Member("Size", static_cast<double>(a.Size));
  o.Member("Ver", a.Ver);
  o.Member("Vercode", a.Vercode);
};

void ReadApp(const Json::Value& e, Tavro_APPInfo& a) {
  a.ShowName = JsonText(e, "ShowName");
  a.ID = JsonText(e, "PackageName");
  a.Ver = JsonText(e, "Ver");
  a.Vercode = JsonInt(e, "Vercode");
  a.APPPath = JsonText(e, "APPPath");
  // Low 16 bits, as signed values.
  a.Location = static_cast<int16_t>(static_cast<uint16_t>(JsonInt(e, "Location")));
  // As for Location, 65535 becomes -1 and 65537 becomes 1.
  a.AppType = static_cast<int16_t>(static_cast<uint16_t>(JsonInt(e, "AppType")));
  a.Size = JsonInt64(e, "Size");
  // WriteApp sends 1 or 0, but any number other than 0 counts as true here.
  a.ShareDocument = JsonInt(e, "ShareDocument") != 0;
}

}  // namespace

void CJsonConvert::JsonConvert(const Tavro_APPInfoList& apps, std::string& out) { JsonListText(apps, out, WriteApp); }

// An empty list leaves out as it was, so a fresh value stays null, while the text form gives "[]".
void CJsonConvert::JsonConvert(const Tavro_APPInfoList& apps, Json::Value& out) { JsonListInto(apps, out, WriteApp); }

// Apps are added behind those already in the list, with no check for a package that is there
// already.
bool CJsonConvert::JsonConvert(const std::string& text, Tavro_APPInfoList& apps) {
  return JsonReadList<Tavro_APPInfo>(text, apps, ReadApp);
}

// The app is dereferenced at once, so the pointer must not be empty.
void CJsonConvert::JsonConvert_2(const boost::shared_ptr<Tavro_APPInfo>& app, int msgType, std::string& out) {
  JsonRecordText(*app, out, [msgType](const Tavro_APPInfo& a, auto& o) {
    WriteApp(a, o);
    // Written after the shared members. ReadApp does not look for this key, so the message type is
    // lost when the text is read back through JsonConvert_2.
    o.Member("MsgType", msgType);
  });
}

// Expects one object as the root, not an array; a list text belongs to JsonConvert.
bool CJsonConvert::JsonConvert_2(const std::string& text, Tavro_APPInfoList& apps) {
  Json::Value root;
  if (!ParseJson(text, root))
    return false;
  // Made only after the parse, so bad text adds nothing to the list.
  boost::shared_ptr<Tavro_APPInfo> app(new Tavro_APPInfo);
  ReadApp(root, *app);
  apps.push_back(app);
  return true;
}

void CJsonConvert::JsonConvert(const Tavro_DeviceBasicInfo& info, std::string& out) {
  JsonRecordText(info, out, [](const Tavro_DeviceBasicInfo& d, auto& o) {
    o.Member("APKSize", static_cast<double>(d.APKSize));
    o.Member("AudioSize", static_cast<double>(d.AudioSize));
    o.Member("Brand", d.Brand);
    o.Member("DeviceName", d.DeviceName);
    o.Member("EBookSize", static_cast<double>(d.EBookSize));
    o.Member("IMEI", d.IMEI);
    o.Member("IMSI", d.IMSI);
    o.Member("MAC", d.MAC);
    o.Member("MemoryAvaSize", static_cast<double>(d.MemoryAvaSize));
    o.Member("MemorySize", static_cast<double>(d.MemorySize));
    o.Member("Model", d.Model);
    // An array needs its key written first, then its values between start and end. With no numbers
    // the key is still there with an empty array.
    o.Key("PhoneNumber");
    o.StartArray();
    for (const auto& number : d.PhoneNumber)
      o.Value(number);
    o.EndArray();
    o.Member("PicSize", static_cast<double>(d.PicSize));
    o.Member("Port", d.Port);
    o.Member("Power", d.Power);
    o.Member("PreventiTunesAutoStart", d.PreventiTunesAutoStart);
    o.Member("PrivateIP", d.PrivateIP);
    o.Member("Resolution", d.Resolution);
    o.Member("Root", d.Root);
    o.Member("SDAvaSize", static_cast<double>(d.SDAvaSize));
    o.Member("SDKVersionID", d.SDKVersionID);
    o.Member("SDKVersionName", d.SDKVersionName);
    o.Member("SDSize", static_cast<double>(d.SDSize));
    o.Member("SerialNum", d.SerialNum);
    o.Member("VideoSize", static_cast<double>(d.VideoSize));
  });
}

// Fills info in place, and only after the text has parsed. PreventiTunesAutoStart is written by
// the writer but not read here, so info keeps the value it had.
bool CJsonConvert::JsonConvert(const std::string& text, Tavro_DeviceBasicInfo& info) {
  Json::Value e;
  if (!ParseJson(text, e))
    return false;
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
  // Numbers are appended while the other fields are overwritten: reading a text with two numbers
  // into an info that holds one leaves three.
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

// The pointer is dereferenced without a test, so the caller must pass a real record.
void CJsonConvert::JsonConvert(const boost::shared_ptr<Tavro_BackupInfo>& backup, std::string& out) {
  JsonRecordText(*backup, out, [](const Tavro_BackupInfo& b, auto& o) {
    o.Member("BackupDate", b.BackupDate);
    o.Member("DeviceName", b.DeviceName);
    o.Member("Directory", b.Directory);
    o.Member("Encrypt", b.Encrypt);
    o.Member("OSVer", b.OSVer);
    o.Member("Platform", b.Platform);
    o.Member("Size", b.Size);
  });
}

// Gives one object per root in list order, and "[]" when there are none.
void CJsonConvert::JsonConvert(const Tavro_FileSystemInfoList& roots, std::string& out) {
  JsonListText(roots, out, [](const Tavro_FileSystemInfo& r, auto& o) {
    o.Member("RootDir", r.RootDir);
    o.Member("RootDirectoryType", r.RootDirectoryType);
    o.Member("ShowName", r.ShowName);
  });
}
