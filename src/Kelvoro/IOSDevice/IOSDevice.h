// The session object of one iPhone, iPad or iPod: identity, connection, lockdown values, service
// channels and framed property-list messages. Service-connection functions are used by one thread
// at a time (the one that started the service); lockdown calls serialise on the lockdown lock.
#pragma once

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/mutex.hpp>
#include <boost/thread/recursive_mutex.hpp>

#include "Kelvoro/DeviceSyncType.h"
#include "Kelvoro/IOSDevice/AfcChannel.h"
#include "Kelvoro/IOSDevice/AppMessages.h"
#include "Kelvoro/IOSDevice/ModuleSlot.h"
#include "Kelvoro/IOSDevice/iTunesCDBInfo.h"
#include "MobileDevice/MobileDevice.h"
#include "Ostrana/ITavroDevice.h"
#include "mongoose/TavroHttpServer.h"
#include "Variant.h"

class CIOSApp;
class CIOSEbook;
class CIOSFileSystem;
class CIOSRingtone;
class CIOSSync;
class CMediaLibrary;
class ISqlitePhotoDB;
class CTavroIOSContact;

// Made by the monitor and held in boost::shared_ptr; the objects it hands out hold it only weakly.
//
// Device locks of the data operations, always taken in this order (none is taken twice by one thread, except
// the re-entrant media-library lock):
//   1. the family lock: e-books (m_mutexEBook), voice memos (m_mutexVoiceMemo), contacts (m_mutexContact) or apps
//      (m_mutexApp; an icon fetch takes it in InterGPNGIcon only);
//   2. the media-library lock (music, video, and the iTunes database work of the e-book and ringtone catalogues);
//   2a. the companion app's channel lock (photo import and deletion; it takes the apps lock inside it only to open
//      the app's container, which nothing that holds the apps lock does);
//   3. the photo-library lock;
//   4. the media sync's locks: CIOSSync::SessionLock, its connection lock, then the sync lock.
// The lockdown lock is held only inside the lockdown value reads and service starts.
class CIOSDevice : public ITavroDevice, public HttpServerListen, public boost::enable_shared_from_this<CIOSDevice> {
 public:
  explicit CIOSDevice(am_device* device);
  virtual ~CIOSDevice();
  CIOSDevice(const CIOSDevice&) = delete;
  CIOSDevice& operator=(const CIOSDevice&) = delete;

