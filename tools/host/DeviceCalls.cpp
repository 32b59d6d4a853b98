// Device operations by name: one row per slot of the device interface, with the members of its JSON argument.
#include "DeviceCalls.h"

#include <algorithm>
#include <functional>
#include <map>
#include <vector>

#include "CallExamples.h"
#include "FileSystemStore.h"
#include "HostEvents.h"
#include "HostOutput.h"
#include "ProgressLabels.h"
#include "Ostrana/ITavroAndroidDevice.h"

namespace host {
namespace {

// The kinds of argument members: texts (other JSON values count as their compact text) and numbers.
enum MemberKind { kText, kNumber };
// The name is both the JSON key and the word printed in the help. Of the two kinds only kNumber is
// checked, since In turns a JSON value of another type into text.
struct Member {
  const char* name;
  MemberKind kind;
};

// The arguments of one call. Texts come from the JSON members of the same name (other JSON values as
// their compact text); outputs are reported in the result.
class CDeviceCall {
 public:
  // The arguments are copied, so the caller's value stays as it was when a lookup adds to m_args.
  // They must be a JSON object or null, as members are looked up by name.
  CDeviceCall(const std::string& name, const Json::Value& args, boost::shared_ptr<ITavroDevice> device)
      : m_strName(name), m_args(args), m_pDevice(std::move(device)) {}

  // Looks the member up once and keeps the text, so a second In of the same key returns the same
  // string, with whatever the device wrote into it. A std::map never moves its entries, so the
  // references of several In calls stay valid side by side in one argument list.
  std::string& In(const char* key) {
    auto it = m_mapIn.find(key);
    if (it == m_mapIn.end()) {
      // On a non-const value this lookup adds a null member for a missing key. That is harmless
      // here, because null reads as "" below and as 0 in Int.
      const Json::Value& value = m_args[key];
      // A JSON string is taken without its quotes, anything else as JSON text: "items":[1,2] gives
      // [1,2], 5 gives 5 and true gives true.
      it = m_mapIn.emplace(key, value.isString() ? value.asString() : value.isNull() ? "" : Compact(value)).first;
    }
    return it->second;
  }
  // Merely asking for an output creates its entry, empty at first. So an output the device leaves
  // alone still counts in Result, and the number of Out keys a row uses decides the form of its
  // result.
  std::string& Out(const char* key) { return m_mapOut[key]; }
  // An output that starts as the input of the same name.
  std::string& InOut(const char* key) { return Out(key) = In(key); }
  // A missing member gives 0 and true gives 1. JsonCpp counts a whole real such as 2.0 as an int,
  // while 2.5 or a value outside the int range would end as 0; CheckDeviceCall turns those away
  // before a call runs.
  int Int(const char* key) {
    const Json::Value& value = m_args[key];
    return value.isInt() ? value.asInt() : value.isBool() ? static_cast<int>(value.asBool()) : 0;
  }
  // The pointer is valid only as long as this object, so a device must not use it after the row's
  // run has returned. This class never changes the flag from 0 itself.
  int* Cancel() { return &m_nCancel; }
  // List entries go to the printer and not into m_mapOut, so a row that uses just List, such as
  // GetSMS, ends without a result of its own.
  TavroListCallback List() { return TavroListCallback(new CListPrinter(m_strName)); }
  // The "items" text is handed over for every call, also for one without such a member, like
  // ConnectToDevice, where it is the empty text.
  TavroProgress Progress() { return TavroProgress(new CProgressPrinter(m_strName, SentBytes(m_strName, In("items")))); }
  void SetResult(const Json::Value& result) { m_result = result; }
  // Runs op on the device's file system for the "root" member; 7 when the device hands out none.
  int OnFiles(const std::function<int(ITavroFileSystem&)>& op) {
    // The local pointer holds the file system for as long as op runs. Op is called before this
    // method returns, so the rows' lambdas may capture their locals by reference.
    boost::shared_ptr<ITavroFileSystem> files = FileSystemFor(m_pDevice, In("root"));
    return files ? op(*files) : 7;
  }

  // One output gives the result itself, several an object of them.
  Json::Value Result() const {
    // A value given to SetResult wins over the outputs. With neither, the null m_result is
    // returned, which RunDeviceCall takes as "no result"; a false from SetResult is not null and
    // is still reported.
    if (!m_result.isNull() || m_mapOut.empty())
      return m_result;
    // With one output its key is dropped: GetDeviceName, which fills just "name", reports the name
    // itself and not an object around it.
    if (m_mapOut.size() == 1)
      return JsonOrText(m_mapOut.begin()->second);
    // With two or more outputs the keys are needed to tell them apart: GetMirrorScreenShort
    // reports an object with "first" and "second".
    Json::Value result(Json::objectValue);
    for (const auto& out : m_mapOut)
      result[out.first] = JsonOrText(out.second);
    return result;
  }

