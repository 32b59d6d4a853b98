// Backup folders read back into backup records, and the listing of the backups below a folder.
#include <gtest/gtest.h>

#include <string>

#include "BackupFolder.h"
#include "JsonText.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"

namespace {

// Writes small backup folders, loads them with CAndroidBackupParse and compares the resulting
// record, or the JSON listing of several backups, with what was written. LoadBackup leaves its
// result in m_pBackupInfo, so the tests check its return value first and then read the lists
// through that pointer. TwoLines supplies the record files and Ids reduces a loaded list to one
// string. The text below also serves as a known byte count: sizeof counts the terminating zero,
// hence the "- 1" wherever a folder size is expected.
const char kInfo[] =
    R"({"BackupDate":"2024/05/06 07:08:09","DeviceName":"AcmeX1","DeviceType":"AcmeX1","OSVer":"13","SerialNum":"R58"})";

// Two lines of two records each, ids 1 to 4, the member key holding "a" to "d".
std::string TwoLines(const std::string& key) {
  // With "Title" the first line becomes [{"ID":"1","Title":"a"},{"ID":"2","Title":"b"}]. No line
  // feed follows the second line, so a reader that drops an unterminated last line would lose ids
  // 3 and 4.
  return R"([{"ID":"1",")" + key + R"(":"a"},{"ID":"2",")" + key +
         R"(":"b"}])"
         "\n"
         R"([{"ID":"3",")" +
         key + R"(":"c"},{"ID":"4",")" + key + R"(":"d"}])";
}

// Joins the ids in list order, so comparing with "1234" checks count, order and content at once.
// It also expects the add operation on every record, although the files written here name none.
template <typename List>
std::string Ids(const List& records) {
  std::string ids;
  for (const auto& record : records) {
    ids += record->ID;
    EXPECT_EQ(record->Operator, Tavro_OperationType_Add);
  }
  return ids;
}

TEST(BackupLoadTest, FolderReadBackWithEveryRecordInOrder) {
  BackupFolder backup;
  // The unreadable first line is passed over and the next one supplies the summary; the third,
  // with "second", must not replace it.
  backup.Write("Info", std::string("not json\n") + kInfo + "\n" + R"({"DeviceName":"second"})");
  backup.Write("Contact", TwoLines("FirstName"));
  // A bad line and a blank one after the good lines must neither fail the load nor add records.
  backup.Write("Message", TwoLines("Content") + "\nnot json\n\n");
  backup.Write("CallHistory", TwoLines("Number"));
  backup.Write("BookMark", TwoLines("Title"));
  backup.Write("APK",
               R"({"Location":1,"PackageName":"com.acme.mail","ShowName":"Mail","Size":5.0,"Ver":"1.0","Vercode":3})"
               "\n"
               R"({"PackageName":"org.notes"})"
               "\n");
  backup.Write("APKs/com.acme.mail.apk", "12345");
  backup.Write("APKs/deep/er/file", "123");
  // A trailing "/" on the path must make no difference to what is loaded.
  for (const std::string& path : {backup.Path(), backup.Path() + "/"}) {
    SCOPED_TRACE(path);
    CAndroidBackupParse reader;
    ASSERT_TRUE(reader.LoadBackup(path));
    const Tavro_BackupInfo& info = *reader.m_pBackupInfo;
    EXPECT_EQ(info.BackupDate, "2024/05/06 07:08:09");
    EXPECT_EQ(info.DeviceName, "AcmeX1");
    EXPECT_EQ(info.DeviceType, "AcmeX1");
    EXPECT_EQ(info.OSVer, "13");
    EXPECT_EQ(info.SerialNum, "R58");
    EXPECT_FALSE(info.Encrypt);
    EXPECT_EQ(Ids(info.ContactList), "1234");
    EXPECT_EQ(info.ContactList.front()->FirstName, "a");
    EXPECT_EQ(Ids(info.SMSList), "1234");
    EXPECT_EQ(Ids(info.CallHistoryList), "1234");
    EXPECT_EQ(Ids(info.BookMarkList), "1234");
    ASSERT_EQ(info.APPList.size(), 2u);
    // An app's ID comes from its "PackageName".
    EXPECT_EQ(info.APPList.front()->ID, "com.acme.mail");
    EXPECT_EQ(info.APPList.front()->ShowName, "Mail");
    EXPECT_EQ(info.APPList.front()->Size, 5);
    EXPECT_EQ(info.APPList.back()->ID, "org.notes");
    // "org.notes" has no package file below "APKs", and its path stays empty.
    EXPECT_EQ(info.APPList.back()->APPPath, "");
  }
}

