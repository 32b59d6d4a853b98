// Device objects as the host receives them: every operation goes to the library's own device object, and each
// answer other than 0 leaves a line "<operation> failed: code <N>" in the library's log (nothing of the arguments).
#pragma once

#include <string>
#include <utility>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroAndroidDevice.h"
#include "Ostrana/ITavroDevice.h"
#include "Ostrana/ITavroFileSystem.h"
#include "FailedAnswerLog.h"

// Wraps file system and device objects so that failures are logged while the real work stays with
// the wrapped object. A call passes its arguments on to m_pInner, and the integer that comes back
// goes through LogFailedAnswer together with a fixed operation name. Output strings and callbacks
// are the caller's own, so results do not pass through the wrappers. File systems obtained from a
// wrapped device are wrapped in turn by CLoggedFileSystem::Wrap. CLoggedDeviceOf holds the
// forwarding common to both device interfaces, and CLoggedAndroidDevice adds the Android
// operations.
class CLoggedFileSystem : public ITavroFileSystem {
 public:
  // The pointer must not be null, since the methods use it without a test; Wrap is the way in for
  // a pointer that may be null.
  explicit CLoggedFileSystem(boost::shared_ptr<ITavroFileSystem> inner) : m_pInner(std::move(inner)) {}
  // The file system in a logged one; null stays null.
  static boost::shared_ptr<ITavroFileSystem> Wrap(boost::shared_ptr<ITavroFileSystem> inner) {
    // The pointer is moved from only in the branch where it is set. The null branch returns it as
    // it is, so a caller can still test the result for null.
    return inner ? boost::shared_ptr<ITavroFileSystem>(new CLoggedFileSystem(std::move(inner))) : inner;
  }
  // The inner call is an argument of LogFailedAnswer, so it has finished, and answer has been
  // filled as far as the inner object fills it, before the logging starts.
  int CreateDir(std::string& parent, std::string& name, std::string& answer) override {
    return LogFailedAnswer("FileSystem.CreateDir", m_pInner->CreateDir(parent, name, answer));
  }
  // The type pointer goes on untested; whether null is allowed is for the inner file system to
  // decide.
  int GetFileType(std::string& path, Tavro_FileType* type) override {
    return LogFailedAnswer("FileSystem.GetFileType", m_pInner->GetFileType(path, type));
  }
  int GetFileInfo(std::string& path, std::string& answer) override {
    return LogFailedAnswer("FileSystem.GetFileInfo", m_pInner->GetFileInfo(path, answer));
  }
  int GetFileList(std::string& dir, int recursive, std::string& answer) override {
    return LogFailedAnswer("FileSystem.GetFileList", m_pInner->GetFileList(dir, recursive, answer));
  }
  int DeleteFile(std::string& path) override {
    return LogFailedAnswer("FileSystem.DeleteFile", m_pInner->DeleteFile(path));
  }
  // The cancel pointer itself is passed on, not the value behind it, so a change the caller makes
  // during the copy is visible to the inner object. The progress object is likewise shared and not
  // wrapped.
  int CopyFileToDevice(std::string& items, std::string& targetDir, std::string& answer, int* cancel,
                       boost::shared_ptr<IProgressCallback> progress) override {
    return LogFailedAnswer("FileSystem.CopyFileToDevice",
                           m_pInner->CopyFileToDevice(items, targetDir, answer, cancel, progress));
  }
  // Unlike CopyFileToDevice there is no answer string here, so the returned code is the only thing
  // this method hands back directly.
  int CopyFileToLocal(std::string& items, int* cancel, boost::shared_ptr<IProgressCallback> progress) override {
    return LogFailedAnswer("FileSystem.CopyFileToLocal", m_pInner->CopyFileToLocal(items, cancel, progress));
  }

 private:
  // Shared ownership keeps the inner file system alive for as long as this wrapper exists, even
  // when the caller has dropped its other pointers.
  boost::shared_ptr<ITavroFileSystem> m_pInner;
};