  // ITavroDevice, in slot order.
  void SetNetAccessEvent(boost::shared_ptr<INetAccessEvent> sink) override;
  void GetIdentify(std::string& id) override;
  void GetConnectMode(Tavro_ConnectMode& mode) override;
  void GetPlatform(Tavro_DevicePlatform& platform) override;
  int ConnectToDevice(TavroProgress progress, std::string& text) override;
  int GetDeviceInfo(bool moreDetail, Tavro_DeviceInfo& info) override;
  int GetDeviceInfo(int moreDetail, std::string& json) override;
  int DisConnectDevice() override;
  int GetScreenShortcut(std::string& picture, TavroProgress progress, std::string& text) override;
  int SetiTunesAutoStart(bool on) override;
  int SetDeviceName(std::string& name) override;
  int GetDeviceName(std::string& name) override;
  int ZipDirToOneFile(std::string& folder, std::string& file) override;
  int GetIos11NoteData(std::string& text, const unsigned char* bytes, int length) override;
  int SetWallpaper(std::string& picture) override;
  int GetMirrorScreenShort(std::string& first, std::string& second, int mode) override;
  // Fills the eight local copies by a selective backup into the folder (first argument); 0 unless the backup's
  // code is 6.
  int GetBackSqlite(std::string& folder, std::string& sms, std::string& addressBook, std::string& callHistory,
                    std::string& notes, std::string& calendar, std::string& bookmarks, std::string& history,
                    std::string& photos) override;
  boost::shared_ptr<ITavroBackup> GetBackupInstance() override;
  int Backup(std::string& folder, TavroProgress progress, int* cancel, void* user) override;
  int Restore(std::string& folder, std::string& password, TavroProgress progress, void* user) override;
  int DeviceInvoke(std::string& request, std::string& result) override;
  int GetBatteryState(std::string& json) override;
  int GetBackupInfo(std::string& folder, std::string& json) override;
  boost::shared_ptr<ITavroFileSystem> GetFileSystemInstance(const std::string& root) override;
  int GetSMS(TavroListCallback list, TavroProgress progress, std::string& user) override;
  int UpdateSMS(std::string& items, TavroProgress progress, std::string& text, std::string& result) override;
  int DeleteSMS(std::string& items) override;
  int GetCallhistroy(TavroListCallback list, std::string& user) override;
  int GetBookmark(TavroListCallback list, std::string& user) override;
  int UpdateBookmark(std::string& items, TavroProgress progress, std::string& text, std::string& result) override;
  int GetNotes(TavroListCallback list, TavroProgress progress, std::string& user) override;
  int UpdateNotes(std::string& items, TavroProgress progress, std::string& text, std::string& result) override;
  int DeleteNotes(std::string& items) override;
  int GetContactGroup(std::string& json) override;
  int GetContact(TavroListCallback list, std::string& user) override;
  int UpdateContactGroup(std::string& items, std::string& result) override;
  int UpdateContact(std::string& items, TavroProgress progress, std::string& text, std::string& result) override;
  int UpdateCallhistroy(std::string& items, TavroProgress progress, std::string& text, std::string& result) override;
  int DeleteCallhistroy(std::string& items) override;
  int GetApp(int withSizes, TavroListCallback list, std::string& user) override;
  int GetAPPIcon(std::string& appId, int width, std::string& picture) override;
  int UninstallApp(std::string& items, TavroProgress progress) override;
  int InstallApp(std::string& packages, TavroProgress progress, std::string& result) override;
  int BackupApp(std::string& items, int kind, TavroProgress progress, int* cancel) override;
  int GetEBook(std::string& albumId, TavroListCallback list, std::string& user) override;
  int GetEBookAlbum(std::string& json) override;
  int ImportEBook(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                  std::string& result) override;
  int DeleteEBook(std::string& items) override;
  int SendMsg(std::string& numbers, std::string& content, std::string& messageId) override;
  int Call(std::string& number) override;
  int SetRingtone(std::string& ringtoneId, Tavro_RingtoneMode mode) override;
  int MoveApp(std::string& package, int target) override;
  int GetRootDirectory(std::string& json) override;
  int GetMusicAlbum(std::string& json) override;
  int AddMusicAlbum(std::string& name, std::string& result) override;
  int DeleteMusicAlbum(std::string& albumId) override;
  int UpdateMusicAlbum(std::string& albumId, std::string& name) override;
  int GetMusicShortcut(std::string& trackId, int width, std::string& picture, std::string& trackPath) override;
  int ImportMusic(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                  std::string& result) override;
  int DeleteMusic(std::string& items) override;
  int GetMusic(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) override;
  int AddMusicToPlayList(std::string& items, std::string& albumId) override;
  int GetVoiceMemo(TavroListCallback list, std::string& user) override;
  int AddVoiceMemo(std::string& files, TavroProgress progress, std::string& result) override;
  int DeleteVoiceMemo(std::string& items) override;
  int GetVideo(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) override;
  int GetVideoAlbum(std::string& json) override;
  int AddVideoAlbum(std::string& name, std::string& result) override;
  int DeleteVideoAlbum(std::string& albumId) override;
  int UpdateVideoAlbum(std::string& albumId, std::string& name) override;
  int GetVideoShortcut(std::string& videoId, int width, std::string& picture, std::string& videoPath) override;
  int ImportVideo(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                  std::string& result) override;
  int DeleteVideo(std::string& items) override;
  int GetRingtone(TavroListCallback list, std::string& user) override;
  int ImportRingtone(std::string& files, TavroProgress progress, int* cancel, std::string& result) override;
  int DeleteRingtone(std::string& items) override;
  int GetPhotoAlbum(std::string& json) override;
  int AddPhotoAlbum(std::string& name, std::string& result) override;
  int DeletePhotoAlbum(std::string& albumId) override;
  int UpdatePhotoAlbum(std::string& albumId, std::string& name) override;
  int GetPhotoShortcut(std::string& photoId, int width, std::string& picture, std::string& photoPath) override;
  int ImportPhoto(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                  std::string& result) override;
  int GetPhoto(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) override;
  int DeletePhoto(std::string& items) override;
  int GetMediaPlayUrl(std::string& url, const std::string& mediaPath) override;

