// The backup engine's raw stream (names and file blocks) and the confinement of phone names to a backup folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "FakeServiceConnection.h"
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"

namespace {

// Checks the exact bytes the backup engine sends and accepts, and the rules that decide which
// local paths and folders a backup may use. The stream tests install the scripted connection anew
// for each case, set its incoming pieces and compare what was sent or left unread; the fake
// ignores the connection value, so this number only has to be passed along. The folder tests work
// on real temporary directories, because links and letter case matter there. The last test turns
// dictionary entries into text and needs neither.
constexpr long long kConn = 9;

// Takes ints so that values such as 0xFF can be listed without a cast. Zero bytes are appended
// like the others and do not end the string.
std::string Bytes(std::initializer_list<int> values) {
  std::string out;
  for (int value : values)
    out += static_cast<char>(value);
  return out;
}

// A string frame is a 4-byte big-endian length and the text. A file block puts its code byte
// before the data and counts it: 7 bytes of payload give length 8, and the 4 characters of " (2)"
// give 5.
TEST(BackupChannel, SentBytes) {
  struct Case {
    const char* name;
    std::string text;  // sent as a string frame when code < 0
    int code;
    std::string expected;
  };
  const std::string payload(7, 'p');
  const Case cases[] = {
      {"empty text", "", -1, Bytes({0, 0, 0, 0})},
      {"three letters", "abc", -1, Bytes({0, 0, 0, 3, 'a', 'b', 'c'})},
      {"end block", "", 0x00, Bytes({0, 0, 0, 1, 0})},
      {"error block of a missing file", " (2)", 0x06, Bytes({0, 0, 0, 5, 6, 0x20, 0x28, 0x32, 0x29})},
      {"data block", payload, 0x0C, Bytes({0, 0, 0, 8, 0x0C}) + payload},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Installing resets the fake, so `sent` holds the bytes of this case alone.
    FakeServiceConnection& fake = FakeServiceConnection::Install();
    CIOSBackup engine(nullptr);
    if (c.code < 0)
      EXPECT_EQ(engine.SendString(kConn, c.text), 0);
    else
      EXPECT_EQ(engine.SendFileBuffer(kConn, reinterpret_cast<const unsigned char*>(c.text.data()),
                                      static_cast<int>(c.text.size()), static_cast<unsigned char>(c.code)),
                0);
    EXPECT_EQ(fake.sent, c.expected);
  }
}

// A bad length or a body cut short gives an empty name, not a partial one. The extra "rest" piece
// shows whether the engine read on after a length it should stop at: `left` is 1 if it was not
// touched.
TEST(BackupChannel, ReceivedNames) {
  struct Case {
    const char* name;
    std::deque<std::string> incoming;
    std::string expected;
    size_t left;  // receives not taken
  };
  // As a signed 32-bit number FF FF FF FE is -2, and 00 01 00 01 is 65537, just over 64 KiB. Where
  // a piece ends early, the fake's next receive returns 0, which the engine must take as the end.
  const Case cases[] = {
      {"a name", {Bytes({0, 0, 0, 3}) + "abc"}, "abc", 0},
      {"a zero byte stays", {Bytes({0, 0, 0, 3}) + std::string("a\0c", 3)}, std::string("a\0c", 3), 0},
      {"length 0 reads no further", {Bytes({0, 0, 0, 0}), "rest"}, "", 1},
      {"a negative length", {Bytes({0xFF, 0xFF, 0xFF, 0xFE}), "rest"}, "", 1},
      {"2 of the 4 length bytes", {Bytes({0, 0})}, "", 0},
      {"above the bound", {Bytes({0, 1, 0, 1}), "rest"}, "", 1},
      {"cut short", {Bytes({0, 0, 0, 9}) + "abc"}, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeServiceConnection& fake = FakeServiceConnection::Install();
    fake.incoming = c.incoming;
    CIOSBackup engine(nullptr);
    EXPECT_EQ(engine.RecvString(kConn), c.expected);
    EXPECT_EQ(fake.incoming.size(), c.left);
  }
  FakeServiceConnection::Install();
  CIOSBackup engine(nullptr);
  EXPECT_EQ(engine.AMDRecv1ByteLength(kConn), 0xFF);  // nothing arrives
}

// Builds a root with a plain folder `sub` and a link `link` that leads to `outside`, a sibling of
// the root. Each test gets its own tree.
class BackupRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp puts the chosen name in place of the X characters.
    char pattern[] = "/tmp/backup-root-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_strTop = pattern;
    boost::filesystem::create_directories(m_strTop + "/root/sub");
    boost::filesystem::create_directories(m_strTop + "/outside");
    boost::filesystem::create_directory_symlink(m_strTop + "/outside", m_strTop + "/root/link");
    // Reset comes after the folders exist. The trailing slash must not show up in resolved paths,
    // which the tests compare with a single slash.
    ASSERT_TRUE(m_root.Reset(m_strTop + "/root/"));
  }
  // remove_all deletes a link itself and does not follow it.
  void TearDown() override { boost::filesystem::remove_all(m_strTop); }

