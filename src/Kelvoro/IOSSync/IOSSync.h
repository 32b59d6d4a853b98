// The media sync session of one device: the models of the next sync, the AirTrafficHost connection, the message
// thread that follows the phone's messages and the state it shares with the sync.
#pragma once

#include <atomic>
#include <condition_variable>
#include <list>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include <boost/shared_ptr.hpp>

#include "AirTrafficHost/AirTrafficHost.h"
#include "CopyFileParam.h"
#include "Kelvoro/IOSSync/ATHostMessage.h"
#include "Variant.h"

class CIOSDevice;
class CIOSFileSystem;
class CITunesCDB;
class CMediaLibrary;
class IOSPhotoItem;
class IOSTrackInfo;
class ISqlitePhotoDB;

// Data classes of the sync messages.
enum ATHostSyncType {
  ATHostSyncType_Keybag = 0x01,
  ATHostSyncType_Photo = 0x02,
  ATHostSyncType_Media = 0x04,
  ATHostSyncType_Ringtone = 0x08,
  ATHostSyncType_VoiceMemo = 0x10,
  ATHostSyncType_Book = 0x20,
  ATHostSyncType_Data = 0x40,
  ATHostSyncType_Application = 0x80,
};

// Contained in its device and destroyed with it; the session owns none of the models it points to.
// Locks, in the order taken: the device's media-library and photo locks, SessionLock (one sync of the device at a
// time: preparing and the sync hold it), the connection lock, the device's sync lock (asset map, anchors, the
// Grappa file path).
class CIOSSync {
 public:
  explicit CIOSSync(CIOSDevice* device);
  // Ends the message thread first (EndMessageThread); the upload map's files are removed.
  ~CIOSSync();
  CIOSSync(const CIOSSync&) = delete;
  CIOSSync& operator=(const CIOSSync&) = delete;

  // The shared state and the models cleared, the files of the upload map removed and the map emptied; the
  // connection, the thread flags, the failed assets, the Grappa file and the library ID stay.
  void Reset();
  void SetiTunesCDB(CITunesCDB* database, CMediaLibrary* library);
  void SetPhotoManager(ISqlitePhotoDB* library);
  // Clears the message-thread-ended flag and releases the connection when there is one (a read of the message
  // thread then returns and the thread ends).
  void ATHostConnectionRelease();
  // DisConnectDevice, a new connect and the device's end: the connection released, the thread's wait for one
  // ended, the thread joined and the phone's Grappa file removed.
  void EndMessageThread();

  // The handshake: the message thread started (at most one), the connection made and the computer introduced
  // when the session has none (SyncAllowed awaited), then "RequestingSync" and its ReadyForSync awaited. A
  // connection whose message thread ended (before or during the wait) is released and the whole handshake runs
  // once more on a new one. True when the phone answered.
  bool ATHostConnection();
  // The computer's library identifier from the phone's iTunesPrefs, cached once read; "" when the copy fails.
  std::string GetLibraryID();
  // False without a connection, else whether the phone took the assertion.
  bool InterATHostConnectionSendPowerAssertion(bool on);

  // The message thread's body (started by ATHostConnection).
  void StartATServer();
  // The caller's list replaced by the failed assets of the last sync end, when there are any.
  void GetHostMessage(std::list<std::string>& failed);

  // The media and ringtone Sync plists of the pending changes and the media plist's signature, written to
  // private temporary files and entered into the upload map: 0, or kSyncPlistFailed (nothing entered, the files
  // removed) when a plist cannot be written or the signer is missing, untrusted, too slow, fails or leaves no
  // signature of kSignatureBytes. Needs the iTunes database; the media library model may be absent.
  int GenCigPlist();
  // The update_db_info operation.
  void GenDBInfo(CVariant& operation);
  // Each appends its operations to the array; without a media library model GenItemInfo and GenPlaylist add none.
  void GenItemInfo(CVariant& operations);
  void GenAlbumInfo(CVariant& operations);
  void GenPlaylist(CVariant& operations);
  void GenRingtoneInfo(CVariant& operations);
  // Each adds its keys to the dictionary.
  void GetItemInfo(IOSTrackInfo* track, CVariant& item);
  void GetAvformatInfo(IOSTrackInfo* track, CVariant& info);
  void InitItemStats(IOSTrackInfo* track, CVariant& stats);

