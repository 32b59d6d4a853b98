// Shared sync state: construction and reset.
#include "Kelvoro/IOSSync/ATHostMessage.h"

ATHostMessage::ATHostMessage() { Reset(); }

ATHostMessage::~ATHostMessage() = default;

void ATHostMessage::Reset() {
  m_bAssetMetrics = false;
  m_bReadyForSync = false;
  m_bManifestReceived = false;
  m_bSyncFinished = false;
  m_bSyncFailed = false;
  m_bAssetsBeyondBound = false;
  m_mapAsset.clear();
  for (std::string* anchor :
       {&m_strMediaAnchor, &m_strRingtoneAnchor, &m_strVoiceMemoAnchor, &m_strPhotoAnchor, &m_strBookAnchor})
    anchor->clear();
}
