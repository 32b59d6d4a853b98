// Media sync: the whole sync of the session's models, from the handshake to the sync end.
#include <algorithm>
#include <chrono>
#include <list>
#include <thread>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "AppUtility.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "TextUtility.h"
#include "WriteLog.h"
#include "filesystem/file_utility.h"
#include "filesystem/scoped_tmp.h"

int CIOSSync::s_nAssetTryMs = 1000;
int CIOSSync::s_nAssetPauseMs = 100;

namespace {

constexpr char kMediaFolder[] = "/Airlock/Media";
constexpr char kArtworkFolder[] = "/Airlock/Media/Artwork";
constexpr char kRingtoneFolder[] = "/Airlock/Ringtone";
constexpr char kPhotoPlist[] = "/Photos/Sync/PhotoLibrary.plist";
constexpr char kDatabasePath[] = "/iTunes_Control/iTunes/iTunesCDB";

void InterLog(const char* text) { CWriteLog::Get()->WriteIOSLog(text); }

bool InterCancelled(const int* cancel) { return cancel && *cancel == 1; }

std::string InterSyncPath(const char* folder, long long syncID) {
  char path[256];
  std::snprintf(path, sizeof path, "%s/%lld", folder, syncID);
  return path;
}

// A copy request of the two paths only.
int InterCopy(CIOSFileSystem& files, const std::string& local, const std::string& device) {
  auto param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = local;
  param->m_strDstName = device;
  return files.CopyFileToDevice(param);
}

}  // namespace

int CIOSSync::Sync(const boost::shared_ptr<IProgressCallback>& callback, int* cancel) {
  InterLog("Sync begin");
  if (!ATHostConnection())
    return InterEnd("ATHostConnection fail", 4001);
  CIOSFileSystem files(m_pDevice->MediaAfc());
  if (callback)
    files.SetCallback(callback);
  bool assetsToAdd = false;
  int result = 0;
  if (m_piTunesCDB) {
    result = GenCigPlist();
    if (result != 0)
      return InterEnd("GenCigPlist fail", result);
    files.CreateDirTree(kArtworkFolder);
    files.CreateDirTree(kRingtoneFolder);
    for (const auto& upload : m_mapUpload)
      if ((result = InterCopy(files, upload.first, upload.second)) != 0)
        return InterAbort(result);
    std::list<IOSTrackInfo*> tracks;
    m_piTunesCDB->GetTrackFromTracklist(tracks);
    for (IOSTrackInfo* track : tracks)
      assetsToAdd = assetsToAdd || track->Operator == Tavro_OperationType_Add;
  }
  if (m_pPhotoDB) {
    zu::filesystem::scoped_tmp_file plist;
    m_pPhotoDB->SavePlist(plist.path());
    if ((result = InterCopy(files, plist.path(), kPhotoPlist)) != 0)
      return InterAbort(result);
    std::list<boost::shared_ptr<IOSPhotoItem>> added;
    m_pPhotoDB->GetAddPhotoList(added);
    assetsToAdd = !added.empty();
  }
  if (!CheckATManifest(assetsToAdd) || m_ATHostMessage.m_bAssetsBeyondBound)
    return InterEnd("CheckATManifest fail", kManifestFailed);
  if (m_piTunesCDB && (result = InterMediaPhase(files, callback, cancel)) != 0)
    return InterAbort(result);
  if (m_pPhotoDB && (result = InterPhotoPhase(callback, cancel)) != 0)
    return InterAbort(result);
  if (m_ATHostMessage.m_bAssetsBeyondBound)
    return InterEnd("AssetManifest beyond its bound", kManifestFailed);
  return InterEnd(nullptr, 0);
}

int CIOSSync::InterEnd(const char* why, int result) {
  if (why)
    InterLog(why);
  EndATHostSync(result == 0);
  InterLog("Sync end");
  return result;
}

int CIOSSync::InterAbort(int result) {
  if (m_bThreadEnded)
    ATHostConnectionRelease();
  EndATHostSync(false);
  return result;
}

int CIOSSync::InterMediaPhase(CIOSFileSystem& files, const boost::shared_ptr<IProgressCallback>& callback,
                              int* cancel) {
  {
    zu::filesystem::scoped_tmp_file database;
    if (database.path().empty() || !m_piTunesCDB->Save(database.path())) {
      InterLog("iTunesCDB Save fail");
      return kDatabaseNotSaved;
    }
    if (const int result = InterCopy(files, database.path(), kDatabasePath))
      return result;
  }
  std::list<IOSTrackInfo*> tracks;
  m_piTunesCDB->GetTrackFromTracklist(tracks);
  ProgressCallbackParam progress;
  long long totalBytes = 0;
  for (IOSTrackInfo* track : tracks)
    if (track->Operator == Tavro_OperationType_Add) {
      ++progress.m_iType;
      totalBytes += std::max(0LL, zu::filesystem::file_utility::get_filesize(track->SourceFile.c_str()));
    }
  for (IOSTrackInfo* track : tracks) {
    if (track->Operator == Tavro_OperationType_Add) {
      if (const int result = InterDeliverTrack(files, *track, progress, totalBytes, callback, cancel))
        return result;
    } else if (track->Operator == Tavro_OperationType_Delete) {
      files.DeleteFile(CAppUtil::Replace(track->Location, ":", "/", 1000));
    }
  }
  return 0;
}

int CIOSSync::InterDeliverTrack(CIOSFileSystem& files, IOSTrackInfo& track, ProgressCallbackParam& progress,
                                long long totalBytes, const boost::shared_ptr<IProgressCallback>& callback,
                                int* cancel) {
  const std::string asset = zu::text::format_utility_t<char>::to_string(track.SyncID);
  std::string dataClass;
  bool listed = false;
  for (int attempt = 0; attempt < kAssetTries && !listed; ++attempt) {
    if (InterCancelled(cancel))
      return 1;
    {
      boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
      auto found = m_ATHostMessage.m_mapAsset.find(asset);
      if ((listed = found != m_ATHostMessage.m_mapAsset.end()))
        dataClass = found->second;
    }
    if (!listed)
      std::this_thread::sleep_for(std::chrono::milliseconds(s_nAssetTryMs));
  }
  if (!listed)
    return 0;
  std::this_thread::sleep_for(std::chrono::milliseconds(s_nAssetPauseMs));
  std::string tag = asset + "_" + dataClass;
  ++progress.m_iIndex;
  progress.m_pText = &track.Param;
  progress.m_fScale = static_cast<float>(totalBytes);
  auto param = boost::make_shared<CopyFileParam>();
  param->m_strSrcPath = track.SourceFile;
  param->m_strDstName = InterSyncPath(kMediaFolder, track.SyncID);
  param->m_pCancel = cancel;
  param->m_pProgressParam = &progress;
  param->m_pCallback = callback;
  param->m_pfnCopyCallback = &CIOSSync::ATSendCallbackFun;
  param->m_callbackParam.m_pOwner = this;
  param->m_callbackParam.m_pCallbackText = &tag;
  int result = files.CopyFileToDevice(param);
  if (result != 0)
    return result;
  progress.m_fOffset += static_cast<float>(zu::filesystem::file_utility::get_filesize(track.SourceFile.c_str()));
  if (track.ArtworkID != 0 &&
      (result = InterCopy(files, track.ArtworkFile, InterSyncPath(kArtworkFolder, track.SyncID))) != 0)
    return result;
  ATHostSendAssetCompleted(asset, dataClass, CAppUtil::Replace(track.Location, ":", "/", 1000));
  boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
  m_ATHostMessage.m_mapAsset.erase(asset);
  return 0;
}
