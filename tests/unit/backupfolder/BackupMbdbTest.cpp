// The manifest reader's fields, names and bounds on Manifest.mbdb bytes.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include "BinaryReader.h"
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"
#include "MbdbBytes.h"
#include "Kelvoro/DatabaseParse/Backup/StoredFiles.h"
#include "ScratchFolder.h"
#include "TimeCovert.h"

using namespace mbdbtest;

namespace {

// Every field of an entry in one text.
std::string Fields(const MbdbItem& item) {
  std::string text;
  for (const std::string* field :
       {&item.storedName, &item.domain, &item.relativePath, &item.linkTarget, &item.dataDigest, &item.encryptionKey,
        &item.modifyTime, &item.accessTime, &item.createTime, &item.phonePath, &item.realPath})
    text += *field + "|";
  for (unsigned long long number :
       {static_cast<unsigned long long>(item.mode), item.inode, static_cast<unsigned long long>(item.userId),
        static_cast<unsigned long long>(item.groupId), item.fileSize, static_cast<unsigned long long>(item.type),
        static_cast<unsigned long long>(item.propertyCount)})
    text += std::to_string(number) + "|";
  for (const auto& property : item.properties)
    text += property.first + "=" + property.second + ";";
  return text;
}

void MakeManifestDb(const std::string& path, const char* rows) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  const std::string sql =
      std::string("create table Files (fileID text, domain text, relativePath text, flags integer, file blob);") + rows;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(db);
}

}  // namespace

TEST(BackupMbdb, RecordsKeepTheirFieldsAndNames) {
  ScratchFolder folder("mbdb");
  const std::string key("\x00\x01\x02", 3);
  WriteFile(folder.Path("Manifest.mbdb"),
            Manifest({Record("HomeDomain", "a", 7, Field(key), 0xFFFFFFFF, {{"p", "1"}, {"p", "2"}, {"q", "x\0y"}}),
                      Record("MediaDomain", "", 0)}));
  CBackupMbdb reader;
  ASSERT_TRUE(reader.LoadDB(folder.Path("Manifest.mbdb")));
  ASSERT_EQ(reader.itemList.size(), 2u);
  const auto& first = *reader.itemList.front();
  EXPECT_EQ(first.storedName, zu::backup::StoredFileName("HomeDomain", "a"));
  EXPECT_EQ(first.storedName.size(), 40u);
  EXPECT_EQ(first.realPath, folder.Path(first.storedName));
  EXPECT_EQ(first.phonePath, "/var/mobile/a");
  EXPECT_EQ(first.encryptionKey, "");  // text ends at its first zero byte
  EXPECT_EQ(first.mode, 0100644);
  EXPECT_EQ(first.inode, 42u);
  EXPECT_EQ(first.userId, 501u);
  EXPECT_EQ(first.groupId, 20u);
  EXPECT_EQ(first.fileSize, 7u);
  EXPECT_EQ(first.modifyTime, CTimeCovert::LocalTimeSpanToString_1970(4294967295.0, 0));
  EXPECT_EQ(first.type, 1);
  EXPECT_EQ(first.properties, (std::map<std::string, std::string>{{"p", "2"}, {"q", "x"}}));
  const auto& second = *reader.itemList.back();
  EXPECT_EQ(second.storedName, zu::backup::StoredFileName("MediaDomain", ""));
  EXPECT_EQ(second.type, 2);
  EXPECT_EQ(second.realPath, "");
  EXPECT_EQ(second.phonePath, "/var/mobile/");
  // A second load replaces the list.
  WriteFile(folder.Path("Manifest.mbdb"), Manifest({}));
  ASSERT_TRUE(reader.LoadDB(folder.Path("Manifest.mbdb")));
  EXPECT_TRUE(reader.itemList.empty());
}

// The reader fills one entry again for the next unless it is taken: nothing of an entry may stay for the next.
TEST(BackupMbdb, EntriesReadOneByOneEqualTheList) {
  ScratchFolder folder("mbdb");
  const std::string full = Record("AppDomain-x", "b", 0, Field("key"), 0xFFFFFFFF, {{"p", "1"}, {"q", "2"}});
  WriteFile(folder.Path("Manifest.mbdb"),
            Manifest({full, Record("MediaDomain", "", 0), Record("HomeDomain", "a", 7, kAbsent, 5, {{"q", "3"}}),
                      Record("OtherDomain", "c", 0), full.substr(0, 30)}));
  WriteFile(folder.Path(zu::backup::StoredFileName("AppDomain-x", "b")), "");
  MakeManifestDb(folder.Path("Manifest.db"),
                 "insert into Files values ('', 'AppDomainGroup-group.g', 'b', 2, NULL);"
                 "insert into Files values ('', NULL, NULL, NULL, NULL);"
                 "insert into Files values ('', 'HomeDomain', 'a', 1, NULL);"
                 "insert into Files values ('', 'HomeDomain', NULL, 4, NULL);");
  for (const char* name : {"Manifest.mbdb", "Manifest.db"}) {
    CBackupMbdb listed;
    ASSERT_TRUE(listed.LoadDB(folder.Path(name)));
    std::vector<std::string> expected;
    for (const auto& item : listed.itemList)
      expected.push_back(Fields(*item));
    ASSERT_EQ(expected.size(), name[9] == 'm' ? 5u : 4u) << name;
    for (bool takeSome : {false, true}) {
      CBackupMbdb reader;
      zu::backup::CStoredFiles stored;
      std::vector<std::string> seen;
      std::vector<boost::shared_ptr<MbdbItem>> taken;
      ASSERT_TRUE(reader.ReadEntries(folder.Path(name), stored, [&](boost::shared_ptr<MbdbItem>& item) {
        seen.push_back(Fields(*item));
        if (takeSome && seen.size() % 2 == 0)
          taken.push_back(std::move(item));
      }));
      EXPECT_EQ(seen, expected) << name;
      EXPECT_TRUE(reader.itemList.empty());
      for (size_t i = 0; i < taken.size(); ++i)
        EXPECT_EQ(Fields(*taken[i]), expected[2 * i + 1]) << name;
    }
  }
  CBackupMbdb reader;
  zu::backup::CStoredFiles stored;
  EXPECT_FALSE(reader.ReadEntries(folder.Path("missing"), stored, [](boost::shared_ptr<MbdbItem>&) { FAIL(); }));
}