  // Slots after the device interface. The file relay's request for a source into the local file: 0 saved; 3000,
  // 3001, 3002, 3003 (status missing or not "Acknowledged"); 103 acknowledged but not saved (the data is not
  // received, see InterRecvAndSaveFile). The connection is closed in every case.
  virtual int GetFileReplay(const std::string& sources, const std::string& file);
  virtual bool InterRecvAndSaveFile(long long connection, const std::string& file);
  // The wanted files (device path or file name -> "") by a selective backup: each value becomes the local copy
  // of a file that arrived. 0 or 2010 (every file arrived) on success. The copies lie in a new folder of the
  // temporary area that the caller removes (CBackupFetch); a fetch that copied nothing leaves no folder.
  virtual int GetFilByBackup(std::map<std::string, std::string>& files, TavroProgress progress);
  void NotifyHttpMsg(HttpServerInfo* request) override;

  // Monitor only.
  void SetMode(Tavro_ConnectMode mode);

  // Connect and session toggles; each does nothing when its flag already says so.
  int Connect();
  int StartSession();
  void StopSession();
  void DisConnect();
  bool IsConnected() const { return m_bConnected; }
  bool InSession() const { return m_bSession; }

  // Lockdown values and services: each runs its own connect-and-session cycle under the lockdown lock.
  // An empty key or domain is passed as none (the whole domain / the top level).
  bool GetVariantKeyValue(const std::string& key, const std::string& domain, CVariant* value);
  bool SetVariantKeyValue(const std::string& key, const std::string& domain, CVariant value);
  bool SecureStartService(const std::string& name, long long* connection);
  static void SecureCloseService(long long connection);

  // Framed messages (4-byte big-endian length, then a property list) and raw blocks. A received
  // length above this bound (or with the top bit set) is refused.
  static constexpr int kMaxFrameLength = 64 * 1024 * 1024;
  static bool AMDSendMessage(long long connection, CVariant message);
  static bool AMDRecvMessage(long long connection, CVariant& message);
  static int AMDRecvBufferLength(long long connection);
  static bool AMDRecvBufferByLength(long long connection, int length, CVariant& buffer);
  // Exactly `length` bytes into the buffer; false as soon as a receive yields nothing.
  static bool AMDRecvBytes(long long connection, unsigned char* buffer, int length);
  static bool AMDSendBufferData(long long connection, const unsigned char* data, int length);
  static bool AMDSendMessageStatusResponse(long long connection, int status, const std::string& description,
                                           CVariant reply);
  static bool DLVersionExchange(long long connection, int major, int minor);
  static bool DisconnectService(long long connection, const std::string& reason);
  // Leaves both outputs unchanged when the media file service gives no information.
  void GetDiskSpace(long long* freeBytes, long long* totalBytes);

