// Backup folders that are hostile to their reader: FIFOs and device links in place of its files, files over the
// read bound, and links that lead out of the folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "BackupFolder.h"
#include "Vestrel/AndroidFileSystem/AndroidBackupParse.h"
#include "Vestrel/AndroidFileSystem/BackupFiles.h"

namespace {

namespace fs = boost::filesystem;

// How long a read of a hostile folder may take before it counts as hung.
constexpr std::chrono::seconds kHung{10};

const char kInfo[] = R"({"BackupDate":"2024/05/06","DeviceName":"AcmeX1","OSVer":"13"})";

// Runs the read; false when it did not end in time. A read blocked on a FIFO is then let go by opening and
// closing the FIFO's writing end, so that the test itself ends.
bool EndsInTime(const std::function<void()>& read, const std::string& fifo) {
  std::future<void> done = std::async(std::launch::async, read);
  const bool inTime = done.wait_for(kHung) == std::future_status::ready;
  if (!inTime) {
    const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    if (writer >= 0)
      close(writer);
  }
  done.get();
  return inTime;
}

struct HostileFile {
  const char* name;
  const char* kind;  // "fifo", or the target of a link
};

// The bytes of the regular files directly in the folder (links not followed).
double RegularBytes(const std::string& folder) {
  double total = 0;
  for (const auto& entry : fs::directory_iterator(folder))
    if (fs::is_regular_file(fs::symlink_status(entry.path())))
      total += static_cast<double>(fs::file_size(entry.path()));
  return total;
}

TEST(HostileBackupTest, FifosAndDeviceLinksInPlaceOfItsFilesReadAsMissingFiles) {
  const HostileFile cases[] = {{"Info", "fifo"},        {"Contact", "fifo"},         {"Message", "fifo"},
                               {"APK", "fifo"},         {"Info", "/dev/zero"},       {"Contact", "/dev/zero"},
                               {"APK", "/dev/urandom"}, {"CallHistory", "/dev/zero"}};
  for (const HostileFile& c : cases) {
    const std::string name = c.name;
    SCOPED_TRACE(name + " " + c.kind);
    BackupFolder parent;
    for (const char* file : {"Message", "Contact", "CallHistory", "BookMark"})
      parent.Write(std::string("b/") + file, R"([{"ID":"1"}])");
    parent.Write("b/Info", kInfo);
    const std::string backup = parent.Path() + "/b";
    const std::string path = backup + "/" + name;
    fs::remove(path);
    if (std::string(c.kind) == "fifo")
      ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    else
      fs::create_symlink(c.kind, path);

    CAndroidBackupParse parser;
    std::string view, records, list;
    bool viewed = false;
    EXPECT_TRUE(EndsInTime(
        [&] {
          EXPECT_TRUE(parser.LoadBackup(backup));
          viewed = parser.LoadBackupView(backup, view);
          EXPECT_TRUE(parser.GetContactInfo(path, records));
          EXPECT_TRUE(parser.GetAllBackupsFromDir(parent.Path(), list));
        },
        path));
    EXPECT_EQ(records, "[]");
    EXPECT_EQ(parser.m_pBackupInfo->DeviceName, name == "Info" ? "" : "AcmeX1");
    EXPECT_EQ(parser.m_pBackupInfo->Size, RegularBytes(backup)) << "only regular files count";
    EXPECT_EQ(parser.m_pBackupInfo->ContactList.size(), name == "Contact" ? 0u : 1u);
    EXPECT_EQ(parser.m_pBackupInfo->SMSList.size(), name == "Message" ? 0u : 1u);
    // Only a regular "Info" marks a backup; the view needs its four record files as regular files.
    EXPECT_EQ(list.find("\"Directory\"") != std::string::npos, name != "Info") << list;
    EXPECT_EQ(viewed, name == "Info" || name == "APK") << view;
  }
}

TEST(HostileBackupTest, FilesAreReadOnlyUpToTheBound) {
  BackupFolder backup;
  backup.Write("Contact", "aaaa\nbbbb\ncccc");
  const struct {
    size_t limit;
    std::vector<std::string> lines;
  } cases[] = {
      {7, {"aaaa"}},                   // the bound cuts "bbbb": it and the rest are left out
      {9, {"aaaa"}},                   // "bbbb" whole but its line goes on
      {10, {"aaaa", "bbbb"}},          // the bound falls right after a line feed
      {14, {"aaaa", "bbbb", "cccc"}},  // the file ends at the bound
      {100, {"aaaa", "bbbb", "cccc"}},
      {0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    std::vector<std::string> lines;
    ReadBackupLines(
        backup.Path() + "/Contact", [&](const std::string& line) { lines.push_back(line); }, c.limit);
    EXPECT_EQ(lines, c.lines);
  }
}

TEST(HostileBackupTest, WalksDoNotFollowLinksThatLeaveTheFolder) {
  BackupFolder outside;
  outside.Write("big.bin", std::string(100000, 'x'));
  outside.Write("Info", kInfo);
  BackupFolder parent;
  parent.Write("b/Info", kInfo);
  parent.Write("b/APKs/com.acme.apk", "12345");
  parent.Write("b/sub/file", "abc");
  for (const char* file : {"Message", "Contact", "CallHistory", "BookMark"})
    parent.Write(std::string("b/") + file, "[]");
  const std::string backup = parent.Path() + "/b";
  fs::create_symlink("/", backup + "/root");
  fs::create_symlink(outside.Path(), backup + "/away");
  fs::create_symlink(outside.Path() + "/big.bin", backup + "/APKs/away.apk");
  fs::create_symlink(outside.Path(), backup + "/sub/away");
  fs::create_symlink(backup, backup + "/sub/loop");  // inside: followed, but the folder is not walked twice
  fs::create_symlink("../APKs/com.acme.apk", backup + "/sub/inside.apk");  // inside: counted
  fs::create_symlink(outside.Path(), parent.Path() + "/elsewhere");        // a backup outside the parent
  fs::create_symlink("/", parent.Path() + "/everything");
  const double own = static_cast<double>(sizeof kInfo - 1 + 5 + 3 + 4 * 2 + 5);

  CAndroidBackupParse parser;
  ASSERT_TRUE(parser.LoadBackup(backup));
  EXPECT_EQ(parser.m_pBackupInfo->Size, own);
  std::string list;
  ASSERT_TRUE(parser.GetAllBackupsFromDir(parent.Path(), list));
  EXPECT_EQ(list, R"([{"BackupDate":"2024/05/06","DeviceName":"AcmeX1","Directory":")" + backup +
                      R"(","Encrypt":false,"OSVer":"13","Size":)" + std::to_string(static_cast<long long>(own)) +
                      ".0}]");
  std::string view;
  ASSERT_TRUE(parser.LoadBackupView(backup, view));
  EXPECT_NE(view.find("com.acme.apk"), std::string::npos);
  EXPECT_EQ(view.find("away.apk"), std::string::npos) << view;

  // A package folder that is itself a link out of the backup lists nothing.
  fs::remove_all(backup + "/APKs");
  fs::create_symlink(outside.Path(), backup + "/APKs");
  ASSERT_TRUE(parser.LoadBackupView(backup, view));
  EXPECT_EQ(view.find("big.bin"), std::string::npos) << view;
}

}  // namespace
