// The Android device object handed to the host for every phone: identity, the connection over USB (adb,
// companion app installation and start, port forwards) or Wi-Fi (two frames), and the companion app's command
// channel. One connect, reconnect or disconnect runs at a time; commands may be sent from any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include <boost/enable_shared_from_this.hpp>
#include <boost/shared_ptr.hpp>
#include <boost/thread/thread.hpp>

#include "Ostrana/ITavroAndroidDevice.h"
#include "Records/TavroDeviceItems.h"
#include "Vestrel/Usb/USBDevice.h"

// The pauses of a USB connect.
struct AndroidConnectWaits {
  std::chrono::milliseconds attempt{1000};       // before each search of the adb list
  std::chrono::milliseconds retry{2000};         // after an empty list, and after a failed install
  std::chrono::milliseconds beforeForward{500};  // between the start of the app and the forwards
};

// Made only as a boost::shared_ptr (MakeAndroidDevice): the notification thread holds one while it runs.
namespace Json {
class Value;
}

class CTavroAndroidDevice : public ITavroAndroidDevice, public boost::enable_shared_from_this<CTavroAndroidDevice> {
 public:
  CTavroAndroidDevice();
  ~CTavroAndroidDevice();
  CTavroAndroidDevice(const CTavroAndroidDevice&) = delete;
  CTavroAndroidDevice& operator=(const CTavroAndroidDevice&) = delete;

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
  int GetBackSqlite(std::string& sms, std::string& addressBook, std::string& callHistory, std::string& notes,
                    std::string& photos, std::string& noteStore, std::string& calendar, std::string& bookmarks,
                    std::string& history) override;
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

  // ITavroAndroidDevice.
  int GetDeviceIdentify(std::string& id) override;
  int UnInit() override;
  int StartApp(std::string& component) override;
  int RegisterAutoNotifyEvent(boost::shared_ptr<ITavroDeviceEvent> sink) override;

  // Takes the phone's record and chooses USB or Wi-Fi from its WifiIP; called before the object is used.
  void SetUsbDevice(boost::shared_ptr<USBDevice> device);
  // One command to the app's "msg" service with one safe reconnect after a transport failure: 0 when the
  // exchange completed (whatever the HTTP status), else the transfer code plus 5000. The reply of a completed
  // exchange is appended to reply, which a failed one leaves as it was; timeout in whole seconds for the whole
  // exchange, 0 or less for the command deadline.
  int InterHttpPost(int type, const std::string& data, std::string& reply, int timeout);
  int SendSimpleCommand(int type, const std::string& data, std::string& reply);
  // SendSimpleCommand for an answer handed on as JSON: 9, reply as it was, when a non-empty answer is no JSON.
  int SendJsonCommand(int type, const std::string& data, std::string& reply);
  // The companion app's address for the current mode: "http://" host ":" port, without a trailing "/".
  std::string GetAppAddress() const;

  // Fetches a file the app makes (thumbnail, icon, mirror frame) into the local file: 0, or the download's
  // code plus 5000.
  int InterHttpFile(int type, const std::string& data, const std::string& file);
  // The same fetch under the name the mirror screenshot uses.
  int InterHttpFileNew(int type, const std::string& data, const std::string& file) {
    return InterHttpFile(type, data, file);
  }
  // Uploads the local files of the items (a JSON array of path items) as media of the kind into the phone
  // folder (empty: each item's "ID" is the whole phone path); result receives the JSON array of the records
  // of the stored files. 0, the first failed file's code (-1 and 3003 stop the request), 1 once the cancel
  // flag is seen set, 7 for a value that is no media kind.
  int InterImportFile(MediaFileType kind, const std::string& items, const std::string& folder,
                      boost::shared_ptr<IProgressCallback> progress, int* cancel, std::string& result,
                      const std::string& albumId);
  // Deletes the items (their "ID" and "Path") of the kind, in order: 0, or the first failing item's code.
  int DeleteMediaFile(MediaFileType kind, const std::string& items);
  // The two adb forwards: 0, or 6015 when adb refuses one for another reason than a taken port, or no free
  // port was found within the bound.
  int InterAndroidForward();

  boost::shared_ptr<USBDevice> GetUsbDevice() const { return m_pUsbDevice; }
  int GetCommandPort() const { return m_nCommandPort; }
  int GetSecondPort() const { return m_nSecondPort; }

  // The pauses every connect uses; set by tests before any connect.
  static AndroidConnectWaits& Waits();

  // The notification thread's body: polls the app's "notify" service until event 99, a transport failure or
  // an interruption between two polls.
  void AutoNotifySendMsg();

 private:
  // The connect of the current mode, with the connect lock held.
  int InterConnect(TavroProgress progress, const std::string& text);
  int InterConnectWifi();
  int InterConnectUsb(TavroProgress progress, const std::string& text);
  int InterFindPhone();
  int InterInstallApp();
  int InterForward(std::atomic<int>& localPort, int phonePort);
  // The channel's reconnect: none once disconnected.
  int InterReconnect();
  // The list pattern: the command's reply ("[]" when empty) handed to the callback when it worked.
  int InterGetList(int type, const std::string& data, TavroListCallback& list, std::string& user);
  // A deletion: the array of the items' "ID" texts; the reply is not read.
  int InterDelete(int type, const std::string& items);
  // Command 40 with the detail member: 0 with the reply read into info, kAndroidBadReply for an answer that is no
  // JSON object, or the channel's code. The log gets the reply without what identifies the phone or its owner.
  int InterQueryBasicInfo(const Json::Value& moreDetail, Tavro_DeviceBasicInfo& info);
  // Takes the reported serial into the record and picks the name: the alias, else the phone's, else brand + model.
  void InterChooseName(Tavro_DeviceBasicInfo& info);
  // The alias store's key of this phone: its serial, or its device id while the serial is empty.
  std::string InterAliasKey() const;
  // The output of adb with the words after "-s" and the phone's serial.
  std::string InterAdb(const std::vector<std::string>& words);

  boost::shared_ptr<USBDevice> m_pUsbDevice;
  std::atomic<int> m_nConnectMode{Tavro_ConnectMode_USB};
  std::atomic<int> m_nCommandPort{-1};
  std::atomic<int> m_nSecondPort{-1};
  // Interrupts the running notification thread (if any) and hands it out, marked as no longer running.
  boost::shared_ptr<boost::thread> InterStopNotifyThread();
  // Waits for a thread InterStopNotifyThread handed out, unless the caller is that thread.
  static void InterJoinNotifyThread(const boost::shared_ptr<boost::thread>& thread);

  std::mutex m_notifyMutex;  // the sink, the thread handle and its finished mark
  boost::shared_ptr<ITavroDeviceEvent> m_pNotifySink;
  boost::shared_ptr<boost::thread> m_pNotifyThread;
  bool m_bNotifyFinished = true;
  std::atomic<int> m_nPhoneGone{0};
  std::atomic<int> m_nDisconnected{0};
  boost::shared_ptr<INetAccessEvent> m_pNetAccessEvent;
  std::mutex m_connectMutex;  // one connect, reconnect or disconnect at a time
};

// The device object for a phone's record, as the monitor makes it: the record's serial number becomes its
// adb serial, then the object takes the record.
boost::shared_ptr<CTavroAndroidDevice> MakeAndroidDevice(const boost::shared_ptr<USBDevice>& record);