  // MobileSync messages of a read session. The sync request is true when the device agreed; the batch
  // receive is true for an array batch the device did not cancel, with `more` from its element 3.
  static bool SendSyncDataClass(long long connection, const std::string& dataClass, int dataClassVersion,
                                DeviceSyncType& type, int& number);
  static int GetAllRecordsFromDevice(long long connection, const std::string& dataClass);
  static int GetChangesFromDevice(long long connection, const std::string& dataClass);
  static bool ReceiveChangesEntitiesFromDevice(long long connection, CVariant& entities, bool& more);
  static bool AcknowledgeChangesFromDevice(long long connection, const std::string& dataClass);
  static void InterEndMobileSync(long long connection, const std::string& dataClass);

  // MobileSync sessions of the contacts module and the writers. The start tries the service up to
  // kSyncStartAttempts times, s_nSyncStartPauseMs apart, then acknowledges the DeviceLink versions, asks for
  // the data class and pings: 0; 3000 no service; 9 the phone never said ready (kMaxDeviceLinkWait); 3001/3002
  // the class request could not be sent or answered; 3003 the phone refused or cancelled the class (nothing
  // more is sent). A connection written is the caller's to close, whatever the result.
  static constexpr int kSyncStartAttempts = 3;
  static int s_nSyncStartPauseMs;  // 3000; tests set it to 0
  // How long GetBatteryState waits for the diagnostics relay's answer (30 s); tests shorten it.
  static int s_nBatteryReplyMs;
  int InterBeginMobileSync(const std::string& dataClass, long long* connection);
  // Sends ["DLMessageVersionExchange", "DLVersionsOk", 100] and passes over the phone's messages up to the
  // one holding "DLMessageDeviceReady"; false on a failed send or receive, a message that is no array, or
  // more than kMaxDeviceLinkWait messages before it.
  static constexpr int kMaxDeviceLinkWait = 16;
  static bool SendDLVersionsOK(long long connection);
  // The session's sync request (anchor "", version 106) and its reply: 0, 3001 or 3002.
  static int SendSyncDataClass(long long connection, const std::string& dataClass, CVariant& reply);
  // ["DLMessagePing", text]; the send is not checked: always 0.
  static int SendDLMessagePing(long long connection, const std::string& text);
  // The request for all records and its reply: 0, 3001 or 3002.
  static int GetAllRecordsFromDevice(long long connection, const std::string& dataClass, CVariant& reply);
  // ["SDMessageProcessChanges", class, records, 1, {"SyncDeviceLinkEntityNamesKey": names,
  // "SyncDeviceLinkAllRecordsOfPulledEntityTypeSentKey": 1}]; empty records are left out (four elements).
  static void CreateMessage(const std::vector<std::string>& entityNames, const std::string& dataClass,
                            const CVariant& records, CVariant& message);
  // True when the device's data_sync domain lists "iCloud" among the sources of the named class.
  bool CheckOpeniCloud(const std::string& name);

  static void NotificationCallback(CFStringRef name, void* device);

  // Device control: restart (kind 0) or shut down (kind 1) through the diagnostics relay; the
  // springboard's icon state. 0, or 3000/3001/3002 when the service, the send or the reply fails
  // (a relay status other than "Success" is a failed reply).
  int RestartDevcie(int kind);
  int GetIconState(CVariant& state);

  // Device information: the basic identity values (read on every connect) and the extended ones
  // (read once per connection, again only after a failed read).
  void GetDeviceBasicInfo();
  void GetExtBasicInfo();
  int OSVersion() const { return m_nOSVersion; }
  // The phone's offset from UTC in seconds, as the last identity read gave it.
  double TimeZoneOffset();

  // File-system channels by name: "USER" and "SYSTEM" share the device's own media and root AFC
  // channels; any other name is an app's bundle identifier, whose container is opened on a new
  // house_arrest channel that belongs to the caller. A disconnect, a new connect or the device's end
  // closes every channel it handed out; requests on a closed one fail. The channel is set only when one
  // is handed back.
  int OpenFileSystemChannel(const std::string& name, CIOSAfcChannelPtr& channel);
  // The same as a bare connection. "USER" and "SYSTEM" give the device's own, valid until the next
  // disconnect; a container's is kept by the device until CloseVendContainerFileSystem (or the device's end).
  int OpenVendContainerFileSystem(const std::string& name, afc_connection** connection);
  void CloseVendContainerFileSystem(afc_connection* connection);