  std::string m_strTop;
  zu::backup::CBackupRoot m_root;
};

// Names are taken as relative to the root even with a leading slash, and "." and doubled slashes
// drop out. ".." is allowed while the path stays inside: "sub/../file" is "/file", but
// "sub/../../outside" leaves the root. A link is refused both as the target and on the way to it.
// Names that come out as the root itself, such as "" or "sub/..", need allowRoot.
TEST_F(BackupRootTest, NamesStayInTheFolder) {
  struct Case {
    const char* name;
    bool allowRoot;
    bool accepted;
    const char* local;  // below the root
  };
  const Case cases[] = {
      {"sub/file", false, true, "/sub/file"},
      {"/sub//./file/", false, true, "/sub/file"},
      {"sub/../file", false, true, "/file"},
      {"../outside/file", false, false, nullptr},
      {"sub/../../outside", false, false, nullptr},
      {"link/file", false, false, nullptr},
      {"link", false, false, nullptr},
      {"", false, false, nullptr},
      {"sub/..", false, false, nullptr},
      {"", true, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string local;
    EXPECT_EQ(m_root.Resolve(c.name, local, c.allowRoot), c.accepted);
    if (c.accepted) {
      // The expected path is made canonical because the temporary directory may itself be reached
      // through a link. Refused rows have a null `local` and are not compared.
      EXPECT_EQ(local, boost::filesystem::canonical(m_strTop + "/root").string() + c.local);
    }
  }
}

TEST_F(BackupRootTest, PropertyListsRegardlessOfLetterCase) {
  const std::string root = m_strTop + "/root";
  EXPECT_EQ(zu::backup::FindBackupFile(root, "Info.Plist"), root + "/Info.Plist");  // none: the written name
  std::ofstream(root + "/Info.plist") << "x";
  // The name found on disk is returned, not the one asked for, so the result can be opened on a
  // file system that tells letter cases apart.
  EXPECT_EQ(zu::backup::FindBackupFile(root, "Info.Plist"), root + "/Info.plist");
  EXPECT_EQ(zu::backup::FindBackupFile(root, "INFO.PLIST"), root + "/Info.plist");
  // The match ignores letter case and need not be at the start: the first "abc" stays, and
  // "ABC-1/" is cut out of the middle.
  EXPECT_EQ(zu::backup::RemovePrefix("abc/ABC-1/x", "abc-1/"), "abc/x");
  EXPECT_EQ(zu::backup::RemovePrefix("name", "other"), "name");
}

// The folder must have Info.plist in some letter case, and what lies beside the marks must look
// like part of a backup. A single foreign file or folder is enough to refuse it, even with each
// mark present.
TEST_F(BackupRootTest, AFolderIsAnEarlierBackupOnlyWithItsMarksAndNothingElse) {
  // 40 hex digits, the form of a stored file's name. Such files lie at the top in the old flat
  // layout, or in a folder named after their first two digits, here "01".
  const std::string stored = "0123456789abcdef0123456789abcdef01234567";
  const std::vector<std::string> marks = {"Info.plist", "Status.plist", "Manifest.plist", "Manifest.db"};
  struct Case {
    const char* name;
    std::vector<std::string> files;    // "dir/" makes a folder
    std::vector<std::string> missing;  // marks left out
    bool backup;
  };
  const Case cases[] = {
      {"every mark", {}, {}, true},
      {"marks in other letter cases", {"INFO.PLIST", "status.PLIST"}, {"Info.plist", "Status.plist"}, true},
      {"an old flat backup", {"Manifest.mbdb", stored}, {"Manifest.db"}, true},
      {"stored files in their folder", {"01/", "01/" + stored, "Snapshot/", "Manifest.db-wal"}, {}, true},
      {"a user's file beside the marks", {"letter.txt"}, {}, false},
      {"a user's folder beside the marks", {"Photos/"}, {}, false},
      {"a user's file in a stored folder", {"01/", "01/letter.txt"}, {}, false},
      {"an earlier capture: the summary and stored files",
       {"01/", "01/" + stored},
       {"Status.plist", "Manifest.plist", "Manifest.db"},
       true},
      {"no Info.plist", {}, {"Info.plist"}, false},
      {"only an info.plist beside a user's file", {"info.plist", "letter.txt"}, marks, false},
      {"only a Manifest.db beside a user's file", {"Manifest.db", "letter.txt"}, marks, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char pattern[] = "/tmp/backup-marks-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = pattern;
    // Each case starts from the four marks less its `missing` ones, then adds its own files. To
    // test another spelling, the usual one has to be left out, or both would exist.
    for (const std::string& mark : marks) {
      if (std::find(c.missing.begin(), c.missing.end(), mark) == c.missing.end())
        std::ofstream(folder + "/" + mark) << "x";
    }
    // Created in list order, so a folder such as "01/" must come before the files in it; opening a
    // stream does not create directories.
    for (const std::string& file : c.files) {
      if (file.back() == '/')
        boost::filesystem::create_directory(folder + "/" + file);
      else
        std::ofstream(folder + "/" + file) << "x";
    }
    EXPECT_EQ(zu::backup::IsBackupFolder(folder), c.backup);
    boost::filesystem::remove_all(folder);
  }
  // A mark that is a link is no mark.
  const std::string root = m_strTop + "/root";
  // The fixture's own folder and link are foreign entries that could cause a refusal by
  // themselves. With them gone, the linked Info.plist is the one thing left to refuse.
  boost::filesystem::remove_all(root + "/sub");
  boost::filesystem::remove(root + "/link");
  for (const std::string& mark : {"Status.plist", "Manifest.plist", "Manifest.db"})
    std::ofstream(root + "/" + mark) << "x";
  std::ofstream(m_strTop + "/outside/Info.plist") << "x";
  boost::filesystem::create_symlink(m_strTop + "/outside/Info.plist", root + "/Info.plist");
  EXPECT_FALSE(zu::backup::IsBackupFolder(root));
}

// Strings, booleans, byte flags and dates can be read as text; a plain number or a missing key
// returns false and leaves the output alone. The failing calls come first, while "kept" can still
// show that.
TEST(BackupVariant, TextOfEntries) {
  std::map<std::string, CVariant> dict{{"text", CVariant("t")},
                                       {"true", CVariant(true)},
                                       {"flag", CVariant(static_cast<unsigned char>(0))},
                                       {"number", CVariant(5)}};
  // The variant is built as a double and then relabelled as a date. Its value counts seconds from
  // the start of 2001, so 0.0 gives 2001/01/01 00:00:00.
  CVariant date(0.0);
  date.m_vType = VariantType_Date;
  dict.emplace("date", date);
  const CVariant value(dict);
  std::string text = "kept";
  EXPECT_FALSE(GetVariantValue(value, "number", text));
  EXPECT_FALSE(GetVariantValue(value, "missing", text));
  EXPECT_EQ(text, "kept");
  EXPECT_TRUE(GetVariantValue(value, "text", text));
  EXPECT_EQ(text, "t");
  EXPECT_TRUE(GetVariantValue(value, "true", text));
  EXPECT_EQ(text, "1");
  EXPECT_TRUE(GetVariantValue(value, "flag", text));
  EXPECT_EQ(text, "0");
  EXPECT_TRUE(GetVariantValue(value, "date", text));
  EXPECT_EQ(text, "2001/01/01 00:00:00");
}

}  // namespace