 private:
  // An empty indentation makes JsonCpp write everything on one line without extra blanks, for
  // example {"a":1}.
  static std::string Compact(const Json::Value& value) {
    Json::StreamWriterBuilder builder;
    builder["indentation"] = "";
    return Json::writeString(builder, value);
  }

  std::string m_strName;
  // Must stay an object or null: In and Int look members up by name and may add null ones.
  Json::Value m_args;
  // A std::map on purpose of its stable references: rows hold several of them at once while later
  // In calls insert more entries. A container that moves its elements would leave them dangling.
  // The same holds for m_mapOut.
  std::map<std::string, std::string> m_mapIn;
  std::map<std::string, std::string> m_mapOut;
  // Null means that no row has set a result, and Result then turns to the outputs.
  Json::Value m_result;
  int m_nCancel = 0;
  // Shared, so the device outlives the call; OnFiles needs this pointer form to ask for the file
  // system.
  boost::shared_ptr<ITavroDevice> m_pDevice;
};

// Copies the record member by member under the struct's own field names, so those names are part
// of the printed result.
Json::Value DeviceInfoJson(const Tavro_DeviceInfo& info) {
  Json::Value json;
  json["DeviceName"] = info.DeviceName;
  json["Brand"] = info.Brand;
  json["Model"] = info.Model;
  json["SDKVersionName"] = info.SDKVersionName;
  json["Resolution"] = info.Resolution;
  json["Root"] = info.Root;
  json["SDKVersionID"] = info.SDKVersionID;
  json["SerialNum"] = info.SerialNum;
  json["IMEI"] = info.IMEI;
  json["MAC"] = info.MAC;
  json["BluetoothAddress"] = info.BluetoothAddress;
  json["CPUArchitecture"] = info.CPUArchitecture;
  json["RegionInfo"] = info.RegionInfo;
  json["Power"] = info.Power;
  // The explicit Json::Int64 names the JsonCpp constructor to use, so sizes above the 32-bit range
  // keep their value.
  json["TotalDiskSize"] = Json::Int64(info.TotalDiskSize);
  json["FreeDiskSize"] = Json::Int64(info.FreeDiskSize);
  // Set up as an array before the loop, so a phone without numbers gives [] and not null.
  Json::Value& numbers = json["PhoneNumber"] = Json::Value(Json::arrayValue);
  for (const auto& number : info.PhoneNumber)
    numbers.append(number);
  return json;
}

typedef ITavroDevice D;
typedef CDeviceCall C;

// A template, because the Android rows take the derived interface and the others the base one.
// Each lambda thus gets the type it calls, and the one cast between them stays in RunDeviceCall.
template <typename Device>
struct CallRowOf {
  // Each key that run reads from the user must be listed here, or CheckDeviceCall rejects it as
  // unknown. The help and the examples follow this order.
  std::vector<Member> members;
  // Returns the code to report, where 0 is success. Results travel through C, by Out, InOut or
  // SetResult.
  std::function<int(Device&, C&)> run;
};
typedef CallRowOf<D> CallRow;

// Built on first use and kept until the program ends, so pointers to its rows stay valid. The map
// sorts the help by name. Names must be unique: of two rows with one name, the initializer list
// keeps the first and silently drops the second.
const std::map<std::string, CallRow>& Calls() {
  static const std::map<std::string, CallRow> calls = {
      {"GetIdentify",
       {{},
        [](D& d, C& c) {
          // The row answers 0 itself, so this call counts as a success whatever identifier comes
          // back, even an empty one.
          d.GetIdentify(c.Out("id"));
          return 0;
        }}},
      {"GetConnectMode",
       {{},
        [](D& d, C& c) {
          // Given a start value, so that the number reported below is defined even if the device
          // does not set it.
          Tavro_ConnectMode mode = Tavro_ConnectMode_USB;
          d.GetConnectMode(mode);
          c.SetResult(static_cast<int>(mode));
          return 0;
        }}},
      {"GetPlatform",
       {{},
        [](D& d, C& c) {
          Tavro_DevicePlatform platform = Tavro_DevicePlatform_IOS;
          d.GetPlatform(platform);
          c.SetResult(static_cast<int>(platform));
          return 0;
        }}},
      {"ConnectToDevice",
       {{{"text", kText}}, [](D& d, C& c) { return d.ConnectToDevice(c.Progress(), c.In("text")); }}},
      {"GetDeviceInfoRecord",
       {{{"more", kNumber}},
        [](D& d, C& c) {
          Tavro_DeviceInfo info;
          // The type of the second argument picks the overload: the record here, the JSON text in
          // the GetDeviceInfo row. The record is reported even when the code is not 0.
          int code = d.GetDeviceInfo(c.Int("more") != 0, info);
          c.SetResult(DeviceInfoJson(info));
          return code;
        }}},
      {"GetDeviceInfo",
       {{{"more", kNumber}}, [](D& d, C& c) { return d.GetDeviceInfo(c.Int("more"), c.Out("json")); }}},
      {"DisConnectDevice", {{}, [](D& d, C&) { return d.DisConnectDevice(); }}},
      {"GetScreenShortcut",
       {{{"picture", kText}, {"text", kText}},
        [](D& d, C& c) { return d.GetScreenShortcut(c.InOut("picture"), c.Progress(), c.In("text")); }}},
      {"SetiTunesAutoStart", {{{"on", kNumber}}, [](D& d, C& c) { return d.SetiTunesAutoStart(c.Int("on") != 0); }}},
      {"SetDeviceName", {{{"name", kText}}, [](D& d, C& c) { return d.SetDeviceName(c.In("name")); }}},
      {"GetDeviceName", {{}, [](D& d, C& c) { return d.GetDeviceName(c.Out("name")); }}},
      {"ZipDirToOneFile",
       {{{"folder", kText}, {"file", kText}},
        [](D& d, C& c) { return d.ZipDirToOneFile(c.In("folder"), c.In("file")); }}},
      {"GetIos11NoteData",
       {{{"data", kText}, {"text", kText}},
        [](D& d, C& c) {
          // A reference to the text cached in C, not a copy, so the pointer taken from it stays
          // valid during the call. The length goes along separately, as the bytes are passed
          // without relying on a closing zero.
          const std::string& data = c.In("data");
          return d.GetIos11NoteData(c.In("text"), reinterpret_cast<const unsigned char*>(data.data()),
                                    static_cast<int>(data.size()));
        }}},
      {"SetWallpaper", {{{"picture", kText}}, [](D& d, C& c) { return d.SetWallpaper(c.In("picture")); }}},
      {"GetMirrorScreenShort",
       {{{"first", kText}, {"second", kText}, {"mode", kNumber}},
        [](D& d, C& c) { return d.GetMirrorScreenShort(c.InOut("first"), c.InOut("second"), c.Int("mode")); }}},
      {"GetBackSqlite",
       {{{"folder", kText}},
        [](D& d, C& c) {
          // Eight outputs are requested before the device runs, so the result is an object with
          // all eight keys, empty ones included. The order in which the compiler evaluates them
          // does not matter, since no Out call moves another's string.
          return d.GetBackSqlite(c.In("folder"), c.Out("sms"), c.Out("addressBook"), c.Out("callHistory"),
                                 c.Out("notes"), c.Out("calendar"), c.Out("bookmarks"), c.Out("history"),
                                 c.Out("photos"));
        }}},
      {"GetBackupInstance",
       {{},
        [](D& d, C& c) {
          // The instance itself has no JSON form, so only its presence is reported, as true or
          // false, with code 0 in both cases.
          c.SetResult(static_cast<bool>(d.GetBackupInstance()));
          return 0;
        }}},
      {"Backup",
       {{{"folder", kText}}, [](D& d, C& c) { return d.Backup(c.In("folder"), c.Progress(), c.Cancel(), nullptr); }}},
      {"Restore",
       {{{"folder", kText}, {"password", kText}},
        [](D& d, C& c) { return d.Restore(c.In("folder"), c.In("password"), c.Progress(), nullptr); }}},
      {"DeviceInvoke",
       {{{"request", kText}}, [](D& d, C& c) { return d.DeviceInvoke(c.In("request"), c.Out("result")); }}},
      {"GetBatteryState", {{}, [](D& d, C& c) { return d.GetBatteryState(c.Out("json")); }}},
      {"GetBackupInfo",
       {{{"folder", kText}}, [](D& d, C& c) { return d.GetBackupInfo(c.In("folder"), c.Out("json")); }}},
      {"GetFileSystemInstance",
       {{{"root", kText}},
        [](D& d, C& c) {
          // Tells by true or false whether the device hands out a file system for this root.
          // Unlike the "FileSystem." operations, a missing one is no failure here: the code stays
          // 0.
          c.SetResult(static_cast<bool>(d.GetFileSystemInstance(c.In("root"))));
          return 0;
        }}},
      {"GetSMS", {{{"user", kText}}, [](D& d, C& c) { return d.GetSMS(c.List(), c.Progress(), c.In("user")); }}},
      {"UpdateSMS",
       {{{"items", kText}, {"text", kText}},
        [](D& d, C& c) { return d.UpdateSMS(c.In("items"), c.Progress(), c.In("text"), c.Out("result")); }}},
      {"DeleteSMS", {{{"items", kText}}, [](D& d, C& c) { return d.DeleteSMS(c.In("items")); }}},
      {"GetCallhistroy", {{{"user", kText}}, [](D& d, C& c) { return d.GetCallhistroy(c.List(), c.In("user")); }}},
      {"GetBookmark", {{{"user", kText}}, [](D& d, C& c) { return d.GetBookmark(c.List(), c.In("user")); }}},
      {"UpdateBookmark",
       {{{"items", kText}, {"text", kText}},
        [](D& d, C& c) { return d.UpdateBookmark(c.In("items"), c.Progress(), c.In("text"), c.Out("result")); }}},
      {"GetNotes", {{{"user", kText}}, [](D& d, C& c) { return d.GetNotes(c.List(), c.Progress(), c.In("user")); }}},
      {"UpdateNotes",
       {{{"items", kText}, {"text", kText}},
        [](D& d, C& c) { return d.UpdateNotes(c.In("items"), c.Progress(), c.In("text"), c.Out("result")); }}},
      {"DeleteNotes", {{{"items", kText}}, [](D& d, C& c) { return d.DeleteNotes(c.In("items")); }}},
      {"GetContactGroup", {{}, [](D& d, C& c) { return d.GetContactGroup(c.Out("json")); }}},
      {"GetContact", {{{"user", kText}}, [](D& d, C& c) { return d.GetContact(c.List(), c.In("user")); }}},
      {"UpdateContactGroup",
       {{{"items", kText}}, [](D& d, C& c) { return d.UpdateContactGroup(c.In("items"), c.Out("result")); }}},
      {"UpdateContact",
       {{{"items", kText}, {"text", kText}},
        [](D& d, C& c) { return d.UpdateContact(c.In("items"), c.Progress(), c.In("text"), c.Out("result")); }}},
      {"UpdateCallhistroy",
       {{{"items", kText}, {"text", kText}},
        [](D& d, C& c) { return d.UpdateCallhistroy(c.In("items"), c.Progress(), c.In("text"), c.Out("result")); }}},
      {"DeleteCallhistroy", {{{"items", kText}}, [](D& d, C& c) { return d.DeleteCallhistroy(c.In("items")); }}},
      {"GetApp",
       {{{"sizes", kNumber}, {"user", kText}},
        [](D& d, C& c) { return d.GetApp(c.Int("sizes"), c.List(), c.In("user")); }}},
      {"GetAPPIcon",
       {{{"id", kText}, {"width", kNumber}, {"picture", kText}},
        [](D& d, C& c) { return d.GetAPPIcon(c.In("id"), c.Int("width"), c.InOut("picture")); }}},
      {"UninstallApp", {{{"items", kText}}, [](D& d, C& c) { return d.UninstallApp(c.In("items"), c.Progress()); }}},
      {"InstallApp",
       {{{"items", kText}}, [](D& d, C& c) { return d.InstallApp(c.In("items"), c.Progress(), c.Out("result")); }}},
      {"BackupApp",
       {{{"items", kText}, {"kind", kNumber}},
        [](D& d, C& c) { return d.BackupApp(c.In("items"), c.Int("kind"), c.Progress(), c.Cancel()); }}},
      {"GetEBook",
       {{{"album", kText}, {"user", kText}},
        [](D& d, C& c) { return d.GetEBook(c.In("album"), c.List(), c.In("user")); }}},
      {"GetEBookAlbum", {{}, [](D& d, C& c) { return d.GetEBookAlbum(c.Out("json")); }}},
      {"ImportEBook",
       {{{"items", kText}, {"album", kText}},
        [](D& d, C& c) {
          return d.ImportEBook(c.In("items"), c.In("album"), c.Progress(), c.Cancel(), c.Out("result"));
        }}},
      {"DeleteEBook", {{{"items", kText}}, [](D& d, C& c) { return d.DeleteEBook(c.In("items")); }}},
      {"SendMsg",
       {{{"numbers", kText}, {"content", kText}, {"id", kText}},
        [](D& d, C& c) { return d.SendMsg(c.In("numbers"), c.In("content"), c.In("id")); }}},
      {"Call", {{{"number", kText}}, [](D& d, C& c) { return d.Call(c.In("number")); }}},
      {"SetRingtone",
       {{{"id", kText}, {"mode", kNumber}},
        [](D& d, C& c) { return d.SetRingtone(c.In("id"), static_cast<Tavro_RingtoneMode>(c.Int("mode"))); }}},
      {"MoveApp",
       {{{"package", kText}, {"target", kNumber}},
        [](D& d, C& c) { return d.MoveApp(c.In("package"), c.Int("target")); }}},
      {"GetRootDirectory", {{}, [](D& d, C& c) { return d.GetRootDirectory(c.Out("json")); }}},
      {"GetMusicAlbum", {{}, [](D& d, C& c) { return d.GetMusicAlbum(c.Out("json")); }}},
      {"AddMusicAlbum", {{{"name", kText}}, [](D& d, C& c) { return d.AddMusicAlbum(c.In("name"), c.Out("result")); }}},
      {"DeleteMusicAlbum", {{{"album", kText}}, [](D& d, C& c) { return d.DeleteMusicAlbum(c.In("album")); }}},
      {"UpdateMusicAlbum",
       {{{"album", kText}, {"name", kText}},
        [](D& d, C& c) { return d.UpdateMusicAlbum(c.In("album"), c.In("name")); }}},
      {"GetMusicShortcut",
       {{{"id", kText}, {"width", kNumber}, {"path", kText}, {"picture", kText}},
        [](D& d, C& c) { return d.GetMusicShortcut(c.In("id"), c.Int("width"), c.InOut("picture"), c.In("path")); }}},
      {"ImportMusic",
       {{{"items", kText}, {"album", kText}},
        [](D& d,
           C& c) { return d.ImportMusic(c.In("items"), c.In("album"), c.Progress(), c.Cancel(), c.Out("result")); }}},
      {"DeleteMusic", {{{"items", kText}}, [](D& d, C& c) { return d.DeleteMusic(c.In("items")); }}},
      {"GetMusic",
       {{{"album", kText}, {"start", kNumber}, {"count", kNumber}, {"user", kText}},
        [](D& d, C& c) { return d.GetMusic(c.In("album"), c.Int("start"), c.Int("count"), c.List(), c.In("user")); }}},
      {"AddMusicToPlayList",
       {{{"items", kText}, {"album", kText}},
        [](D& d, C& c) { return d.AddMusicToPlayList(c.In("items"), c.In("album")); }}},
      {"GetVoiceMemo", {{{"user", kText}}, [](D& d, C& c) { return d.GetVoiceMemo(c.List(), c.In("user")); }}},
      {"AddVoiceMemo",
       {{{"items", kText}}, [](D& d, C& c) { return d.AddVoiceMemo(c.In("items"), c.Progress(), c.Out("result")); }}},
      {"DeleteVoiceMemo", {{{"items", kText}}, [](D& d, C& c) { return d.DeleteVoiceMemo(c.In("items")); }}},
      {"GetVideo",
       {{{"album", kText}, {"start", kNumber}, {"count", kNumber}, {"user", kText}},
        [](D& d, C& c) { return d.GetVideo(c.In("album"), c.Int("start"), c.Int("count"), c.List(), c.In("user")); }}},
      {"GetVideoAlbum", {{}, [](D& d, C& c) { return d.GetVideoAlbum(c.Out("json")); }}},
      {"AddVideoAlbum", {{{"name", kText}}, [](D& d, C& c) { return d.AddVideoAlbum(c.In("name"), c.Out("result")); }}},
      {"DeleteVideoAlbum", {{{"album", kText}}, [](D& d, C& c) { return d.DeleteVideoAlbum(c.In("album")); }}},
      {"UpdateVideoAlbum",
       {{{"album", kText}, {"name", kText}},
        [](D& d, C& c) { return d.UpdateVideoAlbum(c.In("album"), c.In("name")); }}},
      {"GetVideoShortcut",
       {{{"id", kText}, {"width", kNumber}, {"path", kText}, {"picture", kText}},
        [](D& d, C& c) { return d.GetVideoShortcut(c.In("id"), c.Int("width"), c.InOut("picture"), c.In("path")); }}},
      {"ImportVideo",
       {{{"items", kText}, {"album", kText}},
        [](D& d,
           C& c) { return d.ImportVideo(c.In("items"), c.In("album"), c.Progress(), c.Cancel(), c.Out("result")); }}},
      {"DeleteVideo", {{{"items", kText}}, [](D& d, C& c) { return d.DeleteVideo(c.In("items")); }}},
      {"GetRingtone", {{{"user", kText}}, [](D& d, C& c) { return d.GetRingtone(c.List(), c.In("user")); }}},
      {"ImportRingtone",
       {{{"items", kText}},
        [](D& d, C& c) { return d.ImportRingtone(c.In("items"), c.Progress(), c.Cancel(), c.Out("result")); }}},
      {"DeleteRingtone", {{{"items", kText}}, [](D& d, C& c) { return d.DeleteRingtone(c.In("items")); }}},
      {"GetPhotoAlbum", {{}, [](D& d, C& c) { return d.GetPhotoAlbum(c.Out("json")); }}},
      {"AddPhotoAlbum", {{{"name", kText}}, [](D& d, C& c) { return d.AddPhotoAlbum(c.In("name"), c.Out("result")); }}},
      {"DeletePhotoAlbum", {{{"album", kText}}, [](D& d, C& c) { return d.DeletePhotoAlbum(c.In("album")); }}},
      {"UpdatePhotoAlbum",
       {{{"album", kText}, {"name", kText}},
        [](D& d, C& c) { return d.UpdatePhotoAlbum(c.In("album"), c.In("name")); }}},
      {"GetPhotoShortcut",
       {{{"id", kText}, {"width", kNumber}, {"path", kText}, {"picture", kText}},
        [](D& d, C& c) { return d.GetPhotoShortcut(c.In("id"), c.Int("width"), c.InOut("picture"), c.In("path")); }}},
      {"ImportPhoto",
       {{{"items", kText}, {"album", kText}},
        [](D& d,
           C& c) { return d.ImportPhoto(c.In("items"), c.In("album"), c.Progress(), c.Cancel(), c.Out("result")); }}},
      {"GetPhoto",
       {{{"album", kText}, {"start", kNumber}, {"count", kNumber}, {"user", kText}},
        [](D& d, C& c) { return d.GetPhoto(c.In("album"), c.Int("start"), c.Int("count"), c.List(), c.In("user")); }}},
      {"DeletePhoto", {{{"items", kText}}, [](D& d, C& c) { return d.DeletePhoto(c.In("items")); }}},
      {"GetMediaPlayUrl",
       {{{"path", kText}}, [](D& d, C& c) { return d.GetMediaPlayUrl(c.Out("url"), c.In("path")); }}},
  };
  return calls;
}

// The operations of a device's file system, by "FileSystem." and the operation's name; "root" picks the
// object ("USER", "SYSTEM" or an app's bundle identifier on an iPhone).
const std::map<std::string, CallRow>& FileSystemCalls() {
  // These rows ignore their device argument, because OnFiles uses the one held by C. They keep the
  // row type of Calls even so, which lets InterRow search both tables in one loop.
  static const std::map<std::string, CallRow> calls = {
      {"FileSystem.CreateDir",
       {{{"root", kText}, {"parent", kText}, {"name", kText}},
        [](D&, C& c) {
          return c.OnFiles(
              [&](ITavroFileSystem& f) { return f.CreateDir(c.In("parent"), c.In("name"), c.Out("json")); });
        }}},
      {"FileSystem.GetFileType",
       {{{"root", kText}, {"path", kText}},
        [](D&, C& c) {
          return c.OnFiles([&](ITavroFileSystem& f) {
            // Starts at 0, so a failed query still reports a defined number next to its code.
            Tavro_FileType type = static_cast<Tavro_FileType>(0);
            const int code = f.GetFileType(c.In("path"), &type);
            // Set inside the lambda, so when there is no file system and the code is 7, the line
            // has no result at all.
            c.SetResult(static_cast<int>(type));
            return code;
          });
        }}},
      {"FileSystem.GetFileInfo",
       {{{"root", kText}, {"path", kText}},
        [](D&, C& c) {
          return c.OnFiles([&](ITavroFileSystem& f) { return f.GetFileInfo(c.In("path"), c.Out("json")); });
        }}},
      {"FileSystem.GetFileList",
       {{{"root", kText}, {"dir", kText}, {"recursive", kNumber}},
        [](D&, C& c) {
          return c.OnFiles(
              [&](ITavroFileSystem& f) { return f.GetFileList(c.In("dir"), c.Int("recursive"), c.Out("json")); });
        }}},
      {"FileSystem.DeleteFile",
       {{{"root", kText}, {"path", kText}},
        [](D&, C& c) { return c.OnFiles([&](ITavroFileSystem& f) { return f.DeleteFile(c.In("path")); }); }}},
      {"FileSystem.CopyFileToDevice",
       {{{"root", kText}, {"items", kText}, {"target", kText}},
        [](D&, C& c) {
          return c.OnFiles([&](ITavroFileSystem& f) {
            // The finished request list comes back as "json", while progress is printed as the
            // copy runs.
            return f.CopyFileToDevice(c.In("items"), c.In("target"), c.Out("json"), c.Cancel(), c.Progress());
          });
        }}},
      {"FileSystem.CopyFileToLocal",
       {{{"root", kText}, {"items", kText}},
        [](D&, C& c) {
          return c.OnFiles(
              [&](ITavroFileSystem& f) { return f.CopyFileToLocal(c.In("items"), c.Cancel(), c.Progress()); });
        }}},
  };
  return calls;
}

typedef ITavroAndroidDevice A;
typedef CallRowOf<A> AndroidCallRow;

// The Android device's own operations, after the device interface's.
const std::map<std::string, AndroidCallRow>& AndroidCalls() {
  // A row here may only run on a device that IsAndroid accepts. A name that also stood in Calls or
  // FileSystemCalls would never be reached, since InterRow is asked first.
  static const std::map<std::string, AndroidCallRow> calls = {
      {"GetDeviceIdentify", {{}, [](A& d, C& c) { return d.GetDeviceIdentify(c.Out("id")); }}},
      {"UnInit", {{}, [](A& d, C&) { return d.UnInit(); }}},
      {"StartApp", {{{"component", kText}}, [](A& d, C& c) { return d.StartApp(c.In("component")); }}},
      {"RegisterAutoNotifyEvent",
       {{},
        [](A& d, C&) { return d.RegisterAutoNotifyEvent(boost::shared_ptr<ITavroDeviceEvent>(new CDeviceSink())); }}},
  };
  return calls;
}

bool IsAndroid(ITavroDevice& device) {
  // Starts as iOS, so a device that leaves the value alone counts as not Android, and
  // RunDeviceCall does not cast it to the Android interface.
  Tavro_DevicePlatform platform = Tavro_DevicePlatform_IOS;
  device.GetPlatform(platform);
  return platform == Tavro_DevicePlatform_Android;
}

// The example argument of a call on the default simulated iPhone, or on the Android phone.
std::string InterExample(const std::string& call, const std::vector<Member>& members, bool android) {
  std::string example;
  for (const Member& member : members) {
    // The empty text marks the first member, which opens the brace; later ones add a comma.
    // CallExampleValue returns JSON text, quotes included, so it is appended as it is. For MoveApp
    // with the values "a" and 1 the text grows to {"package":"a" and then
    // {"package":"a","target":1.
    example += (example.empty() ? "{" : ",") + std::string("\"") + member.name +
               "\":" + CallExampleValue(call, member.name, member.kind == kNumber, android);
  }
  // A call without members stays a bare name, like GetPlatform; otherwise the brace is closed
  // here, as in MoveApp={"package":"a","target":1}.
  return call + (example.empty() ? "" : "=" + example + "}");
}

// The help lines of one table: each call with its members, then an example the host takes (and the Android
// phone's where it needs other values).
template <typename Rows>
void InterHelp(const Rows& rows, std::string& help) {
  for (const auto& call : rows) {
    help += "  " + call.first;
    // Two blanks set the first member off from the name, commas part the rest: "  MoveApp
    // package, target (number)". A call without members gets no separator.
    const char* separator = "  ";
    for (const Member& member : call.second.members) {
      help += separator + std::string(member.name) + (member.kind == kNumber ? " (number)" : "");
      separator = ", ";
    }
    const std::string example = InterExample(call.first, call.second.members, false);
    const std::string android = InterExample(call.first, call.second.members, true);
    // The single quotes keep a Unix shell from eating the double quotes of the JSON.
    help += "\n    e.g. --call '" + example + "'\n";
    if (android != example)
      help += "    e.g. on Android: --call '" + android + "'\n";
  }
}

// The row of a call on any device: a device operation or a file-system one; null for another name.
const CallRow* InterRow(const std::string& name) {
  // Pointers to the tables, as a braced list would otherwise copy both maps and the returned row
  // would die with the copy.
  for (const auto* table : {&Calls(), &FileSystemCalls()}) {
    const auto it = table->find(name);
    if (it != table->end())
      return &it->second;
  }
  return nullptr;
}

// The members of the named operation in any table, or null for an unknown name.
const std::vector<Member>* InterMembers(const std::string& name) {
  if (const CallRow* row = InterRow(name))
    return &row->members;
  // Searched last, in step with RunDeviceCall, which uses an Android row only when InterRow finds
  // none.
  const auto android = AndroidCalls().find(name);
  return android != AndroidCalls().end() ? &android->second.members : nullptr;
}

}  // namespace

// The call lists come from the same tables that run the calls, so a new row shows up here by
// itself; only the notes at the end are kept by hand.
std::string DeviceCallsHelp() {
  std::string help =
      "Device operations for --call NAME[=JSON], with the members of the JSON object (texts, or numbers\n"
      "where marked; a member left out counts as \"\" or 0):\n";
  InterHelp(Calls(), help);
  help += "Operations of Android devices only:\n";
  InterHelp(AndroidCalls(), help);
  help += "Operations of the file system of a root (\"root\": USER, SYSTEM or an app's bundle identifier):\n";
  InterHelp(FileSystemCalls(), help);
  help +=
      "Notes:\n"
      "  UpdateContact: \"items\" lists the contacts by \"Operator\" (1 add, 2 change, 3 delete). A changed contact\n"
      "  replaces the phone's FirstName, MiddleName, LastName, Job, Department, Company, Note and NickerName:\n"
      "  a text left out or empty is erased on the phone, the keep marker \"zentrovanull\" keeps the phone's\n"
      "  value. Its birthday stays, its photo too unless \"UpdateHead\" is 2 (\"Photo\" replaces it) or 3\n"
      "  (removed), and its items stay unless listed with their \"Operator\".\n";
  return help;
}

// Needs no device, only the tables, so it can run before one is connected. It stops at the first
// problem and writes error only when it returns false.
bool CheckDeviceCall(const std::string& name, const std::string& jsonArgs, std::string& error) {
  const std::vector<Member>* members = InterMembers(name);
  if (!members) {
    error = "--call " + name + ": no such device operation (see --help)";
    return false;
  }
  // No argument is valid for every call: its members then read as "" or 0.
  if (jsonArgs.empty())
    return true;
  const Json::Value args = JsonOrText(jsonArgs);
  // Catches text that is no JSON as well as valid JSON of another kind, such as a list or a
  // number.
  if (!args.isObject()) {
    error = "--call " + name + ": the argument is not a JSON object: " + jsonArgs;
    return false;
  }
  for (const std::string& key : args.getMemberNames()) {
    // Compares the characters, as key is a std::string, and not the pointers. An unknown key is
    // refused, so a misspelt member does not quietly count as "" or 0.
    const auto member = std::find_if(members->begin(), members->end(), [&](const Member& m) { return key == m.name; });
    if (member == members->end()) {
      error = "--call " + name + ": no argument member \"" + key + "\" (see --help)";
      return false;
    }
    // Booleans pass because Int reads them as 1 and 0. So {"width":60} and {"more":true} are
    // accepted, while {"width":"60"}, {"width":2.5} and a null are refused, although leaving the
    // member out is fine.
    if (member->kind == kNumber && !args[key].isInt() && !args[key].isBool()) {
      error = "--call " + name + ": argument member \"" + key + "\" is not a number";
      return false;
    }
  }
  return true;
}

// ConnectToDevice's answer when the phone no longer holds this computer's pair record.
constexpr int kPhoneForgotHost = 2001;

// Prints one closing line for the call, whether it ran or was refused, and returns true only for
// code 0. The device must not be null: a call that passes the check uses it directly.
bool RunDeviceCall(const boost::shared_ptr<ITavroDevice>& device, const std::string& name,
                   const std::string& jsonArgs) {
  Json::Value line;
  line["call"] = name;
  std::string error;
  const CallRow* row = InterRow(name);
  // Stays -1 when the call is refused, so the return value is false; the line then has "error" and
  // no "code".
  int code = -1;
  // This check has to come first. Once it passes, the name is known to some table, so a null row
  // can only mean an Android operation.
  if (!CheckDeviceCall(name, jsonArgs, error)) {
    line["error"] = error;
  } else if (!row && !IsAndroid(*device)) {
    line["error"] = "an operation of Android devices only";
  } else {
    // The empty argument becomes an empty object, as it has no JSON to parse and CDeviceCall looks
    // its members up by name.
    const Json::Value args = jsonArgs.empty() ? Json::Value(Json::objectValue) : JsonOrText(jsonArgs);
    CDeviceCall call(name, args, device);
    // Both steps of the Android branch rest on the tests above: at finds the name because
    // CheckDeviceCall knew it, and the cast fits because IsAndroid said so.
    code =
        row ? row->run(*device, call) : AndroidCalls().at(name).run(static_cast<ITavroAndroidDevice&>(*device), call);
    line["code"] = code;
    // Read only after run has returned, since the device fills the outputs during the call. It is
    // taken for failed calls too, so partial results are shown beside their code.
    const Json::Value result = call.Result();
    if (!result.isNull())
      line["result"] = result;
    // The name is tested along with the code, so the same number from another operation does not
    // bring up this advice.
    if (name == "ConnectToDevice" && code == kPhoneForgotHost)
      line["message"] = "the phone no longer trusts this computer: connect again and tap Trust on the phone";
    AddFailure(line, code);
  }
  PrintLine(line);
  return code == 0;
}

}  // namespace host