  // One whole sync on the caller's thread: 0, 1 (cancelled), 4001 (no handshake), 4002 (no manifest), 10 (the
  // iTunes database not saved), a GenCigPlist code or the code of a failed upload. The sync end has run on return.
  int Sync(const boost::shared_ptr<IProgressCallback>& callback, int* cancel);
  // Tells the phone the metadata is in place and waits for its AssetManifest: s_nManifestWaitMs when asked to
  // wait (false without one), else s_nManifestShortWaitMs and true.
  bool CheckATManifest(bool wait);
  // The per-chunk callback of an asset upload: the tag "ASSET_CLASS" and the fraction go to ATSendFileProgress.
  static void ATSendCallbackFun(CallbackHelpParam* param);
  void ATSendFileProgress(const std::string& asset, const std::string& dataClass, double progress, double total);
  // Always true; nothing is sent without a connection.
  bool ATHostSendAssetCompleted(const std::string& asset, const std::string& dataClass, const std::string& path);
  // Reports the assets left in the map as failed (kept for GetHostMessage), posts syncDidFinish, has the media
  // library model read again, and the photo library too when the sync succeeded (a failed one keeps its pending
  // changes for the next photo sync), resets the session; the connection is released only when the message
  // thread has ended.
  void EndATHostSync(bool succeeded);

  // The asset file at the photo's Path: its local file's bytes and the 64-byte "imth" trailer (S the low 32
  // bits of the length). Written directly, or assembled locally and copied when the phone file cannot be
  // created. False (no partial file left on the phone) when the source cannot be read or a write falls short.
  bool CreateImageMthmb(const boost::shared_ptr<IOSPhotoItem>& item);

  std::mutex& SessionLock() { return m_mutexSession; }
  // The phone's Grappa file of the latest ReadyForSync ("" when none), read under the device's sync lock.
  std::string GrappaFile();

  // Longest wait for SyncAllowed and ReadyForSync, and its poll; tests shorten them.
  static int s_nATHostWaitMs;  // 30000
  static int s_nATHostPollMs;  // 30
  // Length of the host's Grappa value (setting kGrappaSetting, hexadecimal).
  static constexpr size_t kGrappaBytes = 84;
  static constexpr char kGrappaSetting[] = "SyncHostGrappa";
  // The signer of the media plist: the bundle's resource kSignerName, or the path of the setting kSignerSetting.
  static constexpr char kSignerName[] = "tollund";
  static constexpr char kSignerSetting[] = "SyncSignerPath";
  static constexpr size_t kSignatureBytes = 32;
  static constexpr int kManifestFailed = 4002;
  static constexpr int kSyncPlistFailed = 4003;
  // Longest run of the signer; tests shorten it.
  static int s_nSignerLimitMs;  // 30000
  // The manifest waits; then the tries for a media asset and the pause before each media file. Tests shorten them.
  static int s_nManifestWaitMs;       // 30000
  static int s_nManifestShortWaitMs;  // 2000
  static int s_nAssetTryMs;           // 1000
  static int s_nAssetPauseMs;         // 100
  static constexpr int kAssetTries = 3;
  static constexpr int kDatabaseNotSaved = 10;
  // The photo phase's tries for an added photo and the tries of its closing passes; tests shorten them, and
  // TestWaitMs scales them where they are read.
  static int s_nPhotoTryMs;   // 1000
  static int s_nPhotoPassMs;  // 2000
  static constexpr int kClosingPasses = 4;

  CIOSDevice* const m_pDevice;
  CITunesCDB* m_piTunesCDB = nullptr;
  ATHostMessage m_ATHostMessage;
  std::map<std::string, std::string> m_mapUpload;  // local file -> device path
  std::map<ATHostSyncType, std::string> m_mapSyncTypeName;
  std::atomic<bool> m_bThreadMayStart{true};
  std::atomic<bool> m_bSyncAllowed{false};
  std::atomic<bool> m_bThreadEnded{false};
  ISqlitePhotoDB* m_pPhotoDB = nullptr;
  CMediaLibrary* m_pMediaLibrary = nullptr;
  std::list<std::string> m_listFailedAsset;

