// The device interface the host receives for every phone. The host calls the operations by position,
// so their order is fixed; both device classes follow it. Unsupported operations return 7.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroBackup.h"
#include "Ostrana/ITavroCallback.h"
#include "Ostrana/ITavroFileSystem.h"
#include "Ostrana/ITavroMonitorAddin.h"
#include "Records/TavroBaseItem.h"
#include "Records/TavroDeviceItems.h"

// Sets the contract between the host and the device classes: how a phone is connected, how
// callbacks are passed and which operation sits in which slot. The host obtains a device through
// the monitor's change notification and calls it by slot. Results come back through reference
// parameters or, for list queries, as one JSON text handed to a callback together with the
// caller's user text. The trailing numbers are the slots, 0 to 84, and ITavroAndroidDevice
// continues them at 85, so inserting, removing or moving an operation shifts every later one.
enum Tavro_ConnectMode : int {
  // Chosen by InterAttach when the device reports the USB interface; the usbmux id is then looked
  // up among USB connections.
  Tavro_ConnectMode_USB = 0,
  // Chosen for every interface other than USB. InterAttach lists such a phone only if its Config
  // entry is "1".
  Tavro_ConnectMode_Network = 1,
};

// Sent unchanged to the Android companion app as the ringtone kind.
enum Tavro_RingtoneMode : int {};

// Passed by value, so a running operation holds its own reference and the callback lives at least
// until the call returns.
typedef boost::shared_ptr<IGetInfoListCallback> TavroListCallback;
// Shared in the same way as the list callback; OnProgress arrives on the operation's thread, so an
// implementation that touches other threads' data has to synchronise.
typedef boost::shared_ptr<IProgressCallback> TavroProgress;