TEST(BackupLoadTest, SizeCountsEveryRegularFileBelowTheFolder) {
  BackupFolder backup;
  backup.Write("Info", kInfo);
  // Bytes count whether or not they hold usable records: this text is no record list, yet adds its
  // 5.
  backup.Write("Contact", "12345");
  backup.Write("APKs/a.apk", "1234567");
  backup.Write("APKs/deep/er/still", "123");
  CAndroidBackupParse reader;
  ASSERT_TRUE(reader.LoadBackup(backup.Path()));
  // The length of "Info" plus 5 for "Contact", 7 for the package and 3 for the file three folders
  // down.
  EXPECT_EQ(reader.m_pBackupInfo->Size, static_cast<double>(sizeof kInfo - 1 + 5 + 7 + 3));
}

TEST(BackupLoadTest, OnlyInfoGivesEmptyListsAndTheSizeOfInfo) {
  BackupFolder backup;
  backup.Write("Info", kInfo);
  CAndroidBackupParse reader;
  // Absent record files are no failure; the load succeeds and their lists stay empty.
  ASSERT_TRUE(reader.LoadBackup(backup.Path()));
  const Tavro_BackupInfo& info = *reader.m_pBackupInfo;
  EXPECT_TRUE(info.ContactList.empty() && info.SMSList.empty() && info.CallHistoryList.empty() &&
              info.BookMarkList.empty() && info.APPList.empty());
  EXPECT_EQ(info.Size, static_cast<double>(sizeof kInfo - 1));
  EXPECT_EQ(info.DeviceName, "AcmeX1");
}

TEST(BackupLoadTest, UnreadableInfoLeavesTheSummaryEmpty) {
  // Empty text, text that is no JSON, JSON that is no object, and an object whose members are not
  // strings.
  const std::string infos[] = {"", "not json", R"([1,2])", R"({"DeviceName":true,"OSVer":13})"};
  for (const std::string& text : infos) {
    SCOPED_TRACE(text);
    BackupFolder backup;
    backup.Write("Info", text);
    CAndroidBackupParse reader;
    ASSERT_TRUE(reader.LoadBackup(backup.Path()));
    EXPECT_EQ(reader.m_pBackupInfo->BackupDate, "");
    EXPECT_EQ(reader.m_pBackupInfo->OSVer, "");
    // Only the last text contains "true". A boolean name is read as the word "true", while the
    // number given for "OSVer" is read as empty.
    EXPECT_EQ(reader.m_pBackupInfo->DeviceName, text.find("true") != std::string::npos ? "true" : "");
  }
}

TEST(BackupLoadTest, MissingFolderFailsAndASecondLoadReplacesTheRecord) {
  BackupFolder first, second;
  first.Write("Info", kInfo);
  first.Write("Contact", TwoLines("FirstName"));
  second.Write("Info", R"({"DeviceName":"Other"})");
  CAndroidBackupParse reader;
  ASSERT_TRUE(reader.LoadBackup(first.Path()));
  // Holding the pointer keeps the first record alive. The second load has to build a new record
  // instead of clearing this one, so the four contacts remain readable here.
  const boost::shared_ptr<Tavro_BackupInfo> earlier = reader.m_pBackupInfo;
  ASSERT_TRUE(reader.LoadBackup(second.Path()));
  EXPECT_NE(reader.m_pBackupInfo, earlier);
  EXPECT_EQ(reader.m_pBackupInfo->DeviceName, "Other");
  EXPECT_TRUE(reader.m_pBackupInfo->ContactList.empty());
  EXPECT_EQ(earlier->ContactList.size(), 4u);

  // A failed load still leaves a record, an empty one, so nothing of the second folder shows
  // through and the pointer can be followed.
  EXPECT_FALSE(reader.LoadBackup(first.Path() + "/missing"));
  ASSERT_TRUE(reader.m_pBackupInfo);
  EXPECT_EQ(reader.m_pBackupInfo->DeviceName, "");
  // A path that exists but is a regular file fails as a missing one does.
  first.Write("file", "x");
  EXPECT_FALSE(reader.LoadBackup(first.Path() + "/file"));
}

