// What the media sync's message thread learned from the phone for the current sync.
#pragma once

#include <atomic>
#include <cstddef>
#include <map>
#include <string>

// The flags are set by the message thread and polled by the sync's thread. The asset map and the anchors are
// read and written only under the device's sync lock (CIOSDevice::SyncLock); the thread stores the anchors before
// it sets the ReadyForSync flag.
struct ATHostMessage {
  // Most assets the phone's manifests of one sync may ask for; past it the sync fails.
  static constexpr size_t kMaxAssets = 100000;

  ATHostMessage();
  ~ATHostMessage();
  ATHostMessage(const ATHostMessage&) = delete;
  ATHostMessage& operator=(const ATHostMessage&) = delete;

  // Flags false, asset map and anchors empty.
  void Reset();

  std::atomic<bool> m_bAssetMetrics{false};
  std::atomic<bool> m_bReadyForSync{false};
  std::atomic<bool> m_bManifestReceived{false};
  std::atomic<bool> m_bSyncFinished{false};
  std::atomic<bool> m_bSyncFailed{false};
  std::atomic<bool> m_bAssetsBeyondBound{false};  // a manifest asked for more than kMaxAssets: map emptied
  std::map<std::string, std::string> m_mapAsset;  // asset ID -> data-class name
  std::string m_strMediaAnchor;
  std::string m_strRingtoneAnchor;
  std::string m_strVoiceMemoAnchor;
  std::string m_strPhotoAnchor;
  std::string m_strBookAnchor;
};
