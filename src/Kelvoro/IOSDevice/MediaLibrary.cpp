// Device object: its media-library model, made and parsed on first need or replaced by a fresh one.
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

boost::shared_ptr<CMediaLibrary> CIOSDevice::GetMediaLibrary() {
  if (!m_pMediaLibrary && m_mediaAfc.IsOpen()) {
    m_pMediaLibrary.reset(new CMediaLibrary(this));
    m_pMediaLibrary->Parse();
  }
  return m_pMediaLibrary;
}

boost::shared_ptr<CMediaLibrary> CIOSDevice::ReplaceMediaLibrary() {
  m_pMediaLibrary.reset();
  return GetMediaLibrary();
}