TEST(BackupLoadTest, TheFixedPhonesBackupGivesBackItsRecords) {
  CAndroidBackupParse reader;
  ASSERT_TRUE(reader.LoadBackup(TAVRO_BACKUP_FIXTURE));
  const Tavro_BackupInfo& info = *reader.m_pBackupInfo;
  EXPECT_EQ(info.DeviceName, "AcmeX1");
  EXPECT_EQ(info.SerialNum, "R58M");
  EXPECT_EQ(Ids(info.ContactList), "k1k2");
  EXPECT_EQ(info.ContactList.front()->LastName, "Lovelace");
  ASSERT_EQ(info.ContactList.front()->Phone.size(), 1u);
  // The number of a phone entry is found in its Name member.
  EXPECT_EQ(info.ContactList.front()->Phone[0]->Name, "+1555");
  EXPECT_EQ(Ids(info.SMSList), "78");
  // The two escaped bytes are one accented letter in UTF-8 and must come through unchanged.
  EXPECT_EQ(info.SMSList.back()->Content, "yo \xc3\xa9");
  EXPECT_EQ(Ids(info.CallHistoryList), "c1");
  EXPECT_EQ(info.CallHistoryList.front()->Duration, 30);
  EXPECT_EQ(Ids(info.BookMarkList), "b1");
  EXPECT_EQ(info.BookMarkList.front()->ShowName, "News");
  ASSERT_EQ(info.APPList.size(), 2u);
  EXPECT_EQ(info.APPList.back()->ID, "com.acme.big");
  // Larger than a 32-bit integer can hold, so the size must not be narrowed on its way from the
  // file.
  EXPECT_EQ(info.APPList.back()->Size, 5000000000LL);
}

TEST(BackupListTest, BackupsDirectlyBelowTheFolder) {
  BackupFolder parent;
  parent.Write("one/Info", kInfo);
  parent.Write("one/APKs/a.apk", "1234567");
  parent.Write("notes/readme", "x");        // no "Info": not a backup
  parent.Folder("folderinfo/Info");         // "Info" is a folder: not a backup
  parent.Write("outer/inner/Info", kInfo);  // two levels below: not listed
  parent.Write("Info", kInfo);              // the parent's own "Info" is no backup below it
  for (const std::string& path : {parent.Path(), parent.Path() + "/"}) {
    std::string result = "earlier";
    ASSERT_TRUE(CAndroidBackupParse().GetAllBackupsFromDir(path, result));
    // The size is "Info" plus the 7 bytes of the package, printed with ".0" because it is a
    // floating-point number. "Directory" has a single "/" before "one" for both spellings of the
    // parent path.
    EXPECT_EQ(result, R"([{"BackupDate":"2024/05/06 07:08:09","DeviceName":"AcmeX1","Directory":")" + parent.Path() +
                          R"(/one","Encrypt":false,"OSVer":"13","Size":)" + std::to_string(sizeof kInfo - 1 + 7) +
                          ".0}]");
  }
}

TEST(BackupListTest, NoBackupGivesAnEmptyListAndAMissingFolderFails) {
  BackupFolder parent;
  std::string result = "earlier";
  ASSERT_TRUE(CAndroidBackupParse().GetAllBackupsFromDir(parent.Path(), result));
  EXPECT_EQ(result, "[]");
  // A subfolder without "Info" leaves the list empty, and the call still succeeds.
  parent.Write("sub/file", "x");
  ASSERT_TRUE(CAndroidBackupParse().GetAllBackupsFromDir(parent.Path(), result));
  EXPECT_EQ(result, "[]");
  result = "earlier";
  // Failure is told apart from "no backups" by the return value, and the caller's string is left
  // as it was.
  EXPECT_FALSE(CAndroidBackupParse().GetAllBackupsFromDir(parent.Path() + "/missing", result));
  EXPECT_EQ(result, "earlier");
}

}  // namespace