  // The photo library (PhotoLibrary.cpp): made and loaded on first need on the media AFC connection (read again
  // with reread), released whenever that connection closes; null without the connection or below iOS 6. Every
  // call into it and every read of its records is made holding PhotoLibraryLock().
  ISqlitePhotoDB* GetPhotoLibrary(bool reread = false);
  // What a photo operation answers when there is no library: 3000 while disconnected, else 7.
  int NoPhotoLibraryCode() const;
  // One media sync that hands the library's pending changes to the phone (Reset, SetPhotoManager, Sync) under the
  // sync's session lock; called holding PhotoLibraryLock(). The sync's code.
  int SyncPhotoLibrary(ISqlitePhotoDB& library, const boost::shared_ptr<IProgressCallback>& progress, int* cancel);
  boost::mutex& PhotoLibraryLock() { return m_mutexPhoto; }
  // The companion app's channel (AppChannel.cpp), used by one exchange at a time: the caller holds
  // AppChannelLock() from the opening to the exchange's last reply. Opening: the app's container file system,
  // made on first use and again once a disconnect closed it; the socket to the app's port, connected (once more
  // after a refusal) while there is none; the opener and its reply. 0, 2012 (no container), 2013 (no connection),
  // 100000 (the opener not sent) or 2014 (the opener not accepted).
  int OpenAppChannel();
  boost::mutex& AppChannelLock() { return m_mutexAppChannel; }
  // The media channel ("com.apple.afc"), or null while disconnected; a holder keeps it usable until a
  // disconnect or a new connect closes it.
  CIOSAfcChannelPtr MediaAfc() const { return m_mediaAfc.Share(); }
  std::string GetProductVersion();
  std::string GetProductType();
  // The identity values read at connect (and the extended ones, once the host asked for the information).
  struct Identity {
    std::string deviceName, productVersion, productType, modelName, resolution, serialNumber;
    double timeZoneOffset = 0;
    struct Extended {  // the values GetExtBasicInfo reads once per connection
      std::string iccid, phoneNumber, appleId, region, partitionType, buildVersion, imei, wifiAddress, cpuArchitecture,
          bluetoothAddress;
    } ext;
  };
  Identity CachedIdentity() { return InterIdentity(); }

  // The media library (MediaLibrary.cpp): made and parsed on first need while the media AFC connection is open
  // (null otherwise), then kept for the device's life. Every use of it is made holding MediaLibraryLock(), as is
  // every piece of work on the phone's iTunes database; the lock is re-entrant.
  boost::shared_ptr<CMediaLibrary> GetMediaLibrary();
  // A freshly parsed model in place of the kept one, which goes with every change it still holds.
  boost::shared_ptr<CMediaLibrary> ReplaceMediaLibrary();
  boost::recursive_mutex& MediaLibraryLock() { return m_mutexMediaLibrary; }

  // The media sync session (IOSSync.h), made with the device; its connection and message thread end at a
  // disconnect, a new connect and the device's end. The sync lock guards the session's asset map, anchors and
  // Grappa file path, and is taken after every other lock.
  CIOSSync& MediaSync() { return *m_pSync; }
  // The ringtone catalogue of the music-album and ringtone operations, used through a copy of its pointer.
  CIOSModuleSlot<CIOSRingtone>& RingtoneSlot() { return m_ringtoneSlot; }
  boost::mutex& SyncLock() { return m_mutexSync; }
  // The notification-proxy connection of the session, or 0.
  long long NotifyService() const { return m_hNotifyService.load(); }

