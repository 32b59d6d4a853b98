// The install-result table of app moves; the restore's stages, codes, progress and app items, and the backup's
// first steps, on a device whose phone-facing operations are replaced by recorders.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "BackupFolder.h"
#include "JsonText.h"
#include "Vestrel/AndroidDevice/AndroidApps.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"

namespace {

// Checks how install output maps to a code, and how Restore, GetBackupInfo and Backup behave when
// run against real temporary folders. RecordingDevice overrides the phone-facing steps, so the
// inherited logic runs while calls, payloads and return codes pass through its three maps and
// lists; RecordingProgress keeps what the caller's callback receives. A test sets codes before the
// call and reads calls and sent after it. In the table below, matching ignores case and follows
// the matcher's own order, not the position in the text: "INSTALL_FAILED_INVALID_APK, then
// Success" gives 0. Text that matches nothing, the empty one included, gives -1.
TEST(InstallResultTest, TheFirstTextFoundDecides) {
  const std::pair<std::string, int> cases[] = {
      {"Success", 0},
      {"\tsUcCeSs\n", 0},
      {"Failure [INSTALL_FAILED_INSUFFICIENT_STORAGE]", 6002},
      {"Failure [INSTALL_FAILED_INVALID_APK]", 6003},
      {"Failure [INSTALL_FAILED_VERIFICATION_TIMEOUT]", 6012},
      {"Failure [INSTALL_FAILED_VERIFICATION_FAILURE]", 6003},
      {"Failure [INSTALL_FAILED_OLDER_SDK]", 6004},
      {"Error: can't find service", 6005},
      {"Failure [INSTALL_FAILED_MEDIA_UNAVAILABLE]", 6006},
      {"Failure [INSTALL_FAILED_ACWF_INCOMPATIBLE]", 6007},
      {"Failure [INSTALL_CANCELED_BY_USER]", 6008},
      {"Failure [INSTALL_FAILED_VERSION_DOWNGRADE]", 6014},
      {"error: device not found", 6013},
      {"error: device offline", 1003},
      {"INSTALL_FAILED_INVALID_APK, then Success", 0},
      {"install_failed_older_sdk and device offline", 6004},
      {"Failure [INSTALL_FAILED_DUPLICATE_PACKAGE]", -1},
      {"", -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(AndroidInstallResult(c.first), c.second) << c.first;
}

// Holds one callback report. The text member keeps the bare pointer without copying, because the
// restore test compares its address and does not read it as a string.
struct Progress {
  int kind, step;
  const char* text;
  float first, second;
};

class RecordingProgress : public IProgressCallback {
 public:
  // Keeps the arguments in arrival order, so a test can check the sequence as well as the values,
  // and returns 0 for every report.
  int OnProgress(int kind, int step, const char* text, float first, float second) override {
    reports.push_back({kind, step, text, first, second});
    return 0;
  }
  std::vector<Progress> reports;
};

// A device whose restore targets and device information are recorders.
class RecordingDevice : public CTavroAndroidDevice {
 public:
  int UpdateContact(std::string& items, TavroProgress progress, std::string&, std::string&) override {
    return Record("UpdateContact", items, progress);
  }
  int UpdateSMS(std::string& items, TavroProgress progress, std::string&, std::string&) override {
    return Record("UpdateSMS", items, progress);
  }
  int UpdateCallhistroy(std::string& items, TavroProgress progress, std::string&, std::string&) override {
    return Record("UpdateCallhistroy", items, progress);
  }
  int UpdateBookmark(std::string& items, TavroProgress progress, std::string&, std::string&) override {
    return Record("UpdateBookmark", items, progress);
  }
  int InstallApp(std::string& items, TavroProgress progress, std::string&) override {
    return Record("InstallApp", items, progress);
  }
  // Fills the JSON whatever code it returns, so a test with a failing code shows that the caller
  // goes by the code and not by the text. It bypasses Record and therefore leaves no entry in
  // sent.
  int GetDeviceInfo(int, std::string& json) override {
    calls.push_back("GetDeviceInfo");
    json = R"({"Brand":"Acme","Model":"X1","SDKVersionName":"13","SerialNum":"R58"})";
    return codes["GetDeviceInfo"];
  }

  // Names in call order, which lets one comparison check both which operations ran and their
  // sequence.
  std::vector<std::string> calls;
  // Payload of the latest call by operation name; a second call of the same operation would
  // overwrite the first.
  std::map<std::string, std::string> sent;
  // Codes to return, by operation name. Indexing a name that was not set inserts 0, so operations
  // succeed unless a test says otherwise.
  std::map<std::string, int> codes;

 private:
  // Common body of the five restore targets. The callback must arrive empty here: the restore
  // reports to its caller itself and does not hand the callback down to the stages.
  int Record(const std::string& name, const std::string& items, const TavroProgress& progress) {
    EXPECT_FALSE(progress) << name << " gets no progress callback";
    calls.push_back(name);
    sent[name] = items;
    return codes[name];
  }
};

// The order in which a restore must call its stages, also when a stage fails or has nothing to
// send.
const std::vector<std::string> kRestoreCalls = {"UpdateContact", "UpdateSMS", "UpdateCallhistroy", "UpdateBookmark",
                                                "InstallApp"};

// Each file carries something a test looks for: operations 3 and 2 in the contact that the restore
// has to rewrite, an empty call history, and two app names out of four that are no package names.
// "APK" holds one object per line, while the other record files hold an array per line.
void WriteBackup(const BackupFolder& backup) {
  backup.Write("Info", R"({"DeviceName":"AcmeX1"})");
  backup.Write("Contact", R"([{"ID":"1","FirstName":"Ada","Operator":3,"Phone":[{"ID":"p","Number":"1","Operator":2}],)"
                          R"("Website":[{"ID":"w","URL":"u","Operator":2}]}])"
                          "\n");
  backup.Write("Message", R"([{"ID":"m1","Content":"hi"}])"
                          "\n");
  backup.Write("CallHistory", "");
  backup.Write("BookMark", R"([{"ID":"b1","Title":"News"}])"
                           "\n");
  backup.Write("APK", R"({"PackageName":"com.acme.mail","ShowName":"Mail"})"
                      "\n"
                      R"({"PackageName":"../../evil","ShowName":"Evil"})"
                      "\n"
                      R"({"PackageName":"a b;c","ShowName":"Blank"})"
                      "\n"
                      R"({"PackageName":"org.notes","ShowName":"Notes"})"
                      "\n");
}

TEST(RestoreTest, EveryStageRunsWithTheFolderRecordsAndTheFirstFailureIsReturned) {
  BackupFolder backup;
  WriteBackup(backup);
  RecordingDevice device;
  // Two stages fail so that the result tells first from last: 5052 comes from the second stage and
  // 3003 from the fourth, and the fifth must still run.
  device.codes = {{"UpdateSMS", 5052}, {"UpdateBookmark", 3003}};
  boost::shared_ptr<RecordingProgress> progress(new RecordingProgress);
  int marker = 0;
  std::string folder = backup.Path(), password = "ignored";
  EXPECT_EQ(device.Restore(folder, password, progress, &marker), 5052);
  EXPECT_EQ(device.calls, kRestoreCalls);

  Json::Value contacts;
  ASSERT_TRUE(zu::ParseJson(device.sent["UpdateContact"], contacts));
  ASSERT_EQ(contacts.size(), 1u);
  // Written as 3 and sent as 1; the phone entry below goes from 2 to 1 likewise.
  EXPECT_EQ(contacts[0]["Operator"].asInt(), 1);
  EXPECT_EQ(contacts[0]["Phone"][0]["Operator"].asInt(), 1);
  EXPECT_EQ(contacts[0]["Website"][0]["Operator"].asInt(), 2) << "links keep their operation";
  EXPECT_TRUE(contacts[0].isMember("UpdateHead")) << "the full form";
  EXPECT_NE(device.sent["UpdateSMS"].find(R"("Content":"hi")"), std::string::npos);
  EXPECT_NE(device.sent["UpdateBookmark"].find(R"("ID":"b1")"), std::string::npos);

  // Names that are no package names are left out: no path outside "APKs" is asked for.
  const std::string apks = backup.Path() + "/APKs/";
  // The two good names keep their file order. "Param" is true here because a user pointer was
  // passed; the next test passes null and gets false.
  EXPECT_EQ(device.sent["InstallApp"], R"([{"ID":"","Param":true,"Path":")" + apks +
                                           R"(com.acme.mail.apk"},{"ID":"","Param":true,"Path":")" + apks +
                                           R"(org.notes.apk"}])");

