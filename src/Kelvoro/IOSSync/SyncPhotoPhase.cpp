// Media sync: the photo phase, the added photos delivered as the phone asks for them and its further photo assets
// answered until it reports SyncFinished.
#include <algorithm>
#include <chrono>
#include <list>
#include <thread>

#include <boost/thread/locks.hpp>

#include "Kelvoro/DatabaseParse/PhotoDB/ISqlitePhotoDB.h"
#include "Kelvoro/DatabaseParse/PhotoDB/MovieExtension.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "TestWait.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"

int CIOSSync::s_nPhotoTryMs = 1000;
int CIOSSync::s_nPhotoPassMs = 2000;

namespace {

constexpr char kThumbsFolder[] = "Photos/Thumbs/";

bool InterCancelled(const int* cancel) { return cancel && *cancel == 1; }

long long InterSize(const std::string& path) {
  return std::max(0LL, zu::filesystem::file_utility::get_filesize(path.c_str()));
}

}  // namespace

int CIOSSync::InterPhotoPhase(const boost::shared_ptr<IProgressCallback>& callback, int* cancel) {
  std::list<boost::shared_ptr<IOSPhotoItem>> added;
  m_pPhotoDB->GetAddPhotoList(added);
  ProgressCallbackParam progress;
  long long totalBytes = 0;
  for (const auto& photo : added)
    if (photo->Operator == Tavro_OperationType_Add) {
      ++progress.m_iType;
      totalBytes += InterSize(photo->LocalPath);
    }
  for (const auto& photo : added) {
    ++progress.m_iIndex;
    std::string asset;
    PhotoUuidText(photo->UUID, asset);
    std::string dataClass;
    bool listed = false;
    for (int attempt = 0; attempt < kAssetTries && !listed; ++attempt) {
      if (InterCancelled(cancel))
        return 1;
      InterSendPing();
      std::this_thread::sleep_for(std::chrono::milliseconds(TestWaitMs(s_nPhotoTryMs)));
      boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
      auto found = m_ATHostMessage.m_mapAsset.find(asset);
      if ((listed = found != m_ATHostMessage.m_mapAsset.end())) {
        dataClass = found->second;
        m_ATHostMessage.m_mapAsset.erase(found);
      }
    }
    if (dataClass.empty())
      continue;
    InterDeliverPhoto(photo, asset, dataClass);
    const long long size = InterSize(photo->LocalPath);
    if (callback)
      callback->OnProgress(progress.m_iType, progress.m_iIndex, photo->Param.c_str(), static_cast<float>(totalBytes),
                           progress.m_fOffset + static_cast<float>(size));
    progress.m_fOffset += static_cast<float>(size);
  }
  for (int pass = 0; pass < kClosingPasses; ++pass) {
    for (int attempt = 0; attempt < kAssetTries; ++attempt) {
      if (InterCancelled(cancel))
        return 1;
      InterSendPing();
      std::this_thread::sleep_for(std::chrono::milliseconds(TestWaitMs(s_nPhotoPassMs)));
      InterDrainPhotos(!added.empty());
    }
    if (m_ATHostMessage.m_bSyncFinished)
      break;
  }
  return 0;
}

void CIOSSync::InterDrainPhotos(bool addList) {
  for (;;) {
    std::string asset, dataClass;
    {
      boost::lock_guard<boost::mutex> guard(m_pDevice->SyncLock());
      if (m_ATHostMessage.m_mapAsset.empty())
        return;
      auto first = m_ATHostMessage.m_mapAsset.begin();
      asset = first->first;
      dataClass = first->second;
      m_ATHostMessage.m_mapAsset.erase(first);
    }
    const bool photoClass = dataClass == "Photo";
    if (!addList && !photoClass) {
      InterSendFileError(asset, dataClass);
      continue;
    }
    boost::shared_ptr<IOSPhotoItem> photo;
    if (!m_pPhotoDB->GetPhotoByUUID(asset, photo) || !photo)
      continue;
    if (!photo->LocalCopyPath.empty())
      photo->LocalPath = photo->LocalCopyPath;
    InterDeliverPhoto(photo, asset, dataClass);
    if (addList && dataClass == "Data")
      InterSendFileError(asset, dataClass);
  }
}

void CIOSSync::InterDeliverPhoto(const boost::shared_ptr<IOSPhotoItem>& photo, const std::string& asset,
                                 const std::string& dataClass) {
  photo->Path = kThumbsFolder + asset +
                (IsMovieExtension(zu::filesystem::path_utility::get_file_ext(photo->Path.c_str())) ? ".mov" : ".mthmb");
  ATSendFileProgress(asset, dataClass, 0, 0);
  if (!CreateImageMthmb(photo))
    return;
  ATSendFileProgress(asset, dataClass, 100, 100);
  ATHostSendAssetCompleted(asset, dataClass, photo->Path);
  InterSendPing();
}