  std::string m_strUDID;
  unsigned int m_nDeviceId;
  // Made with the device object, never reset during its life; used under the media-library lock.
  iTunesCDBInfo m_iTunesCDBInfo;
  int m_nHttpPort;
  CTavroHttpServer m_httpServer;
  // The device's part of its media URLs (MediaStream.cpp): requests without it read nothing.
  const std::string m_strMediaToken = InterNewMediaToken();

 private:
  static std::string InterNewMediaToken();
  void InitVar();
  // The version acknowledgement of SendDLVersionsOK: 0, 3001, 3002, or 9 at the bound.
  static int InterSendVersionsOK(long long connection);
  // Connect, pairing, session, file and notification services of ConnectToDevice under the lockdown
  // lock; 0, or the connection code (logged) with the phone disconnected again.
  int InterOpenSession();
  // Closes the file, notification, container and screenshot connections this session opened.
  void InterCloseServices();
  // Starts an AFC service and opens a channel on it; null when either fails.
  CIOSAfcChannelPtr InterOpenAfc(const char* service);
  void InterStartNotifications();
  // Places the blank media database on a phone that has none or an empty one.
  void InterUploadBlankMediaDb();

  Tavro_ConnectMode m_eConnectMode;
  bool m_bConnected;
  bool m_bSession;
  am_device* m_pDevice;  // not retained
  CIOSAfcSlot m_rootAfc;
  CIOSAfcSlot m_mediaAfc;
  std::atomic<long long> m_hNotifyService;
  std::atomic<long long> m_hScreenshotService;
  // Serialises lockdown value reads and writes, service starts and the connect and session toggles.
  boost::mutex m_mutexLockdown;
  boost::shared_ptr<INetAccessEvent> m_pNetAccess;

  // Identity cache, guarded by m_mutexIdentity; m_mutexDeviceInfo serialises the information requests.
  Identity InterIdentity();
  // True when the phone gave at least one identity value (name, version, type or serial number).
  bool InterIdentityKnown();
  // Screenshot service start: the service itself, or a developer disk image mounted first; then the
  // DeviceLink handshake. A failed start leaves the connection 0.
  int InterStartScreenShortcut(long long* connection, TavroProgress progress, std::string& text);
  int InterMountAndStart(long long* connection, TavroProgress progress, std::string& text);
  int InterDeviceLinkReady(long long connection);
  int InterTakeScreenshot(long long connection, const std::string& picture);
  // Mounts the local image with its signature file; the uploaded copy is removed afterwards.
  int SendMobileImageMounter(const std::string& image, const std::string& signature);
  int InterMountImage(CIOSFileSystem& files, const std::string& image, const std::string& signature,
                      const std::string& upload);
  int InterMountExchange(long long mounter, CIOSFileSystem& files, const std::string& image,
                         const std::string& signature, const std::string& upload);
  boost::mutex m_mutexScreenshot;

  // The container command for an app: the whole container for apps installed for development.
  const char* InterVendCommand(const std::string& bundleId);
  // The container's channel, when the phone vends it.
  int InterOpenContainer(const std::string& bundleId, CIOSAfcChannelPtr& channel);
  // The app manager: replaced by every GetApp, made by the first other app operation or container opening
  // that finds none; used and read only under the apps lock m_mutexApp.
  boost::shared_ptr<CIOSApp> m_pIOSApp;
  boost::mutex m_mutexApp;
  CIOSApp& InterAppManager();  // m_pIOSApp, made when there is none
  // The PNG of the app's icon (the wallpaper for an empty id) from the springboard into the file, under the apps
  // lock: 0, 3000, 3001, 3002, 9 (no "pngData"), 10 (not written whole; nothing is left at the path).
  int InterGPNGIcon(const std::string& bundleId, const std::string& png);
  // The rename and deletion of a photo album (PhotoAlbumEdits.cpp): the library made, the edit with the id's number,
  // one photo sync; 104 for an empty id (nothing marked, no sync), the code without a library, or the sync's code.
  int InterEditPhotoAlbum(const std::string& albumId, const std::function<void(ISqlitePhotoDB&, int)>& edit);