// Interface is ITavroDevice, or ITavroAndroidDevice for CLoggedAndroidDevice.
template <typename Interface>
class CLoggedDeviceOf : public Interface {
 public:
  // The inner device must not be null: neither this constructor nor the forwarding methods test
  // it, and there is no counterpart of Wrap for devices.
  explicit CLoggedDeviceOf(boost::shared_ptr<Interface> inner) : m_pInner(std::move(inner)) {}
  // The library's own device object behind this one.
  const boost::shared_ptr<Interface>& Inner() const { return m_pInner; }
  // This method and the three getters after it return void, so they have no code to log and go
  // straight to the inner device.
  void SetNetAccessEvent(boost::shared_ptr<INetAccessEvent> sink) override { m_pInner->SetNetAccessEvent(sink); }
  void GetIdentify(std::string& id) override { m_pInner->GetIdentify(id); }
  void GetConnectMode(Tavro_ConnectMode& mode) override { m_pInner->GetConnectMode(mode); }
  void GetPlatform(Tavro_DevicePlatform& platform) override { m_pInner->GetPlatform(platform); }
  // The progress callback is handed over unwrapped, so its calls do not pass through this class;
  // only the final code of the connection attempt is logged.
  int ConnectToDevice(TavroProgress progress, std::string& text) override {
    return LogFailedAnswer("ConnectToDevice", m_pInner->ConnectToDevice(progress, text));
  }
  // Both overloads of GetDeviceInfo log under the same name, so a line "GetDeviceInfo failed: code
  // 5" does not tell which one was called. The type of the first argument, bool or int, and that
  // of the second select the overload.
  int GetDeviceInfo(bool moreDetail, Tavro_DeviceInfo& info) override {
    return LogFailedAnswer("GetDeviceInfo", m_pInner->GetDeviceInfo(moreDetail, info));
  }
  int GetDeviceInfo(int moreDetail, std::string& json) override {
    return LogFailedAnswer("GetDeviceInfo", m_pInner->GetDeviceInfo(moreDetail, json));
  }
  // The wrapper keeps m_pInner after disconnecting, so a later call still reaches the same inner
  // device, which decides how to answer it.
  int DisConnectDevice() override { return LogFailedAnswer("DisConnectDevice", m_pInner->DisConnectDevice()); }
  int GetScreenShortcut(std::string& picture, TavroProgress progress, std::string& text) override {
    return LogFailedAnswer("GetScreenShortcut", m_pInner->GetScreenShortcut(picture, progress, text));
  }
  int SetiTunesAutoStart(bool on) override {
    return LogFailedAnswer("SetiTunesAutoStart", m_pInner->SetiTunesAutoStart(on));
  }
  int SetDeviceName(std::string& name) override {
    return LogFailedAnswer("SetDeviceName", m_pInner->SetDeviceName(name));
  }
  // The string is the caller's own and serves as output; on a failure its content is whatever the
  // inner device left there.
  int GetDeviceName(std::string& name) override {
    return LogFailedAnswer("GetDeviceName", m_pInner->GetDeviceName(name));
  }
  int ZipDirToOneFile(std::string& folder, std::string& file) override {
    return LogFailedAnswer("ZipDirToOneFile", m_pInner->ZipDirToOneFile(folder, file));
  }
  // The buffer and its length travel as a pair and are not checked here. The length must describe
  // the bytes behind the pointer.
  int GetIos11NoteData(std::string& text, const unsigned char* bytes, int length) override {
    return LogFailedAnswer("GetIos11NoteData", m_pInner->GetIos11NoteData(text, bytes, length));
  }
  int SetWallpaper(std::string& picture) override {
    return LogFailedAnswer("SetWallpaper", m_pInner->SetWallpaper(picture));
  }
  int GetMirrorScreenShort(std::string& first, std::string& second, int mode) override {
    return LogFailedAnswer("GetMirrorScreenShort", m_pInner->GetMirrorScreenShort(first, second, mode));
  }
  // All nine parameters are strings of the same type, so the compiler would not notice two of them
  // swapped. Their order here, in the forwarded call and in the interface must stay the same.
  int GetBackSqlite(std::string& sms, std::string& addressBook, std::string& callHistory, std::string& notes,
                    std::string& photos, std::string& noteStore, std::string& calendar, std::string& bookmarks,
                    std::string& history) override {
    return LogFailedAnswer("GetBackSqlite", m_pInner->GetBackSqlite(sms, addressBook, callHistory, notes, photos,
                                                                    noteStore, calendar, bookmarks, history));
  }
  // The backup object is returned just as the inner device supplies it. Failures of calls made on
  // that object therefore leave no line through this class, unlike those of Backup and Restore
  // below.
  boost::shared_ptr<ITavroBackup> GetBackupInstance() override { return m_pInner->GetBackupInstance(); }
  // The user pointer is opaque here: it is neither read nor freed, so its lifetime stays a matter
  // between the caller and the inner device.
  int Backup(std::string& folder, TavroProgress progress, int* cancel, void* user) override {
    return LogFailedAnswer("Backup", m_pInner->Backup(folder, progress, cancel, user));
  }
  // The password goes only to the inner call. LogFailedAnswer receives the operation name and the
  // code, which keeps the password and the folder out of the log line.
  int Restore(std::string& folder, std::string& password, TavroProgress progress, void* user) override {
    return LogFailedAnswer("Restore", m_pInner->Restore(folder, password, progress, user));
  }
  // A failure is logged under the one name DeviceInvoke whatever the request holds, so the log
  // cannot show which request it was.
  int DeviceInvoke(std::string& request, std::string& result) override {
    return LogFailedAnswer("DeviceInvoke", m_pInner->DeviceInvoke(request, result));
  }
  int GetBatteryState(std::string& json) override {
    return LogFailedAnswer("GetBatteryState", m_pInner->GetBatteryState(json));
  }
  int GetBackupInfo(std::string& folder, std::string& json) override {
    return LogFailedAnswer("GetBackupInfo", m_pInner->GetBackupInfo(folder, json));
  }
  // Wrapping here makes file operations on a device appear in the log as well. A new wrapper is
  // made on each call that yields a file system, so two results must not be compared by pointer to
  // find out whether they share one inner object. A null from the inner device stays null.
  boost::shared_ptr<ITavroFileSystem> GetFileSystemInstance(const std::string& root) override {
    return CLoggedFileSystem::Wrap(m_pInner->GetFileSystemInstance(root));
  }
  // Items go to the caller's list callback without passing this class, so the log shows the final
  // code of the listing and nothing of what was listed.
  int GetSMS(TavroListCallback list, TavroProgress progress, std::string& user) override {
    return LogFailedAnswer("GetSMS", m_pInner->GetSMS(list, progress, user));
  }
  // The strings text and result are neighbours of one type; swapping them would compile and send
  // the inner device's output to the wrong place.
  int UpdateSMS(std::string& items, TavroProgress progress, std::string& text, std::string& result) override {
    return LogFailedAnswer("UpdateSMS", m_pInner->UpdateSMS(items, progress, text, result));
  }
  int DeleteSMS(std::string& items) override { return LogFailedAnswer("DeleteSMS", m_pInner->DeleteSMS(items)); }
  // The spelling of the method name is part of the interface: with override, changing it here
  // alone would not compile. The logged name repeats it, so a search finds both.
  int GetCallhistroy(TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetCallhistroy", m_pInner->GetCallhistroy(list, user));
  }
  int GetBookmark(TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetBookmark", m_pInner->GetBookmark(list, user));
  }
  int UpdateBookmark(std::string& items, TavroProgress progress, std::string& text, std::string& result) override {
    return LogFailedAnswer("UpdateBookmark", m_pInner->UpdateBookmark(items, progress, text, result));
  }
  int GetNotes(TavroListCallback list, TavroProgress progress, std::string& user) override {
    return LogFailedAnswer("GetNotes", m_pInner->GetNotes(list, progress, user));
  }
  int UpdateNotes(std::string& items, TavroProgress progress, std::string& text, std::string& result) override {
    return LogFailedAnswer("UpdateNotes", m_pInner->UpdateNotes(items, progress, text, result));
  }
  int DeleteNotes(std::string& items) override { return LogFailedAnswer("DeleteNotes", m_pInner->DeleteNotes(items)); }
  int GetContactGroup(std::string& json) override {
    return LogFailedAnswer("GetContactGroup", m_pInner->GetContactGroup(json));
  }
  int GetContact(TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetContact", m_pInner->GetContact(list, user));
  }
  int UpdateContactGroup(std::string& items, std::string& result) override {
    return LogFailedAnswer("UpdateContactGroup", m_pInner->UpdateContactGroup(items, result));
  }
  int UpdateContact(std::string& items, TavroProgress progress, std::string& text, std::string& result) override {
    return LogFailedAnswer("UpdateContact", m_pInner->UpdateContact(items, progress, text, result));
  }
  int UpdateCallhistroy(std::string& items, TavroProgress progress, std::string& text, std::string& result) override {
    return LogFailedAnswer("UpdateCallhistroy", m_pInner->UpdateCallhistroy(items, progress, text, result));
  }
  int DeleteCallhistroy(std::string& items) override {
    return LogFailedAnswer("DeleteCallhistroy", m_pInner->DeleteCallhistroy(items));
  }
  // The withSizes value is passed on as an int, not reduced to true or false, so the inner device
  // sees exactly what the caller gave.
  int GetApp(int withSizes, TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetApp", m_pInner->GetApp(withSizes, list, user));
  }
  int GetAPPIcon(std::string& appId, int width, std::string& picture) override {
    return LogFailedAnswer("GetAPPIcon", m_pInner->GetAPPIcon(appId, width, picture));
  }
  int UninstallApp(std::string& items, TavroProgress progress) override {
    return LogFailedAnswer("UninstallApp", m_pInner->UninstallApp(items, progress));
  }
  int InstallApp(std::string& packages, TavroProgress progress, std::string& result) override {
    return LogFailedAnswer("InstallApp", m_pInner->InstallApp(packages, progress, result));
  }
  // The kind value is not checked here; one the inner device refuses shows up as an ordinary
  // failed answer in the log.
  int BackupApp(std::string& items, int kind, TavroProgress progress, int* cancel) override {
    return LogFailedAnswer("BackupApp", m_pInner->BackupApp(items, kind, progress, cancel));
  }
  int GetEBook(std::string& albumId, TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetEBook", m_pInner->GetEBook(albumId, list, user));
  }
  int GetEBookAlbum(std::string& json) override {
    return LogFailedAnswer("GetEBookAlbum", m_pInner->GetEBookAlbum(json));
  }
  // The imports with an album parameter take files first and albumId second. Both are strings, so
  // a swap would go unnoticed by the compiler.
  int ImportEBook(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                  std::string& result) override {
    return LogFailedAnswer("ImportEBook", m_pInner->ImportEBook(files, albumId, progress, cancel, result));
  }
  int DeleteEBook(std::string& items) override { return LogFailedAnswer("DeleteEBook", m_pInner->DeleteEBook(items)); }
  // The numbers and the message content stay out of the log, since only the operation name and the
  // code are given to LogFailedAnswer.
  int SendMsg(std::string& numbers, std::string& content, std::string& messageId) override {
    return LogFailedAnswer("SendMsg", m_pInner->SendMsg(numbers, content, messageId));
  }
  int Call(std::string& number) override { return LogFailedAnswer("Call", m_pInner->Call(number)); }
  int SetRingtone(std::string& ringtoneId, Tavro_RingtoneMode mode) override {
    return LogFailedAnswer("SetRingtone", m_pInner->SetRingtone(ringtoneId, mode));
  }
  int MoveApp(std::string& package, int target) override {
    return LogFailedAnswer("MoveApp", m_pInner->MoveApp(package, target));
  }
  int GetRootDirectory(std::string& json) override {
    return LogFailedAnswer("GetRootDirectory", m_pInner->GetRootDirectory(json));
  }
  int GetMusicAlbum(std::string& json) override {
    return LogFailedAnswer("GetMusicAlbum", m_pInner->GetMusicAlbum(json));
  }
  int AddMusicAlbum(std::string& name, std::string& result) override {
    return LogFailedAnswer("AddMusicAlbum", m_pInner->AddMusicAlbum(name, result));
  }
  int DeleteMusicAlbum(std::string& albumId) override {
    return LogFailedAnswer("DeleteMusicAlbum", m_pInner->DeleteMusicAlbum(albumId));
  }
  int UpdateMusicAlbum(std::string& albumId, std::string& name) override {
    return LogFailedAnswer("UpdateMusicAlbum", m_pInner->UpdateMusicAlbum(albumId, name));
  }
  // Two strings carry results here, the picture and then the track path. The video and photo
  // versions below keep the same order.
  int GetMusicShortcut(std::string& trackId, int width, std::string& picture, std::string& trackPath) override {
    return LogFailedAnswer("GetMusicShortcut", m_pInner->GetMusicShortcut(trackId, width, picture, trackPath));
  }
  int ImportMusic(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                  std::string& result) override {
    return LogFailedAnswer("ImportMusic", m_pInner->ImportMusic(files, albumId, progress, cancel, result));
  }
  int DeleteMusic(std::string& items) override { return LogFailedAnswer("DeleteMusic", m_pInner->DeleteMusic(items)); }
  // Both start and count are plain ints passed on without a range check, so zero or negative
  // values reach the inner device. The order start, count is the same in GetVideo and GetPhoto.
  int GetMusic(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetMusic", m_pInner->GetMusic(albumId, start, count, list, user));
  }
  int AddMusicToPlayList(std::string& items, std::string& albumId) override {
    return LogFailedAnswer("AddMusicToPlayList", m_pInner->AddMusicToPlayList(items, albumId));
  }
  int GetVoiceMemo(TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetVoiceMemo", m_pInner->GetVoiceMemo(list, user));
  }
  int AddVoiceMemo(std::string& files, TavroProgress progress, std::string& result) override {
    return LogFailedAnswer("AddVoiceMemo", m_pInner->AddVoiceMemo(files, progress, result));
  }
  int DeleteVoiceMemo(std::string& items) override {
    return LogFailedAnswer("DeleteVoiceMemo", m_pInner->DeleteVoiceMemo(items));
  }
  int GetVideo(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetVideo", m_pInner->GetVideo(albumId, start, count, list, user));
  }
  int GetVideoAlbum(std::string& json) override {
    return LogFailedAnswer("GetVideoAlbum", m_pInner->GetVideoAlbum(json));
  }
  int AddVideoAlbum(std::string& name, std::string& result) override {
    return LogFailedAnswer("AddVideoAlbum", m_pInner->AddVideoAlbum(name, result));
  }
  int DeleteVideoAlbum(std::string& albumId) override {
    return LogFailedAnswer("DeleteVideoAlbum", m_pInner->DeleteVideoAlbum(albumId));
  }
  int UpdateVideoAlbum(std::string& albumId, std::string& name) override {
    return LogFailedAnswer("UpdateVideoAlbum", m_pInner->UpdateVideoAlbum(albumId, name));
  }
  int GetVideoShortcut(std::string& videoId, int width, std::string& picture, std::string& videoPath) override {
    return LogFailedAnswer("GetVideoShortcut", m_pInner->GetVideoShortcut(videoId, width, picture, videoPath));
  }
  int ImportVideo(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                  std::string& result) override {
    return LogFailedAnswer("ImportVideo", m_pInner->ImportVideo(files, albumId, progress, cancel, result));
  }
  int DeleteVideo(std::string& items) override { return LogFailedAnswer("DeleteVideo", m_pInner->DeleteVideo(items)); }
  int GetRingtone(TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetRingtone", m_pInner->GetRingtone(list, user));
  }
  // There is no album parameter here, unlike in ImportMusic, ImportVideo and ImportPhoto, so the
  // argument lists cannot be copied from one to the other.
  int ImportRingtone(std::string& files, TavroProgress progress, int* cancel, std::string& result) override {
    return LogFailedAnswer("ImportRingtone", m_pInner->ImportRingtone(files, progress, cancel, result));
  }
  int DeleteRingtone(std::string& items) override {
    return LogFailedAnswer("DeleteRingtone", m_pInner->DeleteRingtone(items));
  }
  int GetPhotoAlbum(std::string& json) override {
    return LogFailedAnswer("GetPhotoAlbum", m_pInner->GetPhotoAlbum(json));
  }
  int AddPhotoAlbum(std::string& name, std::string& result) override {
    return LogFailedAnswer("AddPhotoAlbum", m_pInner->AddPhotoAlbum(name, result));
  }
  int DeletePhotoAlbum(std::string& albumId) override {
    return LogFailedAnswer("DeletePhotoAlbum", m_pInner->DeletePhotoAlbum(albumId));
  }
  int UpdatePhotoAlbum(std::string& albumId, std::string& name) override {
    return LogFailedAnswer("UpdatePhotoAlbum", m_pInner->UpdatePhotoAlbum(albumId, name));
  }
  int GetPhotoShortcut(std::string& photoId, int width, std::string& picture, std::string& photoPath) override {
    return LogFailedAnswer("GetPhotoShortcut", m_pInner->GetPhotoShortcut(photoId, width, picture, photoPath));
  }
  int ImportPhoto(std::string& files, std::string& albumId, TavroProgress progress, int* cancel,
                  std::string& result) override {
    return LogFailedAnswer("ImportPhoto", m_pInner->ImportPhoto(files, albumId, progress, cancel, result));
  }
  int GetPhoto(std::string& albumId, int start, int count, TavroListCallback list, std::string& user) override {
    return LogFailedAnswer("GetPhoto", m_pInner->GetPhoto(albumId, start, count, list, user));
  }
  int DeletePhoto(std::string& items) override { return LogFailedAnswer("DeletePhoto", m_pInner->DeletePhoto(items)); }
  // The output comes first here: url can be written by the inner device, while mediaPath is const
  // and serves as input only.
  int GetMediaPlayUrl(std::string& url, const std::string& mediaPath) override {
    return LogFailedAnswer("GetMediaPlayUrl", m_pInner->GetMediaPlayUrl(url, mediaPath));
  }

