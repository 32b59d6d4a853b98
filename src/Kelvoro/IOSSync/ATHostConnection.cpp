// Media sync handshake: the connection, the computer's introduction, the sync request and the library identifier.
#include "Kelvoro/IOSSync/IOSSync.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "BinaryReader.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSSync/CFHolder.h"
#include "Kelvoro/IOSSync/SyncDump.h"
#include "Kelvoro/KelvoroModule.h"
#include "Kelvoro/MobileExportFun.h"
#include "TextUtility.h"
#include "WriteLog.h"
#include "filesystem/scoped_tmp.h"

namespace {

constexpr char kiTunesPrefs[] = "/iTunes_Control/iTunes/iTunesPrefs";
constexpr char kSyncHostName[] = "test";
// The handshake on the session's connection, then once more on a new one when that one was lost.
constexpr int kHandshakeRounds = 2;

void InterLog(const std::string& text) { CWriteLog::Get()->WriteIOSLog(text.c_str()); }

// The host's Grappa value: the setting's bytes, or zeros (said once) when it is missing or not 168 hex digits.
CVariant InterHostGrappa() {
  const std::string hex = _AtlModuleIOS.GetSetting(CIOSSync::kGrappaSetting);
  std::vector<unsigned char> bytes(CIOSSync::kGrappaBytes, 0);
  if (hex.size() != 2 * CIOSSync::kGrappaBytes ||
      zu::text::format_utility_t<char>::hex_string_to_bytes(hex, bytes.data(), static_cast<unsigned>(bytes.size())) !=
          CIOSSync::kGrappaBytes) {
    std::fill(bytes.begin(), bytes.end(), 0);
    static std::once_flag said;
    std::call_once(said, [] {
      InterLog(std::string("media sync: no valid ") + CIOSSync::kGrappaSetting + " setting, the host Grappa is zeros");
    });
  }
  CVariant value;
  value.SetBuffer(bytes.data(), static_cast<int>(bytes.size()));
  return value;
}

// {"LibraryID", "SyncHostName", "Version", "SyncedDataclasses"}.
CVariant InterHostInfo(const std::string& libraryID, const CVariant& classes) {
  CVariant info;
  info.Add("LibraryID", CVariant(libraryID));
  info.Add("SyncHostName", CVariant(kSyncHostName));
  info.Add("Version", CVariant(CMobileExportFun::get_instance()->m_striTunesVersion));
  info.Add("SyncedDataclasses", classes);
  return info;
}

}  // namespace

bool CIOSSync::ATHostConnection() {
  // A phone that hung up after the last sync leaves a dead connection: it is replaced once.
  for (int round = 0; round < kHandshakeRounds; ++round) {
    if (InterConnectionLost())
      ATHostConnectionRelease();
    InterStartThread();
    ATHostConnectionRef connection = InterConnection();
    if (!connection) {
      if (!InterIntroduce())
        return false;
      connection = InterConnection();
    }
    InterSendRequestingSync(connection);
    if (InterWaitFlag(m_ATHostMessage.m_bReadyForSync))
      return true;
    if (!InterConnectionLost())
      return false;
    InterLog("media sync: the phone closed the connection, introducing the computer again");
  }
  return false;
}

bool CIOSSync::InterIntroduce() {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  const std::string libraryID = GetLibraryID();
  InterLog("media sync LibraryID " + libraryID);
  CSyncCFHolder library(CCoreFoundation::StringToCFString(libraryID));
  CSyncCFHolder udid(CCoreFoundation::StringToCFString(m_pDevice->m_strUDID));
  if (!library || !udid)
    return false;
  ATHostConnectionRef connection = fun->ATHostConnectionCreateWithLibrary(static_cast<CFStringRef>(library.get()),
                                                                          static_cast<CFStringRef>(udid.get()), 0);
  if (!connection) {
    InterLog("CreateWithLibrary fail");
    return false;
  }
  if (!InterKeepConnection(connection))
    return false;
  InterATHostConnectionSendPowerAssertion(true);
  CVariant info = InterHostInfo(GetLibraryID(), CVariant(std::vector<CVariant>{CVariant("Data")}));
  CSyncCFHolder converted(CCoreFoundation::CFTypeFromManagedType(info));
  if (!converted)
    return false;
  fun->ATHostConnectionSendHostInfo(connection, static_cast<CFDictionaryRef>(converted.get()));
  InterATHostConnectionSendPowerAssertion(true);
  return InterWaitFlag(m_bSyncAllowed);
}

