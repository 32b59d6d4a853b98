// The exact JSON texts of a backup's summary and listing: member order, reals and raw UTF-8.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Kelvoro/DatabaseParse/Backup/IOSBackupParse.h"
#include "Kelvoro/DatabaseParse/Backup/IOSBackupRequests.h"
#include "Kelvoro/MobileExportFun.h"
#include "MbdbBytes.h"
#include "ScratchFolder.h"

using namespace mbdbtest;

namespace {

std::string Plist(const std::string& body) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\"><dict>" + body + "</dict></plist>";
}

}  // namespace

TEST(BackupText, SummaryAndListingAreWrittenExactly) {
  CMobileExportFun::get_instance()->Init();
  ScratchFolder root("backups");
  const std::string folder = root.Path("b");
  mkdir(folder.c_str(), 0700);
  WriteFile(folder + "/Info.plist", Plist("<key>Device Name</key><string>Téléphone \"1\"</string>"
                                          "<key>Last Backup Date</key><date>2026-01-02T03:04:05Z</date>"
                                          "<key>Product Version</key><string>11.0</string>"));
  WriteFile(folder + "/Status.plist", Plist(""));
  WriteFile(folder + "/Manifest.plist", Plist("<key>IsEncrypted</key><true/>"));
  WriteFile(folder + "/Manifest.mbdb", Manifest({}));
  struct stat info;
  long long used = 0;
  for (const char* name : {"Info.plist", "Status.plist", "Manifest.plist", "Manifest.mbdb"}) {
    ASSERT_EQ(stat((folder + "/" + name).c_str(), &info), 0);
    used += info.st_size;
  }
  WriteFile(folder + "/pad", std::string(static_cast<size_t>(1048576 - used), 'x'));
  std::string json = "untouched";
  ASSERT_TRUE(zu::backup::BackupSummary(folder, json));
  EXPECT_EQ(json, "{\"BackupDate\":\"2026/01/02 03:04:05\",\"DeviceName\":\"Téléphone \\\"1\\\"\",\"Directory\":\"" +
                      folder + "\",\"Encrypt\":true,\"OSVer\":\"11.0\",\"Platform\":2,\"Size\":1048576.0}");
  CIOSBackupParse reader;
  ASSERT_TRUE(reader.GetAllBackupsFromDir(root.dir(), json));
  EXPECT_EQ(json, "[{\"BackupDate\":\"2026/01/02 03:04:05\",\"DeviceName\":\"Téléphone \\\"1\\\"\",\"Directory\":\"" +
                      folder + "\",\"Encrypt\":true,\"OSVer\":\"11.0\",\"Size\":1048576.0}]");
  int code = -2;
  json = "kept";
  EXPECT_TRUE(zu::backup::InvokeBackupRequest("ParseNoteBackupInfo", Json::Value(), json, code));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(json, "");
  json = "kept";
  Json::Value request;
  request["Path"] = root.Path("nowhere");
  EXPECT_TRUE(zu::backup::InvokeBackupRequest("ParseBackupViewInfo", request, json, code));
  EXPECT_EQ(code, 3004);
  EXPECT_EQ(json, "kept");
  EXPECT_FALSE(zu::backup::InvokeBackupRequest("NoSuchRequest", request, json, code));
}
