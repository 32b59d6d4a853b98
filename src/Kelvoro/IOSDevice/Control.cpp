// Device object: JSON commands (restart, shut-down, icon state), the iTunes auto-start switch,
// folder packing and the list of file-system roots.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "AppUtility.h"
#include "JsonCovert.h"
#include "JsonField.h"
#include "JsonText.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"

using namespace ios_result;

namespace {

constexpr int kBadPreferences = 9;

const char kPrefsPath[] = "/iTunes_Control/iTunes/iTunesPrefs";
const char kPrefsPlistPath[] = "/iTunes_Control/iTunes/iTunesPrefs.plist";
// Bytes of the preferences that carry the switch.
constexpr size_t kPreventByte = 9;
// The higher of the two offsets, so the size check against it covers both: 174 bytes are refused,
// 175 are enough.
constexpr size_t kAllowByte = 174;

// One request and one reply on a fresh connection to the service; the reply is not judged.
int InterExchange(CIOSDevice& device, const char* service, CVariant request, CVariant& reply) {
  CIOSServiceHandle connection;
  if (!connection.Start(device, service))
    return kServiceNotStarted;
  if (!CIOSDevice::AMDSendMessage(connection.Get(), request))
    return kSendFailed;
  return CIOSDevice::AMDRecvMessage(connection.Get(), reply) ? 0 : kReceiveFailed;
}

// Both roots carry the path "/"; only the name and the type tell the host which file system is
// meant.
boost::shared_ptr<Tavro_FileSystemInfo> InterRoot(const char* showName, const char* type) {
  boost::shared_ptr<Tavro_FileSystemInfo> root(new Tavro_FileSystemInfo);
  root->RootDir = "/";
  root->ShowName = showName;
  root->RootDirectoryType = type;
  return root;
}

}  // namespace

// Runs the command named in "Msg". Text that is not JSON gives kBadJson, while valid JSON that is
// no object, or names an unknown command, gives kNotSupported. The host gets only a code; the
// result text is not written.
int CIOSDevice::DeviceInvoke(std::string& request, std::string& /*result*/) {
  Json::Value root;
  if (!zu::ParseJson(request, root))
    return kBadJson;
  if (!root.isObject())
    return kNotSupported;
  const std::string msg = zu::JsonText(root, "Msg");
  if (msg == "RestartDevice")
    return RestartDevcie(0);
  if (msg == "ShutdownDevice")
    return RestartDevcie(1);
  if (msg == "DesktopICONState") {
    CVariant state;
    // The icon state itself is dropped here; the command only reports whether the phone delivered
    // one.
    return GetIconState(state);
  }
  return kNotSupported;
}

int CIOSDevice::RestartDevcie(int kind) {
  CVariant request;
  // Zero restarts; every other kind shuts the phone down.
  request.Add("Request", CVariant(kind == 0 ? "Restart" : "Shutdown"));
  CVariant reply;
  int result = InterExchange(*this, "com.apple.mobile.diagnostics_relay", request, reply);
  // Only a relay that says it succeeded is believed.
  const CVariant* status = zu::VariantEntry(reply, "Status", VariantType_String);
  // The reply is judged only when the exchange went through, so a service that did not start or a
  // failed send keeps its own code.
  if (result == 0 && (!status || status->Get() != "Success"))
    result = kReceiveFailed;
  return result;
}

int CIOSDevice::GetIconState(CVariant& state) {
  CVariant request;
  request.Add("formatVersion", CVariant("2"));
  request.Add("command", CVariant("getIconState"));
  return InterExchange(*this, "com.apple.springboardservices", request, state);
}

// The switch is stored twice, in the raw preferences and in a copy inside the property list. Both
// files are read, checked and edited in memory first, so a failure before the first write leaves
// the phone as it was.
int CIOSDevice::SetiTunesAutoStart(bool on) {
  CIOSFileSystem files(m_mediaAfc.Share());
  if (!files.FileExist(kPrefsPath))
    return CIOSFileSystem::kCopyNoSource;
  std::vector<unsigned char> prefs;
  int result = files.ReadFile(kPrefsPath, prefs);
  if (result != 0)
    return result;
  // Preferences too short to hold both bytes are not the format this switch knows.
  if (prefs.size() <= kAllowByte)
    return kBadPreferences;
  // The two bytes are opposites: on gives 0 at offset 9 and 1 at offset 174, off gives 1 and 0.
  prefs[kPreventByte] = on ? 0 : 1;
  prefs[kAllowByte] = on ? 1 : 0;

  std::vector<unsigned char> plistBytes;
  result = files.ReadFile(kPrefsPlistPath, plistBytes);
  if (result != 0)
    return result;
  CVariant plist;
  CCoreFoundation::ManagedPropertyListFromXMLData(plistBytes.data(), static_cast<int>(plistBytes.size()), &plist);
  // Points into the property list itself, so that the edit below is part of what is written back.
  CVariant* ipodPrefs = nullptr;
  if (plist.m_vType == VariantType_Dict) {
    auto& entries = *plist.GetP<std::map<std::string, CVariant>>();
    auto found = entries.find("iPodPrefs");
    if (found != entries.end() && found->second.m_vType == VariantType_Buffer)
      ipodPrefs = &found->second;
  }
  if (!ipodPrefs)
    return kBadPreferences;
  // The property-list copy takes the edited bytes over its own length, within both buffers.
  const int length = std::min(ipodPrefs->m_nBufLen, static_cast<int>(prefs.size()));
  // With a 200-byte entry and 180 bytes of preferences, the first 180 are replaced and the last 20
  // stay; with the sizes swapped, only 180 bytes are taken. The entry's length does not change, so
  // m_nBufLen stays right.
  boost::shared_array<unsigned char>& data = *ipodPrefs->GetP<boost::shared_array<unsigned char>>();
  // A shared_array shares its bytes with its copies, so the edit goes into a new array that then
  // replaces the old one, rather than into bytes another holder may see.
  boost::shared_array<unsigned char> edited(new unsigned char[ipodPrefs->m_nBufLen]);
  std::copy(data.get(), data.get() + ipodPrefs->m_nBufLen, edited.get());
  std::copy(prefs.begin(), prefs.begin() + length, edited.get());
  data = edited;

  CVariant xml;
  CCoreFoundation::CreatePlistBinaryData(plist, xml, true);
  // Anything but a buffer means there is nothing to write, and the call ends before either file is
  // touched.
  if (xml.m_vType != VariantType_Buffer)
    return kBadPreferences;
  const unsigned char* bytes = xml.GetP<boost::shared_array<unsigned char>>()->get();
  result = files.WriteFile(kPrefsPlistPath, std::vector<unsigned char>(bytes, bytes + xml.m_nBufLen));
  // The raw preferences are written only after the property list went out; if that write fails,
  // they keep their old bytes.
  return result != 0 ? result : files.WriteFile(kPrefsPath, prefs);
}

int CIOSDevice::ZipDirToOneFile(std::string& folder, std::string& file) {
  return CAppUtil::Zip(std::string(folder), std::string(file)) ? 0 : kGeneralFailure;
}

int CIOSDevice::GetRootDirectory(std::string& json) {
  Tavro_FileSystemInfoList roots;
  roots.push_back(InterRoot("user", "USER"));
  // The second root is listed only while the connection to the whole file system is open, so the
  // host is not offered a root it cannot browse.
  if (m_rootAfc.IsOpen())
    roots.push_back(InterRoot("jailbreak", "SYSTEM"));
  CJsonConvert::JsonConvert(roots, json);
  return 0;
}