  // The music and video import (MediaImport.cpp): one track per file of the request into a fresh iTunes database
  // and the media-library model, then one media sync; the result records of the type on success. 0, 2 (no JSON),
  // 6002 (no room), 100000 (a file gave no track: nothing synced or kept) or the sync's code.
  int InterImportMedia(MediaFileType type, std::string& files, std::string& albumId, TavroProgress progress,
                       int* cancel, std::string& result);

  // The e-book catalogue: replaced and read by every album listing, made and read by the first other e-book
  // operation that finds none. The e-book operations run one at a time under m_mutexEBook, each on its own copy.
  boost::shared_ptr<CIOSEbook> InterEbookModule();
  CIOSModuleSlot<CIOSEbook> m_ebookSlot;
  boost::mutex m_mutexEBook;
  // The voice-memo operations run one at a time: each uploads the whole store.
  boost::mutex m_mutexVoiceMemo;
  // Every container channel handed out (closed at a disconnect) and those held for bare connections.
  std::mutex m_mutexContainers;
  std::vector<std::weak_ptr<CIOSAfcChannel>> m_vecContainers;
  std::map<afc_connection*, CIOSAfcChannelPtr> m_mapContainers;

  struct InterPhotoRelease {
    void operator()(ISqlitePhotoDB* library) const;
  };
  void InterReleasePhotoLibrary();
  std::unique_ptr<ISqlitePhotoDB, InterPhotoRelease> m_pPhotoLibrary;  // under m_mutexPhoto
  boost::mutex m_mutexPhoto;

  // The photo import's roads (PhotoImport.cpp): the companion app's for the camera roll over USB, the photo sync's
  // for every other album.
  int InterImportByApp(CommonPathParamList& items, long long totalBytes, TavroProgress progress, int* cancel,
                       std::string& result);
  int InterImportBySync(const CommonPathParamList& items, int album, TavroProgress progress, int* cancel,
                        std::string& result);
  // The deletion requests of the camera-roll items to the app, one reply for the batch (PhotoDelete.cpp).
  int InterDeleteByApp(const CommonPathParamList& items);

  // The channel's members, under the channel lock.
  boost::mutex m_mutexAppChannel;
  boost::shared_ptr<CIOSFileSystem> m_pAppFileSystem;
  afc_connection* m_pAppAfc = nullptr;
  CIOSAppSocket m_appSocket;
  const unsigned short m_nAppPort = app_channel::kAppPort;
  // The number the next video name of the app road carries; 0 until the first app-road import.
  int m_nAppFileCounter = 0;

  boost::shared_ptr<CMediaLibrary> m_pMediaLibrary;  // under m_mutexMediaLibrary
  boost::recursive_mutex m_mutexMediaLibrary;

  // The media part of the summary: the space taken by apps (and by books, photos, music and videos).
  void GetMediaInfo(Tavro_DeviceBasicInfo& summary);
  Identity m_identity;
  int m_nOSVersion = 0;
  bool m_bExtInfoRead = false;  // for the current connection
  boost::mutex m_mutexIdentity;
  boost::mutex m_mutexDeviceInfo;

  // The contacts module: made and read by the first contact operation, replaced and read again by every
  // group listing (also after a failed read, with what it read). The contact operations run one at a time
  // under m_mutexContact, each on its own copy.
  int InterContactModule(boost::shared_ptr<CTavroIOSContact>& module);
  boost::shared_ptr<CTavroIOSContact> m_pContactManagerPtr;
  boost::mutex m_mutexContact;

  boost::mutex m_mutexSync;
  std::unique_ptr<CIOSSync> m_pSync;  // after its lock
  CIOSModuleSlot<CIOSRingtone> m_ringtoneSlot;
};
