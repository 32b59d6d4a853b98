// The test host's own copy of the add-in contract: the monitor's slots, the factory's argument, the
// host's device sink and callbacks, and every slot of the device, file-system and backup objects, as a
// host built apart from the libraries declares them. Records passed by reference stay incomplete here.
#pragma once

#include <map>
#include <string>

#include <boost/shared_ptr.hpp>

// Declared ahead because the device sink below names it; a boost::shared_ptr parameter may refer
// to a class that is not yet complete.
class ITavroDevice;
// The host cannot create one from this declaration, which leaves it the JSON form of
// GetDeviceInfo.
struct Tavro_DeviceInfo;

// These numbers differ from Tavro_DevicePlatform: iOS is 0 here and 2 there, while Android is 1 in
// both. Convert by name, never by a cast.
enum InstanceType : int { InstanceType_IOS = 0, InstanceType_Android = 1 };
enum Tavro_DeviceChange : int { Tavro_DeviceChange_Attached = 1, Tavro_DeviceChange_Detached = 2 };

// Implemented by the host and handed to the monitor in Init. It has no virtual destructor, so the
// shared pointer should be made from the concrete class, whose deleter it then remembers.
class ITavroDeviceEvent {
 public:
  virtual int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) = 0;
};
// This and INetAccessEvent declare no slots, so they serve only as distinct pointer types for the
// register calls.
class ITavroMonitorEvent {};
class INetAccessEvent {};

// A plain function pointer: a lambda fits only without captures, and state has to travel through
// the void pointer. The string and the last int are references, so the function can write to both.
typedef unsigned char* (*TavroDecryptFunc)(unsigned char*, int, std::string&, void*, int&);

// Virtual calls go by position, not by name. The slots must keep the library's order and
// signatures; inserting or moving one makes later calls land in the wrong function.
class ITavroMonitorAddin {
 public:
  virtual int Init(int edition, const std::string& workDir, boost::shared_ptr<ITavroDeviceEvent> sink) = 0;
  virtual void UnInit() = 0;
  virtual int StartListen() = 0;
  // Both strings are non-const references, here and in most slots below, so the host must pass
  // named strings; a literal does not compile.
  virtual int MonitorInvoke(std::string& request, std::string& result) = 0;
  virtual int RegisterMonitorEvent(boost::shared_ptr<ITavroMonitorEvent> sink) = 0;
  virtual int RegisterSpecialNetAccess(boost::shared_ptr<INetAccessEvent> sink) = 0;
  virtual void GetDataFromPlist(std::string& plistPath, std::string& keyBag, std::string& manifestKey) = 0;
  // The function pointer is itself taken by reference, so the host needs a variable of type
  // TavroDecryptFunc; a bare function name does not bind.
  virtual void DecryptDataFromBackupDB(std::string& backupDir, TavroDecryptFunc& decrypt, void* context) = 0;

 protected:
  // Protected, so the host cannot delete a monitor and must give it back through the library's
  // destroy function. Being virtual it takes up table space too, so its place after the other
  // slots matters.
  virtual ~ITavroMonitorAddin() = default;
};

// USB is 0, so a variable zeroed before GetConnectMode reads as USB even if nothing was written to
// it.
enum Tavro_ConnectMode : int { Tavro_ConnectMode_USB = 0, Tavro_ConnectMode_Network = 1 };
// Starts at 1, so a zeroed variable can be told from either platform.
enum Tavro_DevicePlatform : int { Tavro_DevicePlatform_Android = 1, Tavro_DevicePlatform_IOS = 2 };
// Has no named values; a caller casts a number to it. The fixed int type makes every int a valid
// value.
enum Tavro_RingtoneMode : int {};
enum Tavro_FileType : int { Tavro_FileType_File = 1, Tavro_FileType_Directory = 2 };

// Implemented by the host, like IProgressCallback below, and passed in by shared pointer.
class IGetInfoListCallback {
 public:
  virtual int OnGetInfoList(std::string& json, std::string& userText) = 0;
};

class IProgressCallback {
 public:
  // The text is a plain C pointer, so a host that wants it after the call should copy it.
  virtual int OnProgress(int kind, int step, const char* text, float first, float second) = 0;
};

// These pointers are passed by value, so the callee can keep its own share of a callback beyond
// the call.
typedef boost::shared_ptr<IGetInfoListCallback> TavroListCallback;
typedef boost::shared_ptr<IProgressCallback> TavroProgress;

