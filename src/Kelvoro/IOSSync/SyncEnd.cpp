// Media sync: the manifest check, the transfer reports to the phone and the sync end.
#include <chrono>
#include <cstring>
#include <thread>

#include <boost/thread/locks.hpp>

#include "CopyFileParam.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSSync/CFHolder.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "TextUtility.h"
#include "WriteLog.h"

int CIOSSync::s_nManifestWaitMs = 30000;
int CIOSSync::s_nManifestShortWaitMs = 2000;

namespace {

constexpr char kSyncDidFinish[] = "com.apple.itunes-mobdev.syncDidFinish";
constexpr int kAssetFileError = 3;

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

CSyncCFHolder InterString(const std::string& text) { return CSyncCFHolder(CCoreFoundation::StringToCFString(text)); }

}  // namespace

bool CIOSSync::CheckATManifest(bool wait) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  CVariant types(std::map<std::string, CVariant>{});
  CVariant anchors(std::map<std::string, CVariant>{});
  if (m_piTunesCDB) {
    types.Add("Media", CVariant(1));
    types.Add("Ringtone", CVariant(1));
    boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
    anchors.Add("Media", CVariant(m_ATHostMessage.m_strMediaAnchor));
    anchors.Add("Ringtone", CVariant(m_ATHostMessage.m_strRingtoneAnchor));
  }
  if (m_pPhotoDB) {
    types.Add("Photo", CVariant(1));
    types.Add("Data", CVariant(2));
  }
  CSyncCFHolder typesCF(CCoreFoundation::CFTypeFromManagedType(types));
  CSyncCFHolder anchorsCF(CCoreFoundation::CFTypeFromManagedType(anchors));
  InterSendPing();
  InterATHostConnectionSendPowerAssertion(false);
  if (ATHostConnectionRef connection = InterConnection())
    fun->ATHostConnectionSendMetadataSyncFinished(connection, static_cast<CFDictionaryRef>(typesCF.get()),
                                                  static_cast<CFDictionaryRef>(anchorsCF.get()));
  const int limit = wait ? s_nManifestWaitMs : s_nManifestShortWaitMs;
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit);
  while (!m_ATHostMessage.m_bManifestReceived && std::chrono::steady_clock::now() < giveUp)
    std::this_thread::sleep_for(std::chrono::milliseconds(s_nATHostPollMs));
  if (!wait)
    m_ATHostMessage.m_bManifestReceived = true;
  return m_ATHostMessage.m_bManifestReceived;
}

void CIOSSync::ATSendCallbackFun(CallbackHelpParam* param) {
  if (!param || !param->m_pOwner || !param->m_pCallbackText)
    return;
  std::vector<std::string> pieces;
  zu::text::string_utility_t<char>::split_string(*param->m_pCallbackText, "_", pieces, false);
  if (pieces.size() < 2)
    return;
  static_cast<CIOSSync*>(param->m_pOwner)->ATSendFileProgress(pieces[0], pieces[1], param->m_fProgress, 1.0);
}

void CIOSSync::ATSendFileProgress(const std::string& asset, const std::string& dataClass, double progress,
                                  double total) {
  CSyncCFHolder assetCF = InterString(asset);
  CSyncCFHolder classCF = InterString(dataClass);
  ATHostConnectionRef connection = InterConnection();
  if (!connection)
    return;
  uint64_t progressBits, totalBits;
  std::memcpy(&progressBits, &progress, sizeof progressBits);
  std::memcpy(&totalBits, &total, sizeof totalBits);
  CMobileExportFun::get_instance()->ATHostConnectionSendFileProgress(
      connection, static_cast<CFStringRef>(assetCF.get()), static_cast<CFStringRef>(classCF.get()),
      static_cast<uint32_t>(progressBits), static_cast<uint32_t>(progressBits >> 32), static_cast<uint32_t>(totalBits),
      static_cast<uint32_t>(totalBits >> 32));
}

bool CIOSSync::ATHostSendAssetCompleted(const std::string& asset, const std::string& dataClass,
                                        const std::string& path) {
  CSyncCFHolder assetCF = InterString(asset);
  CSyncCFHolder classCF = InterString(dataClass);
  CSyncCFHolder pathCF = InterString(path);
  ATHostConnectionRef connection = InterConnection();
  if (connection)
    CMobileExportFun::get_instance()->ATHostConnectionSendAssetCompleted(
        connection, static_cast<CFStringRef>(assetCF.get()), static_cast<CFStringRef>(classCF.get()),
        static_cast<CFStringRef>(pathCF.get()));
  return true;
}

void CIOSSync::InterSendPing() {
  if (ATHostConnectionRef connection = InterConnection())
    CMobileExportFun::get_instance()->ATHostConnectionSendPing(connection);
}

void CIOSSync::InterSendFileError(const std::string& asset, const std::string& dataClass) {
  ATHostConnectionRef connection = InterConnection();
  if (!connection)
    return;
  CSyncCFHolder assetCF = InterString(asset);
  CSyncCFHolder classCF = InterString(dataClass);
  CMobileExportFun::get_instance()->ATHostConnectionSendFileError(
      connection, static_cast<CFStringRef>(assetCF.get()), static_cast<CFStringRef>(classCF.get()), kAssetFileError);
}

void CIOSSync::EndATHostSync(bool succeeded) {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  InterLog("EndATHostSync begin");
  m_listFailedAsset.clear();
  std::map<std::string, std::string> left;
  {
    boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
    left = m_ATHostMessage.m_mapAsset;
  }
  for (const auto& asset : left) {
    InterSendFileError(asset.first, asset.second);
    m_listFailedAsset.push_back(asset.first);
  }
  InterATHostConnectionSendPowerAssertion(false);
  CSyncCFHolder name = InterString(kSyncDidFinish);
  if (const long long notify = m_pDevice->NotifyService())
    fun->AMDSecurePostNotification(notify, static_cast<CFStringRef>(name.get()), nullptr);
  if (m_pPhotoDB && succeeded)
    m_pPhotoDB->Reset();
  if (m_pMediaLibrary)
    m_pMediaLibrary->Reset();
  Reset();
  if (m_bThreadEnded)
    ATHostConnectionRelease();
  InterLog("EndATHostSync end");
}
