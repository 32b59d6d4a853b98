// Device object: its photo library, made for the media AFC connection and released when that closes.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDBManager.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSSync/IOSSync.h"

// Gives a photo library back to the manager that created it; the methods below create it on first
// use, sync it and drop it under m_mutexPhoto.
void CIOSDevice::InterPhotoRelease::operator()(ISqlitePhotoDB* library) const {
  CSqlitePhotoDBManager::get_instance()->DestroyInstance(library);
}

ISqlitePhotoDB* CIOSDevice::GetPhotoLibrary(bool reread) {
  const bool made = !m_pPhotoLibrary && m_mediaAfc.IsOpen();
  if (made)
    m_pPhotoLibrary.reset(CSqlitePhotoDBManager::get_instance()->CreateInstance(this));
  // A library just made is parsed at once; a kept one is parsed again only on request. Callers
  // hold m_mutexPhoto and use the returned pointer under it, since the device keeps ownership.
  if (m_pPhotoLibrary && (made || reread))
    m_pPhotoLibrary->Parse();
  return m_pPhotoLibrary.get();
}

int CIOSDevice::NoPhotoLibraryCode() const {
  return m_mediaAfc.IsOpen() ? ios_result::kNotSupported : ios_result::kServiceNotStarted;
}

int CIOSDevice::SyncPhotoLibrary(ISqlitePhotoDB& library, const boost::shared_ptr<IProgressCallback>& progress,
                                 int* cancel) {
  CIOSSync& sync = MediaSync();
  // The session lock spans reset, setup and sync, so another holder cannot reset the shared sync
  // object in between.
  std::lock_guard<std::mutex> session(sync.SessionLock());
  sync.Reset();
  sync.SetPhotoManager(&library);
  return sync.Sync(progress, cancel);
}

void CIOSDevice::InterReleasePhotoLibrary() {
  boost::mutex::scoped_lock guard(m_mutexPhoto);
  m_pPhotoLibrary.reset();
}

std::string CIOSDevice::GetProductVersion() { return InterIdentity().productVersion; }

std::string CIOSDevice::GetProductType() { return InterIdentity().productType; }