// Reached through GetFileSystemInstance on a device, and released by dropping the shared pointer.
class ITavroFileSystem {
 public:
  virtual int CreateDir(std::string& parent, std::string& name, std::string& answer) = 0;
  // The type comes back through a pointer, unlike the connect mode and platform of a device, which
  // use references.
  virtual int GetFileType(std::string& path, Tavro_FileType* type) = 0;
  virtual int GetFileInfo(std::string& path, std::string& answer) = 0;
  virtual int GetFileList(std::string& dir, int recursive, std::string& answer) = 0;
  virtual int DeleteFile(std::string& path) = 0;
  // The cancel flag is a raw pointer to the host's int, which must stay alive while the call runs.
  virtual int CopyFileToDevice(std::string& items, std::string& targetDir, std::string& answer, int* cancel,
                               TavroProgress progress) = 0;
  virtual int CopyFileToLocal(std::string& items, int* cancel, TavroProgress progress) = 0;
};

class ITavroBackup {
 public:
  // The wanted map is a pointer, and only this form of Backup has it; the slot of the same name on
  // the device takes none.
  virtual int Backup(const std::string& folder, TavroProgress progress, int* cancel, void* user,
                     std::map<std::string, std::string>* wanted) = 0;
  virtual int Restore(const std::string& folder, std::string& password, TavroProgress progress, void* user) = 0;
};