void CIOSSync::InterSendRequestingSync(ATHostConnectionRef connection) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  std::vector<ATHostSyncType> types;
  if (m_piTunesCDB)
    types.insert(types.end(), {ATHostSyncType_Media, ATHostSyncType_Ringtone});
  if (m_pPhotoDB)
    types.insert(types.end(), {ATHostSyncType_Photo, ATHostSyncType_Data});
  CVariant anchors(std::map<std::string, CVariant>{});
  CVariant classes(std::vector<CVariant>{});
  for (ATHostSyncType type : types) {
    anchors.Add(m_mapSyncTypeName[type], CVariant("0"));
    classes.Add(CVariant(m_mapSyncTypeName[type]));
  }
  CVariant hostInfo = InterHostInfo(GetLibraryID(), classes);
  hostInfo.Add("Grappa", InterHostGrappa());
  hostInfo.Add("Wakeable", CVariant("0"));
  CVariant params;
  params.Add("DataclassAnchors", anchors);
  params.Add("Dataclasses", classes);
  params.Add("HostInfo", hostInfo);
  CSyncCFHolder converted(CCoreFoundation::CFTypeFromManagedType(params));
  CSyncCFHolder name(fun->__CFStringMakeConstantString("RequestingSync"));
  CSyncCFHolder message(fun->ATCFMessageCreate(fun->ATHostConnectionGetCurrentSessionNumber(connection),
                                               static_cast<CFStringRef>(name.get()),
                                               static_cast<CFDictionaryRef>(converted.get())));
  if (!message)
    return;
  CVariant shown;
  CCoreFoundation::ManagedTypeFromCFType(message.get(), &shown);
  Dump(shown);
  fun->ATProcessLinkSendMessage(fun->ATHostConnectionGetProcessLink(connection), message.get());
}

bool CIOSSync::InterWaitFlag(const std::atomic<bool>& flag) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(s_nATHostWaitMs);
  while (!flag && !InterConnectionLost() && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(s_nATHostPollMs));
  return flag;
}

bool CIOSSync::InterATHostConnectionSendPowerAssertion(bool on) {
  ATHostConnectionRef connection = InterConnection();
  if (!connection)
    return false;
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  return fun->ATHostConnectionSendPowerAssertion(connection, on ? fun->kCFBooleanTrue : fun->kCFBooleanFalse) == 0;
}

std::string CIOSSync::GetLibraryID() {
  if (!m_strLibraryID.empty())
    return m_strLibraryID;
  zu::filesystem::scoped_tmp_file copy;
  CIOSFileSystem files(m_pDevice->MediaAfc());
  auto param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = kiTunesPrefs;
  param->m_strDstName = copy.path();
  if (copy.path().empty() || files.CopyFileToComputer(param) != 0) {
    InterLog("copy iTunesPrefs fail");
    return std::string();
  }
  CBinaryReader reader;
  reader.LoadFile(copy.path());
  reader.Seek(20, SEEK_SET);
  const unsigned int w0 = reader.ReadUInt32();
  const unsigned int w1 = reader.ReadUInt32();
  reader.Seek(96, SEEK_SET);
  const unsigned int w2 = reader.ReadUInt32();
  const unsigned int w3 = reader.ReadUInt32();
  reader.Close();
  char text[17];
  std::snprintf(text, sizeof text, "%08X%08X", w1 ^ w3, w0 ^ w2);
  m_strLibraryID = text;
  return m_strLibraryID;
}
