// Device object: its photo library, made for the media AFC connection and released when that closes.
#include "Kelvoro/IOSDevice/IOSDevice.h"

#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDBManager.h"

void CIOSDevice::InterPhotoRelease::operator()(ISqlitePhotoDB* library) const {
  CSqlitePhotoDBManager::get_instance()->DestroyInstance(library);
}

ISqlitePhotoDB* CIOSDevice::GetPhotoLibrary() {
  if (!m_pPhotoLibrary && m_mediaAfc.IsOpen()) {
    m_pPhotoLibrary.reset(CSqlitePhotoDBManager::get_instance()->CreateInstance(this));
    if (m_pPhotoLibrary)
      m_pPhotoLibrary->Parse();
  }
  return m_pPhotoLibrary.get();
}

void CIOSDevice::InterReleasePhotoLibrary() {
  boost::mutex::scoped_lock guard(m_mutexPhoto);
  m_pPhotoLibrary.reset();
}

std::string CIOSDevice::GetProductVersion() { return InterIdentity().productVersion; }

std::string CIOSDevice::GetProductType() { return InterIdentity().productType; }