 protected:
  // Protected rather than private, because CLoggedAndroidDevice forwards its additional operations
  // through the same pointer.
  boost::shared_ptr<Interface> m_pInner;
};

// A pure virtual method added to ITavroDevice needs a forwarder in the template, or this class
// becomes abstract and cannot be created. A virtual method with a body would compile without one,
// but would then run on the wrapper instead of the inner device.
typedef CLoggedDeviceOf<ITavroDevice> CLoggedDevice;

// Builds on the template with ITavroAndroidDevice as the interface, so that interface must declare
// all the methods the template overrides. The inherited constructor takes the inner Android device
// under the same rule that it is not null.
class CLoggedAndroidDevice : public CLoggedDeviceOf<ITavroAndroidDevice> {
 public:
  using CLoggedDeviceOf<ITavroAndroidDevice>::CLoggedDeviceOf;
  // Unlike GetIdentify in the template, this one returns a code, so its failures can be logged.
  int GetDeviceIdentify(std::string& id) override {
    return LogFailedAnswer("GetDeviceIdentify", m_pInner->GetDeviceIdentify(id));
  }
  // Only the inner device is shut down; the wrapper still holds it afterwards and goes on
  // forwarding calls to it.
  int UnInit() override { return LogFailedAnswer("UnInit", m_pInner->UnInit()); }
  int StartApp(std::string& component) override { return LogFailedAnswer("StartApp", m_pInner->StartApp(component)); }
  // The inner device receives the caller's sink itself, so events do not pass through this
  // wrapper; only the result of the registration is logged.
  int RegisterAutoNotifyEvent(boost::shared_ptr<ITavroDeviceEvent> sink) override {
    return LogFailedAnswer("RegisterAutoNotifyEvent", m_pInner->RegisterAutoNotifyEvent(sink));
  }
};