// Every slot is pure, so a class can be created only once it implements them all; that includes
// CLoggedDevice, the wrapper InterAttach hands to the host. No virtual destructor is declared, so
// a device has to be released through the shared_ptr made from its concrete type and not by
// deleting an ITavroDevice pointer.
class ITavroDevice {
 public:
  // InterAttach calls this before the device enters the tables, so the sink is in place before the
  // host sees the phone.
  virtual void SetNetAccessEvent(boost::shared_ptr<INetAccessEvent> sink) = 0;                         // 0
  // Slots 0 to 3 return nothing and therefore cannot report 7; each device class has to give them
  // a real meaning.
  virtual void GetIdentify(std::string& id) = 0;                                                       // 1
  virtual void GetConnectMode(Tavro_ConnectMode& mode) = 0;                                            // 2
  // Decides whether slots 85 to 88 may be used: they are the operations of ITavroAndroidDevice
  // only when the platform is Android.
  virtual void GetPlatform(Tavro_DevicePlatform& platform) = 0;                                        // 3
  virtual int ConnectToDevice(TavroProgress progress, std::string& text) = 0;                          // 4
  // The two overloads take separate slots, and the second argument selects between them, since
  // bool and int convert to each other. GetDeviceInfo(1, json) reaches slot 6 and GetDeviceInfo(1,
  // info) slot 5.
  virtual int GetDeviceInfo(bool moreDetail, Tavro_DeviceInfo& info) = 0;                              // 5
  virtual int GetDeviceInfo(int moreDetail, std::string& json) = 0;                                    // 6
  virtual int DisConnectDevice() = 0;                                                                  // 7
  virtual int GetScreenShortcut(std::string& picture, TavroProgress progress, std::string& text) = 0;  // 8
  virtual int SetiTunesAutoStart(bool on) = 0;                                                         // 9
  virtual int SetDeviceName(std::string& name) = 0;                                                    // 10
  virtual int GetDeviceName(std::string& name) = 0;                                                    // 11
  virtual int ZipDirToOneFile(std::string& folder, std::string& file) = 0;                             // 12
  // The data comes as a pointer with its length in bytes, because it may contain zero bytes and
  // has no terminator to rely on.
  virtual int GetIos11NoteData(std::string& text, const unsigned char* bytes, int length) = 0;         // 13
  virtual int SetWallpaper(std::string& picture) = 0;                                                  // 14
  virtual int GetMirrorScreenShort(std::string& first, std::string& second, int mode) = 0;             // 15
  // All nine parameters have the same type, so two swapped arguments still compile; keep to the
  // order declared here.
  virtual int GetBackSqlite(std::string& sms, std::string& addressBook, std::string& callHistory, std::string& notes,
                            std::string& photos, std::string& noteStore, std::string& calendar, std::string& bookmarks,
                            std::string& history) = 0;                                                            // 16
  // Returns an object and not a code, as slot 23 does, so 7 cannot be reported and the host can
  // only test the pointer. The object's own Backup also accepts a map of wanted files, which slot
  // 18 does not.
  virtual boost::shared_ptr<ITavroBackup> GetBackupInstance() = 0;                                                // 17
  // `cancel` is a plain pointer that stays the caller's; the int must remain valid until the
  // operation ends. The same holds for the other operations that take one.
  virtual int Backup(std::string& folder, TavroProgress progress, int* cancel, void* user) = 0;                   // 18
  virtual int Restore(std::string& folder, std::string& password, TavroProgress progress, void* user) = 0;        // 19
  virtual int DeviceInvoke(std::string& request, std::string& result) = 0;                                        // 20
  virtual int GetBatteryState(std::string& json) = 0;                                                             // 21
  virtual int GetBackupInfo(std::string& folder, std::string& json) = 0;                                          // 22
  // `root` is const and so accepts a literal or a temporary, while the non-const string parameters
  // elsewhere need a named string.
  virtual boost::shared_ptr<ITavroFileSystem> GetFileSystemInstance(const std::string& root) = 0;                 // 23
  // `user` comes back as the callback's userText, so one callback object can serve several queries
  // and tell their answers apart.
  virtual int GetSMS(TavroListCallback list, TavroProgress progress, std::string& user) = 0;                      // 24
  virtual int UpdateSMS(std::string& items, TavroProgress progress, std::string& text, std::string& result) = 0;  // 25
  virtual int DeleteSMS(std::string& items) = 0;                                                                  // 26
  // Slots 27, 37 and 38 share this spelling. An override must repeat it exactly, otherwise it
  // declares a new function and leaves the slot pure.
  virtual int GetCallhistroy(TavroListCallback list, std::string& user) = 0;                                      // 27
  virtual int GetBookmark(TavroListCallback list, std::string& user) = 0;                                         // 28
  virtual int UpdateBookmark(std::string& items, TavroProgress progress, std::string& text,
                             std::string& result) = 0;                                          // 29
  virtual int GetNotes(TavroListCallback list, TavroProgress progress, std::string& user) = 0;  // 30
  virtual int UpdateNotes(std::string& items, TavroProgress progress, std::string& text,
                          std::string& result) = 0;                             // 31
  virtual int DeleteNotes(std::string& items) = 0;                              // 32
  // Groups are returned directly as JSON, without a callback, and so are the album lists in slots
  // 45, 53, 66 and 76.
  virtual int GetContactGroup(std::string& json) = 0;                           // 33
  virtual int GetContact(TavroListCallback list, std::string& user) = 0;        // 34
  virtual int UpdateContactGroup(std::string& items, std::string& result) = 0;  // 35
  virtual int UpdateContact(std::string& items, TavroProgress progress, std::string& text,
                            std::string& result) = 0;  // 36
  virtual int UpdateCallhistroy(std::string& items, TavroProgress progress, std::string& text,
                                std::string& result) = 0;                                          // 37
  virtual int DeleteCallhistroy(std::string& items) = 0;                                           // 38
  virtual int GetApp(int withSizes, TavroListCallback list, std::string& user) = 0;                // 39
  virtual int GetAPPIcon(std::string& appId, int width, std::string& picture) = 0;                 // 40
  virtual int UninstallApp(std::string& items, TavroProgress progress) = 0;                        // 41
  virtual int InstallApp(std::string& packages, TavroProgress progress, std::string& result) = 0;  // 42
  virtual int BackupApp(std::string& items, int kind, TavroProgress progress, int* cancel) = 0;    // 43
  virtual int GetEBook(std::string& albumId, TavroListCallback list, std::string& user) = 0;       // 44
  virtual int GetEBookAlbum(std::string& json) = 0;                                                // 45
  virtual int ImportEBook(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                          std::string& result) = 0;                                             // 46
  virtual int DeleteEBook(std::string& items) = 0;                                              // 47
  virtual int SendMsg(std::string& numbers, std::string& content, std::string& messageId) = 0;  // 48
  virtual int Call(std::string& number) = 0;                                                    // 49
  // Tavro_RingtoneMode names no values, but its underlying type is fixed to int, so any int can be
  // cast to it and passed on.
  virtual int SetRingtone(std::string& ringtoneId, Tavro_RingtoneMode mode) = 0;                // 50
  virtual int MoveApp(std::string& package, int target) = 0;                                    // 51
  virtual int GetRootDirectory(std::string& json) = 0;                                          // 52
  virtual int GetMusicAlbum(std::string& json) = 0;                                             // 53
  virtual int AddMusicAlbum(std::string& name, std::string& result) = 0;                        // 54
  virtual int DeleteMusicAlbum(std::string& albumId) = 0;                                       // 55
  // The id comes first and the new name second; both are strings, so the compiler does not notice
  // an exchange. Slots 69 and 79 follow the same order.
  virtual int UpdateMusicAlbum(std::string& albumId, std::string& name) = 0;                    // 56
  virtual int GetMusicShortcut(std::string& trackId, int width, std::string& picture,
                               std::string& trackPath) = 0;  // 57
  virtual int ImportMusic(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                          std::string& result) = 0;  // 58
  virtual int DeleteMusic(std::string& items) = 0;   // 59
  // The requested range arrives as a single JSON array, "[]" when it holds nothing. Slots 65 and
  // 82 take the same parameters in the same order.
  virtual int GetMusic(std::string& albumId, int start, int count, TavroListCallback list,
                       std::string& user) = 0;                                                    // 60
  // Here the items come before the album id, whereas GetMusic starts with the album id.
  virtual int AddMusicToPlayList(std::string& items, std::string& albumId) = 0;                   // 61
  virtual int GetVoiceMemo(TavroListCallback list, std::string& user) = 0;                        // 62
  // Takes no cancel pointer, unlike the imports of music, video, photos, ringtones and books.
  virtual int AddVoiceMemo(std::string& files, TavroProgress progress, std::string& result) = 0;  // 63
  virtual int DeleteVoiceMemo(std::string& items) = 0;                                            // 64
  virtual int GetVideo(std::string& albumId, int start, int count, TavroListCallback list,
                       std::string& user) = 0;                                // 65
  virtual int GetVideoAlbum(std::string& json) = 0;                           // 66
  virtual int AddVideoAlbum(std::string& name, std::string& result) = 0;      // 67
  virtual int DeleteVideoAlbum(std::string& albumId) = 0;                     // 68
  virtual int UpdateVideoAlbum(std::string& albumId, std::string& name) = 0;  // 69
  virtual int GetVideoShortcut(std::string& videoId, int width, std::string& picture,
                               std::string& videoPath) = 0;  // 70
  virtual int ImportVideo(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                          std::string& result) = 0;                                                              // 71
  virtual int DeleteVideo(std::string& items) = 0;                                                               // 72
  virtual int GetRingtone(TavroListCallback list, std::string& user) = 0;                                        // 73
  virtual int ImportRingtone(std::string& files, TavroProgress progress, int* cancel, std::string& result) = 0;  // 74
  virtual int DeleteRingtone(std::string& items) = 0;                                                            // 75
  virtual int GetPhotoAlbum(std::string& json) = 0;                                                              // 76
  virtual int AddPhotoAlbum(std::string& name, std::string& result) = 0;                                         // 77
  virtual int DeletePhotoAlbum(std::string& albumId) = 0;                                                        // 78
  virtual int UpdatePhotoAlbum(std::string& albumId, std::string& name) = 0;                                     // 79
  virtual int GetPhotoShortcut(std::string& photoId, int width, std::string& picture,
                               std::string& photoPath) = 0;  // 80
  virtual int ImportPhoto(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                          std::string& result) = 0;  // 81
  virtual int GetPhoto(std::string& albumId, int start, int count, TavroListCallback list,
                       std::string& user) = 0;                                      // 82
  virtual int DeletePhoto(std::string& items) = 0;                                  // 83
  // The last slot of the shared part. An operation added after it would take position 85, which
  // ITavroAndroidDevice gives to GetDeviceIdentify, and would move all four Android operations.
  virtual int GetMediaPlayUrl(std::string& url, const std::string& mediaPath) = 0;  // 84
};