  // Six reports cover five stages: the last stage reports twice, at 80 and at 100. Steps 2 and 3
  // both stand at 40.
  const float parts[] = {10.0f, 40.0f, 40.0f, 60.0f, 80.0f, 100.0f};
  const int steps[] = {1, 2, 3, 4, 5, 5};
  ASSERT_EQ(progress->reports.size(), 6u);
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(progress->reports[i].kind, 5);
    EXPECT_EQ(progress->reports[i].step, steps[i]);
    EXPECT_EQ(progress->reports[i].text, reinterpret_cast<const char*>(&marker)) << "the caller's user pointer";
    EXPECT_EQ(progress->reports[i].first, 100.0f);
    EXPECT_EQ(progress->reports[i].second, parts[i]);
  }
}

TEST(RestoreTest, WithoutAppsOrUserPointerAndFromAFolderThatCannotBeRead) {
  BackupFolder backup;
  backup.Write("Info", "{}");
  RecordingDevice device;
  // Only the last stage fails, so its code has to survive four successes before it.
  device.codes = {{"InstallApp", 6015}};
  std::string folder = backup.Path(), password;
  EXPECT_EQ(device.Restore(folder, password, TavroProgress(), nullptr), 6015);
  EXPECT_EQ(device.calls, kRestoreCalls);
  EXPECT_EQ(device.sent["InstallApp"], "[]");

  // Overwrites "Info" in the same folder and adds the record files; a new device starts with empty
  // recorders.
  WriteBackup(backup);
  RecordingDevice withoutUser;
  EXPECT_EQ(withoutUser.Restore(folder, password, TavroProgress(), nullptr), 0);
  EXPECT_EQ(withoutUser.sent["InstallApp"].find(R"("Param":true)"), std::string::npos);
  EXPECT_NE(withoutUser.sent["InstallApp"].find(R"("Param":false)"), std::string::npos);

  RecordingDevice missing;
  std::string nowhere = backup.Path() + "/missing";
  // An unreadable folder gives 9 before any stage is called.
  EXPECT_EQ(missing.Restore(nowhere, password, TavroProgress(), nullptr), 9);
  EXPECT_TRUE(missing.calls.empty());
}