// Devices reach the host through NotifyDeviceChange. The rule on slot order matters most here,
// because one misplaced line shifts the whole rest of this long table.
class ITavroDevice {
 public:
  virtual void SetNetAccessEvent(boost::shared_ptr<INetAccessEvent> sink) = 0;
  virtual void GetIdentify(std::string& id) = 0;
  virtual void GetConnectMode(Tavro_ConnectMode& mode) = 0;
  virtual void GetPlatform(Tavro_DevicePlatform& platform) = 0;
  virtual int ConnectToDevice(TavroProgress progress, std::string& text) = 0;
  // The second argument picks the overload: GetDeviceInfo(true, json) with a string calls the int
  // form below, since a string cannot bind to Tavro_DeviceInfo.
  virtual int GetDeviceInfo(bool moreDetail, Tavro_DeviceInfo& info) = 0;
  virtual int GetDeviceInfo(int moreDetail, std::string& json) = 0;
  virtual int DisConnectDevice() = 0;
  virtual int GetScreenShortcut(std::string& picture, TavroProgress progress, std::string& text) = 0;
  virtual int SetiTunesAutoStart(bool on) = 0;
  virtual int SetDeviceName(std::string& name) = 0;
  virtual int GetDeviceName(std::string& name) = 0;
  virtual int ZipDirToOneFile(std::string& folder, std::string& file) = 0;
  // The bytes come with an explicit length, so they may contain zeros.
  virtual int GetIos11NoteData(std::string& text, const unsigned char* bytes, int length) = 0;
  virtual int SetWallpaper(std::string& picture) = 0;
  virtual int GetMirrorScreenShort(std::string& first, std::string& second, int mode) = 0;
  // Nine strings of one type, so a swapped pair compiles unnoticed. Note that notes is the fourth
  // and noteStore the sixth.
  virtual int GetBackSqlite(std::string& sms, std::string& addressBook, std::string& callHistory, std::string& notes,
                            std::string& photos, std::string& noteStore, std::string& calendar, std::string& bookmarks,
                            std::string& history) = 0;
  virtual boost::shared_ptr<ITavroBackup> GetBackupInstance() = 0;
  virtual int Backup(std::string& folder, TavroProgress progress, int* cancel, void* user) = 0;
  virtual int Restore(std::string& folder, std::string& password, TavroProgress progress, void* user) = 0;
  virtual int DeviceInvoke(std::string& request, std::string& result) = 0;
  virtual int GetBatteryState(std::string& json) = 0;
  virtual int GetBackupInfo(std::string& folder, std::string& json) = 0;
  virtual boost::shared_ptr<ITavroFileSystem> GetFileSystemInstance(const std::string& root) = 0;
  virtual int GetSMS(TavroListCallback list, TavroProgress progress, std::string& user) = 0;
  // Here text comes before result, both plain strings; the other update slots with a progress
  // argument keep the same order.
  virtual int UpdateSMS(std::string& items, TavroProgress progress, std::string& text, std::string& result) = 0;
  virtual int DeleteSMS(std::string& items) = 0;
  // The spelling has no effect on a virtual call, but it must match wherever the host's code uses
  // the name.
  virtual int GetCallhistroy(TavroListCallback list, std::string& user) = 0;
  virtual int GetBookmark(TavroListCallback list, std::string& user) = 0;
  virtual int UpdateBookmark(std::string& items, TavroProgress progress, std::string& text, std::string& result) = 0;
  virtual int GetNotes(TavroListCallback list, TavroProgress progress, std::string& user) = 0;
  virtual int UpdateNotes(std::string& items, TavroProgress progress, std::string& text, std::string& result) = 0;
  virtual int DeleteNotes(std::string& items) = 0;
  virtual int GetContactGroup(std::string& json) = 0;
  virtual int GetContact(TavroListCallback list, std::string& user) = 0;
  virtual int UpdateContactGroup(std::string& items, std::string& result) = 0;
  virtual int UpdateContact(std::string& items, TavroProgress progress, std::string& text, std::string& result) = 0;
  virtual int UpdateCallhistroy(std::string& items, TavroProgress progress, std::string& text, std::string& result) = 0;
  virtual int DeleteCallhistroy(std::string& items) = 0;
  virtual int GetApp(int withSizes, TavroListCallback list, std::string& user) = 0;
  virtual int GetAPPIcon(std::string& appId, int width, std::string& picture) = 0;
  virtual int UninstallApp(std::string& items, TavroProgress progress) = 0;
  virtual int InstallApp(std::string& packages, TavroProgress progress, std::string& result) = 0;
  virtual int BackupApp(std::string& items, int kind, TavroProgress progress, int* cancel) = 0;
  virtual int GetEBook(std::string& albumId, TavroListCallback list, std::string& user) = 0;
  virtual int GetEBookAlbum(std::string& json) = 0;
  virtual int ImportEBook(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                          std::string& result) = 0;
  virtual int DeleteEBook(std::string& items) = 0;
  virtual int SendMsg(std::string& numbers, std::string& content, std::string& messageId) = 0;
  virtual int Call(std::string& number) = 0;
  virtual int SetRingtone(std::string& ringtoneId, Tavro_RingtoneMode mode) = 0;
  virtual int MoveApp(std::string& package, int target) = 0;
  virtual int GetRootDirectory(std::string& json) = 0;
  virtual int GetMusicAlbum(std::string& json) = 0;
  virtual int AddMusicAlbum(std::string& name, std::string& result) = 0;
  virtual int DeleteMusicAlbum(std::string& albumId) = 0;
  virtual int UpdateMusicAlbum(std::string& albumId, std::string& name) = 0;
  virtual int GetMusicShortcut(std::string& trackId, int width, std::string& picture, std::string& trackPath) = 0;
  virtual int ImportMusic(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                          std::string& result) = 0;
  virtual int DeleteMusic(std::string& items) = 0;
  // Here start comes before count; both are ints, so the compiler does not catch a swap.
  virtual int GetMusic(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) = 0;
  virtual int AddMusicToPlayList(std::string& items, std::string& albumId) = 0;
  virtual int GetVoiceMemo(TavroListCallback list, std::string& user) = 0;
  virtual int AddVoiceMemo(std::string& files, TavroProgress progress, std::string& result) = 0;
  virtual int DeleteVoiceMemo(std::string& items) = 0;
  // GetVideo stands before its album slots, while GetMusic and GetPhoto come after theirs. The
  // three groups must not be tidied into one order.
  virtual int GetVideo(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) = 0;
  virtual int GetVideoAlbum(std::string& json) = 0;
  virtual int AddVideoAlbum(std::string& name, std::string& result) = 0;
  virtual int DeleteVideoAlbum(std::string& albumId) = 0;
  virtual int UpdateVideoAlbum(std::string& albumId, std::string& name) = 0;
  virtual int GetVideoShortcut(std::string& videoId, int width, std::string& picture, std::string& videoPath) = 0;
  virtual int ImportVideo(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                          std::string& result) = 0;
  virtual int DeleteVideo(std::string& items) = 0;
  virtual int GetRingtone(TavroListCallback list, std::string& user) = 0;
  virtual int ImportRingtone(std::string& files, TavroProgress progress, int* cancel, std::string& result) = 0;
  virtual int DeleteRingtone(std::string& items) = 0;
  virtual int GetPhotoAlbum(std::string& json) = 0;
  virtual int AddPhotoAlbum(std::string& name, std::string& result) = 0;
  virtual int DeletePhotoAlbum(std::string& albumId) = 0;
  virtual int UpdatePhotoAlbum(std::string& albumId, std::string& name) = 0;
  virtual int GetPhotoShortcut(std::string& photoId, int width, std::string& picture, std::string& photoPath) = 0;
  virtual int ImportPhoto(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                          std::string& result) = 0;
  virtual int GetPhoto(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) = 0;
  virtual int DeletePhoto(std::string& items) = 0;
  // The output comes first here: url can be written, while the const mediaPath is input only.
  virtual int GetMediaPlayUrl(std::string& url, const std::string& mediaPath) = 0;
};
