// The phone's backup folder: the backup of its information, records and user apps into a folder on the computer,
// the restore from one, and the folder's summary. The folder's entries are the backup reader's.
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>

#include "CopyFileParam.h"
#include "JsonCovert.h"
#include "JsonText.h"
#include "JsonWriter.h"
#include "TimeCovert.h"
#include "Vestrel/AndroidDevice/AndroidNames.h"
#include "Vestrel/AndroidDevice/AndroidResults.h"
#include "Vestrel/AndroidDevice/CommandType.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"
#include "Vestrel/AndroidFileSystem/AndroidFileSystem.h"
#include "Vestrel/AndroidFileSystem/BackupFiles.h"
#include "Vestrel/VestrelModule.h"
#include "filesystem/dir_utility.h"
#include "filesystem/path_utility.h"

namespace {

// Handed to OnProgress as the number of stages, with the stage numbers running from 1 to this
// value; in a backup and in a restore the last stage is the apps.
constexpr int kStages = 5;
constexpr float kWhole = 100.0f;
constexpr int kCancelled = 1;
constexpr int kUserApp = 2;
constexpr unsigned short kFolderMode = 0777;
constexpr char kApkSuffix[] = ".apk";

std::string InterEntry(const std::string& folder, const char* name) {
  return zu::filesystem::path_utility::combine(folder.c_str(), name, "/");
}

// One file of the backup folder, created or truncated when made; Close tells whether every byte went in.
class CBackupFile {
 public:
  // Truncating here means that a file from an earlier backup in the same folder loses its content
  // even when nothing is written afterwards. A failed open leaves m_file null, which Close
  // reports.
  explicit CBackupFile(const std::string& path) : m_file(std::fopen(path.c_str(), "wb")) {}
  // Closes on early returns, where the outcome is lost; a caller that wants it calls Close first,
  // as NoteFile does.
  ~CBackupFile() { Close(); }
  CBackupFile(const CBackupFile&) = delete;
  CBackupFile& operator=(const CBackupFile&) = delete;

  // Without an open file this does nothing and sets no failure flag; Close still answers false
  // then, because m_bClosed was never set.
  void Write(const std::string& bytes) {
    if (m_file && !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), m_file) != bytes.size())
      m_bFailed = true;
  }
  bool Close() {
    if (m_file) {
      // fclose stands first in the condition so that it runs even after a failed write. It also
      // flushes the buffer, so a full disk may show only here.
      m_bFailed = std::fclose(m_file) != 0 || m_bFailed;
      m_file = nullptr;
      m_bClosed = true;
    }
    // A second call skips the block and repeats the first answer, so the destructor may follow an
    // explicit Close.
    return m_bClosed && !m_bFailed;
  }

 private:
  std::FILE* m_file;
  bool m_bFailed = false;
  bool m_bClosed = false;
};

// The first failure of a run of stages.
class CFirstFailure {
 public:
  // A code of 0 leaves the slot free, so results can be passed in unconditionally: 0, 5, 7 gives
  // 5.
  void Note(int code) {
    if (m_nCode == 0)
      m_nCode = code;
  }
  void NoteFile(CBackupFile& file) {
    if (!file.Close())
      Note(kAndroidLocalFileFailed);
  }
  int Code() const { return m_nCode; }

 private:
  int m_nCode = 0;
};

std::string InterInfoText(const Tavro_DeviceBasicInfo& info) {
  const std::string name = info.Brand + info.Model;
  std::string text;
  zu::CJsonTextWriter out(text);
  out.StartObject();
  out.Member("BackupDate", CTimeCovert::LocalTimeSpanToString());
  out.Member("DeviceName", name);
  out.Member("DeviceType", name);
  out.Member("OSVer", info.SDKVersionName);
  out.Member("SerialNum", info.SerialNum);
  out.EndObject();
  return text;
}

// One JSON object and a newline for each app, so the list file can grow line by line while the
// copies run.
std::string InterAppLine(const Tavro_APPInfo& app) {
  std::string text;
  zu::CJsonTextWriter out(text);
  out.StartObject();
  out.Member("Location", static_cast<int>(app.Location));
  out.Member("PackageName", app.ID);
  out.Member("ShowName", app.ShowName);
  out.Member("Size", static_cast<double>(app.Size));
  out.Member("Ver", app.Ver);
  out.Member("Vercode", app.Vercode);
  out.EndObject();
  return text + "\n";
}

// A user app other than the companion app whose package name passes the check: the backup copies it.
bool InterBackedUp(const Tavro_APPInfo& app) {
  // Backup asks this once to count the apps and again to copy them; both must use the same test or
  // the progress would not end at 100. The name check matters because the ID becomes a file name.
  return app.AppType == kUserApp && app.ID != _AtlModuleAndroid.m_strPackage && IsPackageName(app.ID);
}

