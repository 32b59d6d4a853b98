// The browsing view of a backup folder and the readers of its record files.
#include <gtest/gtest.h>
#include <json/json.h>

#include <map>
#include <string>
#include <vector>

#include "BackupFolder.h"
#include "JsonText.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"

namespace {

// Builds backup folders and checks two ways of reading them: LoadBackupView, which describes the
// folder as a JSON tree of phone paths and real paths, and the three readers that turn one record
// file into a JSON array. The two treat absence differently: the view refuses when one of its four
// record files is missing, while the readers succeed with an empty array. WriteRecordFiles
// supplies that required minimum, and Entry and Packages help compare the result. The text below
// is the fixed end of a view, its last brace closing the whole object.
const char kFunctions[] =
    R"("Functions":{"Contact":{"NodeName":"/","Path":"/Contact"},"SMS":{"NodeName":"/","Path":"/SMS"}}})";

// A folder with the four record files (sizes 8, 9, 11, 9) and nothing else.
void WriteRecordFiles(const BackupFolder& backup) {
  backup.Write("Message", "[]\n[]\n[]");
  backup.Write("Contact", "[]\n[]\n[]\n");
  backup.Write("CallHistory", "[]\n[]\n[]\n[]");
  backup.Write("BookMark", "[]\n[]\n[]\n");
}

// Builds one file entry exactly as the view prints it. The size is passed as text because it
// appears as "8.0", not "8". Paths go in without JSON escaping, so they must hold no quotes or
// backslashes.
std::string Entry(const std::string& phone, const std::string& real, const std::string& size) {
  return R"({"ModifyTime":"","PhonePath":")" + phone + R"(","RealPath":")" + real + R"(","Size":)" + size +
         R"(,"Type":1})";
}

// Package entries of a view, PhonePath by real path (the walk keeps the folder's own order).
std::map<std::string, std::string> Packages(const std::string& view) {
  Json::Value root;
  EXPECT_TRUE(zu::ParseJson(view, root));
  std::map<std::string, std::string> out;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test. Keying by real path gives a fixed order to compare, since a directory walk promises
  // none.
  for (const Json::Value& entry : root["Files"])
    if (entry["PhonePath"].asString().rfind("/APP/", 0) == 0)
      out[entry["RealPath"].asString()] = entry["PhonePath"].asString();
  return out;
}

TEST(BackupViewTest, TreeOfRecordFilesWithTheRootFirst) {
  BackupFolder backup;
  WriteRecordFiles(backup);
  const std::string dir = backup.Path();
  std::string view;
  ASSERT_TRUE(CAndroidBackupParse().LoadBackupView(dir, view));
  // The root entry differs from the files: its size is the integer -1, its type is 2 and it has no
  // "ModifyTime". The record files follow in a fixed order, so the whole text can be compared.
  EXPECT_EQ(view, R"({"Files":[{"PhonePath":"/","RealPath":"","Size":-1,"Type":2},)" +
                      Entry("/SMS", dir + "/Message", "8.0") + "," + Entry("/Contact", dir + "/Contact", "9.0") + "," +
                      Entry("/CallHistory", dir + "/CallHistory", "11.0") + "," +
                      Entry("/BookMark", dir + "/BookMark", "9.0") + "]," + kFunctions);

  // A trailing "/" stays in the real paths.
  ASSERT_TRUE(CAndroidBackupParse().LoadBackupView(dir + "/", view));
  EXPECT_NE(view.find(R"("RealPath":")" + dir + R"(//Message")"), std::string::npos);
}

TEST(BackupViewTest, PackagesNamedByTheFirstAppWhosePackageNameThePathContains) {
  BackupFolder backup;
  WriteRecordFiles(backup);
  // "com.acme.mail" begins "com.acme.mailer": listed first, it names both packages; "org.x" and "org.x.y" listed
  // the other way round name their own.
  backup.Write("APK", R"({"PackageName":"com.acme.mail","ShowName":"Mail"})"
                      "\n"
                      R"(not json)"
                      "\n"
                      R"({"PackageName":"com.acme.mailer","ShowName":"Mailer"})"
                      "\n"
                      R"({"PackageName":"org.x.y","ShowName":"XY"})"
                      "\n"
                      R"({"PackageName":"org.x","ShowName":"X"})");
  backup.Write("APKs/com.acme.mail.apk", "12345");
  backup.Write("APKs/com.acme.mailer.apk", "1");
  backup.Write("APKs/org.x.apk", "1");
  backup.Write("APKs/org.x.y.apk", "1");
  backup.Write("APKs/unknown.bin", "1");
  backup.Write("APKs/nested/com.acme.mail.apk", "1");
  const std::string apks = backup.Path() + "/APKs/";
  std::string view;
  ASSERT_TRUE(CAndroidBackupParse().LoadBackupView(backup.Path(), view));
  // The path of "com.acme.mailer.apk" contains "com.acme.mail", which is listed first, so it
  // becomes "/APP/Mail". "org.x.apk" does not contain "org.x.y" and falls through to "org.x". A
  // file that matches no app stays in the view with an empty name, and the line that is not JSON
  // is skipped.
  EXPECT_EQ(Packages(view), (std::map<std::string, std::string>{{apks + "com.acme.mail.apk", "/APP/Mail"},
                                                                {apks + "com.acme.mailer.apk", "/APP/Mail"},
                                                                {apks + "org.x.apk", "/APP/X"},
                                                                {apks + "org.x.y.apk", "/APP/XY"},
                                                                {apks + "unknown.bin", "/APP/"}}));
  EXPECT_NE(view.find(Entry("/APP/Mail", apks + "com.acme.mail.apk", "5.0")), std::string::npos);
  // Packages are taken from directly inside "APKs"; a folder in it is neither entered nor listed.
  EXPECT_EQ(view.find("nested"), std::string::npos);
}

TEST(BackupViewTest, WithoutAppListOrPackageFolder) {
  BackupFolder backup;
  WriteRecordFiles(backup);
  // With no "APK" list there is no name to find, yet the package is still shown.
  backup.Write("APKs/a.apk", "1");
  std::string view;
  ASSERT_TRUE(CAndroidBackupParse().LoadBackupView(backup.Path(), view));
  EXPECT_EQ(Packages(view), (std::map<std::string, std::string>{{backup.Path() + "/APKs/a.apk", "/APP/"}}));
  // The package folder is optional, unlike the four record files: without it the view succeeds and
  // has no "/APP/" entries.
  backup.Remove("APKs");
  ASSERT_TRUE(CAndroidBackupParse().LoadBackupView(backup.Path(), view));
  EXPECT_TRUE(Packages(view).empty());
  EXPECT_EQ(view.find("/APP/"), std::string::npos);
}

TEST(BackupViewTest, MissingRecordFileRefusesAndLeavesTheResult) {
  const char* files[] = {"Message", "Contact", "CallHistory", "BookMark"};
  for (const char* missing : files) {
    // A folder bearing the record file's name must count as missing too, so four names in two
    // variants give eight refusals.
    for (bool asFolder : {false, true}) {
      SCOPED_TRACE(std::string(missing) + (asFolder ? " as a folder" : " missing"));
      BackupFolder backup;
      WriteRecordFiles(backup);
      backup.Remove(missing);
      if (asFolder)
        backup.Folder(missing);
      // A preset value shows that a refusal leaves the caller's string untouched instead of
      // clearing it.
      std::string view = "earlier";
      EXPECT_FALSE(CAndroidBackupParse().LoadBackupView(backup.Path(), view));
      EXPECT_EQ(view, "earlier");
    }
  }
  std::string view = "earlier";
  EXPECT_FALSE(CAndroidBackupParse().LoadBackupView("/nonexistent/backup", view));
  EXPECT_EQ(view, "earlier");
}

// One row per reader, so that a single loop can put all three through the same checks.
struct RecordCase {
  const char* name;
  // The reader as a pointer to member, called below on a temporary parser; this works because the
  // three share one signature.
  bool (CAndroidBackupParse::*read)(const std::string&, std::string&);
  // Two record lines, kept apart so that the test can put unusable lines between them.
  std::string line1, line2;
  const char* key;  // a member each record keeps
};

TEST(BackupViewTest, RecordFilesGiveEveryRecordInOrderMarkedAdd) {
  // The first contact carries operation 3, which must come out as 1 like the records that name
  // none.
  const RecordCase cases[] = {
      {"contacts", &CAndroidBackupParse::GetContactInfo,
       R"([{"ID":"1","FirstName":"a","Operator":3},{"ID":"2","FirstName":"b"}])",
       R"([{"ID":"3","FirstName":"c"},{"ID":"4","FirstName":"d"}])", "FirstName"},
      {"messages", &CAndroidBackupParse::GetSMSInfo, R"([{"ID":"1","Content":"a"},{"ID":"2","Content":"b"}])",
       R"([{"ID":"3","Content":"c"},{"ID":"4","Content":"d"}])", "Content"},
      {"calls", &CAndroidBackupParse::GetCallHistoryInfo, R"([{"ID":"1","Number":"a"},{"ID":"2","Number":"b"}])",
       R"([{"ID":"3","Number":"c"},{"ID":"4","Number":"d"}])", "Number"},
  };
  for (const RecordCase& c : cases) {
    SCOPED_TRACE(c.name);
    BackupFolder backup;
    // The bad line and the blank one stand between the good lines, so a reader that stops at the
    // first of them would return two records instead of four.
    backup.Write("records", c.line1 + "\nnot json\n\n" + c.line2);
    std::string text = "earlier";
    ASSERT_TRUE((CAndroidBackupParse().*c.read)(backup.Path() + "/records", text));
    Json::Value list;
    ASSERT_TRUE(zu::ParseJson(text, list));
    ASSERT_TRUE(list.isArray());
    ASSERT_EQ(list.size(), 4u);
    // Index 0 expects id "1" and "a", index 3 expects id "4" and "d", which fixes the order across
    // both lines.
    for (Json::ArrayIndex i = 0; i < 4; ++i) {
      EXPECT_EQ(list[i]["ID"].asString(), std::to_string(i + 1));
      EXPECT_EQ(list[i][c.key].asString(), std::string(1, static_cast<char>('a' + i)));
      EXPECT_EQ(list[i]["Operator"].asInt(), 1);
    }
    // Contacts read this way lack members that the restore's form includes, "UpdateHead" among
    // them.
    if (std::string(c.name) == "contacts") {  // the host's short form
      EXPECT_FALSE(list[0].isMember("Birthday"));
      EXPECT_FALSE(list[0].isMember("UpdateHead"));
    }
    // A missing file and a folder in its place both give success and "[]", replacing the earlier
    // text. A caller therefore cannot tell an absent file from an empty one by the result.
    for (const std::string& path : {backup.Path() + "/missing", backup.Path()}) {
      text = "earlier";
      EXPECT_TRUE((CAndroidBackupParse().*c.read)(path, text));
      EXPECT_EQ(text, "[]");
    }
  }
}

}  // namespace