 private:
  // The current connection, or null.
  ATHostConnectionRef InterConnection();
  // Keeps a new connection and wakes the thread's wait; false (the connection released) while the session ends.
  bool InterKeepConnection(ATHostConnectionRef connection);
  // Waits for a connection; null once the session ends.
  ATHostConnectionRef InterWaitConnection();
  // Starts the message thread unless one runs; one whose connection was released is joined first.
  void InterStartThread();
  // The session's connection ended while the session held it (its message thread read its end).
  bool InterConnectionLost();
  // Polls until the flag is set, s_nATHostWaitMs pass or the session's connection is lost.
  bool InterWaitFlag(const std::atomic<bool>& flag);
  // The first half of the handshake: connection, host information, SyncAllowed.
  bool InterIntroduce();
  void InterSendRequestingSync(ATHostConnectionRef connection);
  // One message read and handled; false when the thread ends.
  bool InterReadMessage(ATHostConnectionRef connection);
  bool InterHandleCommand(const std::string& command, CVariant& message);
  void InterAssetManifest(CVariant& message);
  // Adds the manifest's assets to the asset map (under the sync lock); false once the map holds more than its
  // bound.
  bool InterKeepAssets(std::map<std::string, CVariant>& manifest);
  void InterReadyForSync(CVariant& message);
  // Stores the phone's Grappa bytes in a new private file; the file it replaces is removed.
  void InterKeepGrappa(const unsigned char* bytes, int length);
  void InterRemoveGrappa();
  // The end of Sync: the reason logged (when there is one), the sync end, "Sync end"; returns the code.
  int InterEnd(const char* why, int result);
  // The abort path of Sync: the connection released when its thread ended, the sync end; returns the code.
  int InterAbort(int result);
  // The iTunes database saved and uploaded, each wanted track delivered, the removed tracks' files deleted.
  int InterMediaPhase(CIOSFileSystem& files, const boost::shared_ptr<IProgressCallback>& callback, int* cancel);
  // One added track: 0 also when the phone never lists it (passed over), else 1 or the copy code.
  int InterDeliverTrack(CIOSFileSystem& files, IOSTrackInfo& track, ProgressCallbackParam& progress,
                        long long totalBytes, const boost::shared_ptr<IProgressCallback>& callback, int* cancel);
  // The photo phase: each added photo the phone lists delivered (reported to the host), then the closing passes
  // until SyncFinished or the fourth; 0, or 1 when cancelled.
  int InterPhotoPhase(const boost::shared_ptr<IProgressCallback>& callback, int* cancel);
  // Takes every entry out of the asset map and answers it: with an add list every asset of the photo library
  // (then a file error for "Data"), without one the "Photo" assets of the library and a file error for others.
  void InterDrainPhotos(bool addList);
  // The asset file at "Photos/Thumbs/" + asset + ".mov" or ".mthmb" (the photo's Path), reported complete when
  // it was written.
  void InterDeliverPhoto(const boost::shared_ptr<IOSPhotoItem>& photo, const std::string& asset,
                         const std::string& dataClass);
  // Nothing is sent without a connection.
  void InterSendPing();
  void InterSendFileError(const std::string& asset, const std::string& dataClass);
  // Removes the local files of the upload map (they lie in the private temporary area) and empties it.
  void InterRemoveUploads();
  // "now" as the plists write it: the local wall clock since 2001 minus the phone's offset from UTC.
  CVariant InterSyncTime();
  // Appends the operation of the track's mark (nothing for no mark); an inserted ringtone carries "ringtone_info".
  void InterTrackOperation(IOSTrackInfo* track, bool ringtone, CVariant& operations);
  // The signer's path; false (logged) when it is missing or others may change it.
  bool InterFindSigner(std::string& signer);
  // Runs the signer on the media plist; false (logged) unless it left a signature of kSignatureBytes in time.
  bool InterSign(const std::string& signer, const std::string& plist, const std::string& signature);

  std::string m_strLibraryID;   // cached; used only on the sync's thread
  std::string m_strGrappaFile;  // under the device's sync lock
  std::mutex m_mutexSession;
  std::mutex m_mutexConnection;  // guards the five below
  std::condition_variable m_cvConnection;
  ATHostConnectionRef m_pConnection = nullptr;
  ATHostConnectionRef m_pThreadConnection = nullptr;  // the one the message thread reads
  bool m_bConnectionLost = false;                     // m_pConnection's message thread ended
  bool m_bEnding = false;
  std::mutex m_mutexThread;  // guards the thread object
  std::thread m_thread;
};