// Every item of the contact and its photo, when it has one, marked to be added; links and events keep theirs.
void InterMarkAdded(Tavro_ContactInfo& contact) {
  contact.Operator = Tavro_OperationType_Add;
  for (auto& item : contact.Phone)
    item->Operator = Tavro_OperationType_Add;
  for (auto& item : contact.Email)
    item->Operator = Tavro_OperationType_Add;
  for (auto& item : contact.Group)
    item->Operator = Tavro_OperationType_Add;
  for (auto& item : contact.IM)
    item->Operator = Tavro_OperationType_Add;
  for (auto& item : contact.Address)
    item->Operator = Tavro_OperationType_Add;
  if (contact.Photo.Length > 0)
    contact.Photo.Operation = Tavro_OperationType_Add;
}

}  // namespace

// Runs in order: device information, four record lists, then the apps. A failed information
// request or app list ends the backup at once, while a failed record, file or apk copy is only
// noted and the rest goes on. The result is the first noted failure, or kCancelled when a cancel
// was seen, even if something had failed before.
int CTavroAndroidDevice::Backup(std::string& folder, TavroProgress progress, int* cancel, void* user) {
  const char* text = static_cast<const char*>(user);
  auto report = [&](int stage, float part) {
    if (progress)
      progress->OnProgress(kStages, stage, text, kWhole, part);
  };
  // Without a progress callback the backup cannot be cancelled.
  auto cancelled = [&] { return progress && cancel && __atomic_load_n(cancel, __ATOMIC_RELAXED) != 0; };

  // The outcome is not looked at here; if the folder cannot be made, the files below do not open
  // and NoteFile records kAndroidLocalFileFailed.
  zu::filesystem::dir_utility::make_dir_tree(folder.c_str(), kFolderMode);
  std::string infoText;
  const int infoCode = GetDeviceInfo(0, infoText);
  if (infoCode != 0)
    return infoCode;
  if (cancelled())
    return kCancelled;
  CFirstFailure failure;
  {
    Tavro_DeviceBasicInfo info;
    CJsonConvert::JsonConvert(infoText, info);
    CBackupFile file(InterEntry(folder, CAndroidBackupParse::kInfoFile));
    file.Write(InterInfoText(info));
    failure.NoteFile(file);
  }
  if (cancelled())
    return kCancelled;

  // The record stages 1 to 4: file, command, data, whether an empty reply is written.
  struct RecordStage {
    const char* file;
    int command;
    std::string data;
    // For an empty reply, true gives a file holding a single newline and false leaves the file
    // empty.
    bool writeEmpty;
  };
  const RecordStage stages[] = {
      {CAndroidBackupParse::kContactFile, CommandType_GetContact, WholeListData(), true},
      {CAndroidBackupParse::kMessageFile, CommandType_GetSMS, WholeListData(), false},
      {CAndroidBackupParse::kCallHistoryFile, CommandType_GetCallHistory, WholeListData(), false},
      {CAndroidBackupParse::kBookMarkFile, CommandType_GetBookmark, "", true},
  };
  for (size_t i = 0; i < std::size(stages); ++i) {
    const RecordStage& stage = stages[i];
    // Opened before the phone is asked, so a failed command leaves an empty file instead of the
    // records of an older backup.
    CBackupFile file(InterEntry(folder, stage.file));
    // Sent before the work of the stage: i = 0 gives stage 1 with 20, i = 3 gives stage 4 with 80.
    report(static_cast<int>(i) + 1, 20.0f * static_cast<float>(i + 1));
    std::string reply;
    const int code = SendSimpleCommand(stage.command, stage.data, reply);
    if (code == 0 && (stage.writeEmpty || !reply.empty()))
      file.Write(reply + "\n");
    // The phone's code is noted before the file's, so when both fail in one stage the phone's is
    // the one kept.
    failure.Note(code);
    failure.NoteFile(file);
    if (cancelled())
      return kCancelled;
  }

  std::string appsText;
  const int appsCode = SendSimpleCommand(CommandType_GetAppList, "", appsText);
  if (appsCode != 0) {
    failure.Note(appsCode);
    // Returns the earliest failure, which may come from a record stage. No package folder or app
    // list has been made at this point.
    return failure.Code();
  }
  const std::string packages = InterEntry(folder, CAndroidBackupParse::kPackageFolder);
  zu::filesystem::dir_utility::make_dir_tree(packages.c_str(), kFolderMode);
  CBackupFile list(InterEntry(folder, CAndroidBackupParse::kAppListFile));
  Tavro_APPInfoList apps;
  CJsonConvert::JsonConvert(appsText, apps);
  // Used as a divisor below, but only for an app that passed the same test, so it is at least 1
  // there.
  int count = 0;
  for (const auto& app : apps)
    count += InterBackedUp(*app) ? 1 : 0;
  CAndroidFileSystem files(this);
  // Starts at 1 because progress is reported after each copy: with four apps the parts are 85, 90,
  // 95 and 100. With no app to copy, stage 5 is not reported.
  int done = 1;
  for (const auto& app : apps) {
    if (cancelled())
      return kCancelled;
    if (!InterBackedUp(*app))
      continue;
    // Written before the copy, so an app whose apk could not be copied still stands in the list.
    list.Write(InterAppLine(*app));
    // The cancel flag and the progress callback are not passed on to the copy, so a cancel set
    // during one apk is noticed before the next app.
    boost::shared_ptr<CopyFileParam> copy(new CopyFileParam);
    copy->m_strSrcPath = app->APPPath;
    copy->m_strDstName = InterEntry(packages, (app->ID + kApkSuffix).c_str());
    failure.Note(files.CopyFileToComputer(copy));
    report(kStages, 80.0f + (20.0f / static_cast<float>(count)) * static_cast<float>(done));
    ++done;
  }
  failure.NoteFile(list);
  return failure.Code();
}