TEST(BackupMbdb, CutAndDamagedManifestsEndAtTheirEnd) {
  ScratchFolder folder("mbdb");
  const std::string whole = Record("HomeDomain", "a", 1);
  // A length that runs far past the end, then the record cut at each place.
  const std::vector<std::string> tails = {std::string("\x00\x05Home", 6), std::string("\xff\xfe", 2),
                                          whole.substr(0, whole.size() - 1), whole.substr(0, 20)};
  for (const std::string& tail : tails) {
    WriteFile(folder.Path("Manifest.mbdb"), Manifest({whole, tail}));
    CBackupMbdb reader;
    ASSERT_TRUE(reader.LoadDB(folder.Path("Manifest.mbdb")));
    EXPECT_EQ(reader.itemList.size(), 2u);
    EXPECT_EQ(reader.itemList.front()->phonePath, "/var/mobile/a");
  }
  for (const std::string& bytes : {std::string(), std::string("mbdb", 4), std::string("mbdb\x04\x00", 6)}) {
    WriteFile(folder.Path("x"), bytes);
    CBackupMbdb reader;
    EXPECT_FALSE(reader.LoadDB(folder.Path("x")));
  }
  CBackupMbdb reader;
  EXPECT_FALSE(reader.LoadDB(folder.Path("missing")));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"Manifest.mbdb", "x"}));
}

TEST(BackupMbdb, DomainsMapToPhonePaths) {
  const struct {
    const char* domain;
    const char* path;
    const char* phone;
  } rows[] = {
      {"WirelessDomain", "Library/CallHistory/call_history.db", "/var/wireless/Library/CallHistory/call_history.db"},
      {"ManagedPreferencesDomain", "a", "/var/Managed Preferences/a"},
      {"SystemPreferencesDomain", "a", "/var/preferences/a"},
      {"CameraRollDomain", "a", "/var/mobile/a"},
      {"MobileDeviceDomain", "a", "/var/MobileDevice/a"},
      {"KeychainDomain", "a", "/var/Keychains/a"},
      {"DatabaseDomain", "a", "/var/db/a"},
      {"AppDomain-com.AppDomain-x", "", "/var/mobile/Applications/com.x/"},
      {"AppDomainGroup-group.g", "b", "/var/mobile/Applications/g/b"},
      {"AppDomainGroup-g", "b", "/var/mobile/Applications/AppDomainGroup-g/b"},
      {"HOMEDOMAIN", "a", ""},
      {"AppDomain", "a", ""},
  };
  CBackupMbdb reader;
  for (const auto& row : rows) {
    boost::shared_ptr<MbdbItem> item(new MbdbItem());
    item->domain = row.domain;
    item->relativePath = row.path;
    item->storedName = "n";
    reader.combinePhonePath(item, "/b/");
    EXPECT_EQ(item->phonePath, row.phone) << row.domain;
    EXPECT_EQ(item->realPath, "/b/n");
  }
  std::string text = "xaaay";
  EXPECT_EQ(replace_all(text, "aa", ""), "xay");
}

TEST(BackupMbdb, HexFormatters) {
  const unsigned char bytes[] = {0x01, 0xAB, 0x20, 0x7F, 0x00};
  const int groups[] = {1, 2};
  EXPECT_EQ(CBackupMbdb::smethod_8(bytes, 5, groups, 2), "01 AB20 7F00");
  EXPECT_EQ(CBackupMbdb::smethod_7(0x1C), 'C');
  ScratchFolder folder("mbdb");
  WriteFile(folder.Path("f"), Field(" ~") + Field(std::string("a\x01", 2)) + kAbsent);
  CBinaryReader reader;
  reader.LoadFile(folder.Path("f"));
  EXPECT_EQ(CBackupMbdb::smethod_10(reader), "207E");
  EXPECT_EQ(CBackupMbdb::smethod_10(reader), "");
  EXPECT_EQ(CBackupMbdb::smethod_10(reader), "");
}