TEST(BackupInfoTest, SummaryOfAFolderAndOfOneThatCannotBeRead) {
  BackupFolder backup;
  backup.Write("Info", R"({"BackupDate":"2024/05/06 07:08:09","DeviceName":"AcmeX1","OSVer":"13"})");
  RecordingDevice device;
  std::string folder = backup.Path(), json = "earlier";
  EXPECT_EQ(device.GetBackupInfo(folder, json), 0);
  Json::Value info;
  ASSERT_TRUE(zu::ParseJson(json, info));
  EXPECT_EQ(info["DeviceName"].asString(), "AcmeX1");
  EXPECT_EQ(info["Size"].asDouble(), static_cast<double>(boost::filesystem::file_size(folder + "/Info")));
  std::string missing = folder + "/missing";
  // Reset so that the check after the failing call cannot pass on old text: the call returns 9 and
  // still replaces the string.
  json = "earlier";
  EXPECT_EQ(device.GetBackupInfo(missing, json), 9);
  ASSERT_TRUE(zu::ParseJson(json, info)) << "still the (empty) record";
  EXPECT_EQ(info["DeviceName"].asString(), "");
}

TEST(BackupStartTest, FailedInformationOrAnEarlyCancelWritesNothing) {
  BackupFolder parent;
  RecordingDevice failing;
  failing.codes = {{"GetDeviceInfo", 3002}};
  // Neither "new" nor "backup" exists yet, so the backup has to create both levels.
  std::string folder = parent.Path() + "/new/backup";
  int cancel = 0;
  boost::shared_ptr<RecordingProgress> progress(new RecordingProgress);
  EXPECT_EQ(failing.Backup(folder, progress, &cancel, nullptr), 3002);
  EXPECT_TRUE(boost::filesystem::is_directory(folder)) << "the folder is made first";
  EXPECT_TRUE(boost::filesystem::is_empty(folder));

  RecordingDevice cancelled;
  // The flag is already set when the backup starts. Device information is still fetched once, then
  // the call ends with 1 before writing a file.
  cancel = 1;
  EXPECT_EQ(cancelled.Backup(folder, progress, &cancel, nullptr), 1);
  EXPECT_EQ(cancelled.calls, std::vector<std::string>{"GetDeviceInfo"});
  EXPECT_TRUE(boost::filesystem::is_empty(folder));
  // Both runs shared this callback, so an empty list covers the failed run and the cancelled one.
  EXPECT_TRUE(progress->reports.empty());
}

}  // namespace
