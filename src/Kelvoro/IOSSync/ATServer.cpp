// The media sync's message thread: the phone's messages read one after another and turned into shared sync state.
#include "Kelvoro/IOSSync/IOSSync.h"

#include <fstream>

#include <boost/thread/locks.hpp>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSSync/SyncDump.h"
#include "Kelvoro/MobileExportFun.h"
#include "WriteLog.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace {

void InterLog(const std::string& text) { CWriteLog::Get()->WriteIOSLog(text.c_str()); }

typedef std::map<std::string, CVariant> InterDict;

// The dictionary held under the key, or null.
CVariant* InterDictItem(CVariant& dict, const char* key) {
  auto* items = dict.GetP<InterDict>();
  if (!items)
    return nullptr;
  auto it = items->find(key);
  return it != items->end() && it->second.m_vType == VariantType_Dict ? &it->second : nullptr;
}

// The map key of an AssetID: its text, or an integer's decimal text; false for any other kind.
bool InterAssetKey(const CVariant& id, std::string& key) {
  if (id.m_vType == VariantType_String)
    key = id.Get();
  else if (id.IsInteger())
    key = std::to_string(id.ToInt());
  else
    return false;
  return true;
}

}  // namespace

void CIOSSync::StartATServer() {
  InterLog("StartATServer begin");
  ATHostConnectionRef connection = InterWaitConnection();
  if (connection) {
    m_bThreadEnded = false;
    while (InterReadMessage(connection)) {
    }
  }
  // One step under the connection lock: a connect that sees the thread without a connection sees it ended too, and
  // starts the next one instead of counting on this one.
  std::lock_guard<std::mutex> guard(m_mutexConnection);
  if (connection && connection == m_pConnection)
    m_bConnectionLost = true;  // the phone hung up, or its messages stopped making sense
  m_pThreadConnection = nullptr;
  m_bSyncAllowed = false;
  m_bThreadEnded = true;
  m_bThreadMayStart = true;
}

bool CIOSSync::InterReadMessage(ATHostConnectionRef connection) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  void* slot1 = nullptr;
  void* slot2 = nullptr;
  CFTypeRef read = fun->ATHostConnectionReadMessage(connection, &slot1, &slot2, nullptr);
  if (!read)
    return false;
  CVariant message;
  CCoreFoundation::ManagedTypeFromCFType(read, &message);
  fun->CFRelease(read);
  if (message.m_vType != VariantType_Dict)
    return false;
  Dump(message);
  auto* items = message.GetP<InterDict>();
  auto command = items->find("Command");
  if (command == items->end() || command->second.m_vType != VariantType_String)
    return true;
  const std::string name = command->second.Get();
  InterLog("media sync command " + SyncLogText(name));
  if (SyncDebugLogOn())
    InterLog("command:-------------" + SyncLogText(name));
  return InterHandleCommand(name, message);
}

bool CIOSSync::InterHandleCommand(const std::string& command, CVariant& message) {
  if (command == "AssetMetrics")
    m_ATHostMessage.m_bAssetMetrics = true;
  else if (command == "SyncAllowed")
    m_bSyncAllowed = true;
  else if (command == "AssetManifest")
    InterAssetManifest(message);
  else if (command == "SyncFinished")
    m_ATHostMessage.m_bSyncFinished = true;
  else if (command == "SyncFailed")
    m_ATHostMessage.m_bSyncFailed = true;
  else if (command == "ReadyForSync")
    InterReadyForSync(message);
  else if (command == "ConnectionInvalid")
    return false;
  return true;  // "Ping", "Progress", "FileError", "InstalledAssets" and others change nothing
}

void CIOSSync::InterAssetManifest(CVariant& message) {
  boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
  CVariant* params = InterDictItem(message, "Params");
  CVariant* manifest = params ? InterDictItem(*params, "AssetManifest") : nullptr;
  if (manifest && !m_ATHostMessage.m_bAssetsBeyondBound && !InterKeepAssets(*manifest->GetP<InterDict>())) {
    InterLog("media sync: the phone asks for more assets than a sync may hold");
    m_ATHostMessage.m_mapAsset.clear();
    m_ATHostMessage.m_bAssetsBeyondBound = true;
  }
  m_ATHostMessage.m_bManifestReceived = true;
}

bool CIOSSync::InterKeepAssets(std::map<std::string, CVariant>& manifest) {
  auto& map = m_ATHostMessage.m_mapAsset;
  std::string key;
  for (auto& entry : manifest) {
    auto* assets = entry.second.GetP<std::vector<CVariant>>();
    if (!assets)
      continue;
    for (CVariant& asset : *assets) {
      auto* fields = asset.GetP<InterDict>();
      auto id = fields ? fields->find("AssetID") : InterDict::iterator();
      if (!fields || id == fields->end() || !InterAssetKey(id->second, key))
        continue;
      map[key] = entry.first;
      if (map.size() > ATHostMessage::kMaxAssets)
        return false;
    }
  }
  return true;
}

void CIOSSync::InterReadyForSync(CVariant& message) {
  CVariant* params = InterDictItem(message, "Params");
  CVariant* anchors = params ? InterDictItem(*params, "DataclassAnchors") : nullptr;
  if (anchors) {
    {
      boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
      auto* items = anchors->GetP<InterDict>();
      const std::pair<const char*, std::string*> classes[] = {{"Book", &m_ATHostMessage.m_strBookAnchor},
                                                              {"Media", &m_ATHostMessage.m_strMediaAnchor},
                                                              {"Photo", &m_ATHostMessage.m_strPhotoAnchor},
                                                              {"Ringtone", &m_ATHostMessage.m_strRingtoneAnchor},
                                                              {"VoiceMemo", &m_ATHostMessage.m_strVoiceMemoAnchor}};
      for (const auto& item : classes) {
        auto it = items->find(item.first);
        if (it != items->end() && it->second.m_vType == VariantType_String)
          *item.second = it->second.Get();
      }
    }
    CVariant* info = InterDictItem(*params, "DeviceInfo");
    auto* fields = info ? info->GetP<InterDict>() : nullptr;
    auto grappa = fields ? fields->find("Grappa") : InterDict::iterator();
    if (fields && grappa != fields->end() && grappa->second.m_vType == VariantType_Buffer)
      InterKeepGrappa(grappa->second.GetP<boost::shared_array<unsigned char>>()->get(), grappa->second.m_nBufLen);
  }
  m_ATHostMessage.m_bReadyForSync = true;
}

void CIOSSync::InterKeepGrappa(const unsigned char* bytes, int length) {
  std::string path;
  try {
    path = zu::filesystem::path_utility::get_tmp_file();  // 0600 in the private area
  } catch (const std::exception&) {
    InterLog("media sync: no temporary file for the phone's Grappa");
  }
  if (!path.empty()) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    if (file)
      file.write(reinterpret_cast<const char*>(bytes), length);
  }
  std::string replaced;
  {
    boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
    replaced.swap(m_strGrappaFile);
    m_strGrappaFile = path;
  }
  if (!replaced.empty())
    zu::filesystem::remove_tmp_file(replaced);
}