// Loads the folder through the backup reader, turns each list back into JSON and passes it to the
// same update and install methods that serve ordinary requests. The stages do not depend on each
// other: a failure is noted, the next stage still runs, and the first failure is returned. Only a
// folder that does not load stops the restore, before any progress is reported.
int CTavroAndroidDevice::Restore(std::string& folder, std::string&, TavroProgress progress, void* user) {
  CAndroidBackupParse reader;
  if (!reader.LoadBackup(folder))
    return kAndroidBackupNotLoaded;
  Tavro_BackupInfo& backup = *reader.m_pBackupInfo;
  const char* text = static_cast<const char*>(user);
  auto report = [&](int stage, float part) {
    if (progress)
      progress->OnProgress(kStages, stage, text, kWhole, part);
  };
  CFirstFailure failure;
  // An empty callback for the inner calls, so that their own progress does not mix with the five
  // stages reported here.
  const TavroProgress none;

  report(1, 10.0f);
  // The marks must be set before the conversion below, since the JSON is made from these objects.
  for (auto& contact : backup.ContactList)
    InterMarkAdded(*contact);
  std::string contacts, contactText, contactResult;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, backup.ContactList, contacts, false);
  failure.Note(UpdateContact(contacts, none, contactText, contactResult));

  report(2, 40.0f);
  std::string messages, messageText, messageResult;
  CJsonConvert::JsonConvert(backup.SMSList, messages);
  failure.Note(UpdateSMS(messages, none, messageText, messageResult));

  report(3, 40.0f);
  std::string calls, callText, callResult;
  CJsonConvert::JsonConvert(backup.CallHistoryList, calls);
  failure.Note(UpdateCallhistroy(calls, none, callText, callResult));

  report(4, 60.0f);
  std::string bookmarks, bookmarkText, bookmarkResult;
  CJsonConvert::JsonConvert(backup.BookMarkList, bookmarks);
  failure.Note(UpdateBookmark(bookmarks, none, bookmarkText, bookmarkResult));

  report(kStages, 80.0f);
  // The slash at the end lets the loop append the file name directly.
  const std::string packages = InterEntry(folder, CAndroidBackupParse::kPackageFolder) + "/";
  CommonPathParamList items;
  for (const auto& app : backup.APPList) {
    if (!IsPackageName(app->ID))
      continue;  // no path outside "APKs" is made from a name
    const std::string package = packages + app->ID + kApkSuffix;
    if (!IsBackupRegularFileOrNone(folder, package)) {
      failure.Note(kAndroidBackupNotLoaded);  // a link out of the backup, a device or a folder is not sent
      continue;
    }
    boost::shared_ptr<CommonPathParam> item(new CommonPathParam);
    item->Path = package;
    item->Param = user;
    items.push_back(item);
  }
  std::string install, installResult;
  CJsonConvert::JsonConvert(items, install);
  // Also called when no package qualified; the item list is then empty.
  failure.Note(InstallApp(install, none, installResult));
  report(kStages, kWhole);
  return failure.Code();
}

// The JSON is produced from the reader's data even when loading failed, so callers have to go by
// the return code and not by whether there is text.
int CTavroAndroidDevice::GetBackupInfo(std::string& folder, std::string& json) {
  json.clear();
  CAndroidBackupParse reader;
  const bool loaded = reader.LoadBackup(folder);
  CJsonConvert::JsonConvert(reader.m_pBackupInfo, json);
  return loaded ? 0 : kAndroidBackupNotLoaded;
}
