// Application utilities: text tables, local addresses, and archives (checked against unzip).
#include "AppUtility.h"
#include "ArchiveTool.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include <boost/filesystem.hpp>

namespace fs = boost::filesystem;

namespace {

TEST(AppUtil, TextTables) {
  struct Ip {
    const char* code;
    const char* out;
  };
  for (const Ip& r : {Ip{"c0a80102", "192.168.1.2"}, Ip{"0a0b", "192.168.10.11"}, Ip{"c0a801", ""}, Ip{"", ""},
                      Ip{"0a0b0c0", "10.11.12.0"}, Ip{"zz0b", "192.168.0.11"}, Ip{"c0a8010203", ""}})
    EXPECT_EQ(CAppUtil::ParseIP(r.code), r.out) << r.code;

  struct Ver {
    const char* a;
    const char* b;
    int out;
  };
  for (const Ver& r : {Ver{"1.10", "1.9", 1}, Ver{"1.2", "1.2.5", 0}, Ver{"", "1", 0}, Ver{"2.0", "10.0", -1},
                       Ver{"1.2.5", "1.2", 1}, Ver{"1..3", "1.3", 0}, Ver{"1.x", "1.0", 0}})
    EXPECT_EQ(CAppUtil::CompareVersion(r.a, r.b), r.out) << r.a << " vs " << r.b;

  struct Rep {
    const char* text;
    const char* what;
    const char* with;
    int count;
    const char* out;
  };
  for (const Rep& r :
       {Rep{"aaa", "a", "aa", 1000, "aaaaaa"}, Rep{"aaa", "a", "aa", 0, "aaaa"}, Rep{"a-b-c", "-", "", 1, "ab-c"},
        Rep{"abc", "x", "y", 1000, "abc"}, Rep{"ab", "", "-", 2, "--ab"}})
    EXPECT_EQ(CAppUtil::Replace(r.text, r.what, r.with, r.count), r.out) << r.text;

  struct Enc {
    std::string in;
    const char* out;
  };
  for (const Enc& r : {Enc{"a/b.c d", "a/b.c%20d"}, Enc{"a=b&c", "a%3Db%26c"}, Enc{"\xE4", "%E4"},
                       Enc{"-_~", "%2D%5F%7E"}, Enc{std::string("\0", 1), "%00"}}) {
    std::string out = "previous";
    CAppUtil::URLEncode(r.in, out);
    EXPECT_EQ(out, r.out);
  }
  EXPECT_EQ(Dec2HexChar(0), '0');
  EXPECT_EQ(Dec2HexChar(15), 'F');
  EXPECT_EQ(Dec2HexChar(16), '\0');
  EXPECT_EQ(Dec2HexChar(-1), '\0');
}

TEST(AppUtil, LocalAddressesAppendAndIncludeLoopback) {
  std::vector<std::string> list{"keep"};
  CAppUtil::GetLocalIPList(list);
  EXPECT_EQ(list.front(), "keep");
  EXPECT_NE(std::find(list.begin(), list.end(), "127.0.0.1"), list.end());
}

std::string ReadAll(const fs::path& p) {
  std::ifstream in(p.string(), std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// The exit status of the program (argument vector, output to /dev/null), -1 when it did not exit.
int RunProgram(const std::vector<std::string>& args) {
  pid_t pid = fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& arg : args)
      argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    if (!freopen("/dev/null", "w", stdout))
      _exit(126);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Archive fixtures in a scratch folder.
class ArchiveTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / fs::unique_path("arc %%%%%%%%");  // a blank in every path
    fs::create_directories(dir_ / "outside");
    ASSERT_EQ(RunProgram({"python3", Script(), dir_.string()}), 0);
  }
  static std::string Script() { return fs::path(__FILE__).parent_path().string() + "/make_archives.py"; }
  // The entry names unzip lists, sorted.
  std::vector<std::string> Listed(const std::string& zip) {
    const std::string listing = P("listing");
    std::string command = "unzip -Z1 '" + zip + "' > '" + listing + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(listing);
    std::vector<std::string> names;
    for (std::string line; std::getline(in, line);)
      names.push_back(line);
    std::sort(names.begin(), names.end());
    return names;
  }
  void TearDown() override {
    boost::system::error_code ec;
    fs::remove_all(dir_, ec);
  }
  std::string P(const std::string& rel) { return (dir_ / rel).string(); }
  fs::path dir_;
};

TEST_F(ArchiveTest, UnZipKeepsNestedPathsAndOverwrites) {
  fs::create_directories(P("out/dir"));
  std::ofstream(P("out/top.txt")) << "old";
  EXPECT_EQ(CAppUtil::UnZip(P("plain.zip"), P("out"), ""), 1);
  EXPECT_EQ(ReadAll(P("out/top.txt")), "top");
  EXPECT_EQ(ReadAll(P("out/dir/inner/deep.txt")), "deep");
  EXPECT_EQ(ReadAll(P("out/with blank.txt")), "blank");
  EXPECT_EQ(CAppUtil::UnZip(P("-dash.zip"), P("dash out"), ""), 1);
  EXPECT_EQ(ReadAll(P("dash out/d.txt")), "dash");
  EXPECT_EQ(CAppUtil::UnZip(P("missing.zip"), P("out2"), ""), 0);
}

TEST_F(ArchiveTest, EntriesLeavingTheFolderAreRefused) {
  for (const char* bad : {"dotdot.zip", "absolute.zip", "link.zip", "link-dir.zip", "hardlink.tar", "fifo.tar",
                          "notes.txt", "empty.zip", "missing.zip"}) {
    std::string out = P(std::string("out-") + bad);
    EXPECT_EQ(CAppUtil::UnZip(P(bad), out, ""), 0) << bad;
    EXPECT_FALSE(fs::exists(out)) << bad;  // nothing written
    EXPECT_EQ(CAppUtil::UnZipOneFile(P(bad), "", P("one"), ""), 0) << bad;
    EXPECT_FALSE(fs::exists(P("one"))) << bad;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "outside"));
  EXPECT_FALSE(fs::exists(dir_.parent_path() / "escape.txt"));
}

TEST_F(ArchiveTest, UnZipOneFileByNameOrFirstItem) {
  EXPECT_EQ(CAppUtil::UnZipOneFile(P("plain.zip"), "dir/inner/deep.txt", P("deep copy"), ""), 1);
  EXPECT_EQ(ReadAll(P("deep copy")), "deep");
  std::ofstream(P("target")) << "old";
  EXPECT_EQ(CAppUtil::UnZipOneFile(P("plain.zip"), "nope.txt", P("target"), ""), 0);
  EXPECT_EQ(ReadAll(P("target")), "old");
  EXPECT_EQ(CAppUtil::UnZipOneFile(P("plain.zip"), "*.txt", P("target"), ""), 0);  // no wildcards
  EXPECT_EQ(CAppUtil::UnZipOneFile(P("plain.zip"), "../top.txt", P("target"), ""), 0);
  EXPECT_EQ(CAppUtil::UnZipOneFile(P("plain.zip"), "/top.txt", P("target"), ""), 0);
  EXPECT_EQ(CAppUtil::UnZipOneFile(P("one.txt.gz"), "", P("target"), ""), 1);
  EXPECT_EQ(ReadAll(P("target")), "gzipped content");
  // A compressed archive gives the archive it wraps, which unpacks in a second step.
  EXPECT_EQ(CAppUtil::UnZipOneFile(P("pack.tar.gz"), "", P("inner"), ""), 1);
  EXPECT_EQ(CAppUtil::UnZip(P("inner"), P("from tar"), ""), 1);
  EXPECT_EQ(ReadAll(P("from tar/a.txt")), "in the tar");
  EXPECT_EQ(CAppUtil::UnZip(P("pack.tar.gz"), P("from gz"), ""), 1);
  EXPECT_TRUE(fs::is_regular_file(P("from gz/pack.tar")));
}

TEST_F(ArchiveTest, ArchivesPastTheEntryBoundAreRefused) {
  const std::string few = P("few.cpio"), many = P("many.cpio");
  ASSERT_EQ(RunProgram({"python3", Script(), dir_.string(), "--many", "3", few}), 0);
  ASSERT_EQ(
      RunProgram({"python3", Script(), dir_.string(), "--many", std::to_string(zu::archive::kMaxEntries + 1), many}),
      0);
  EXPECT_EQ(CAppUtil::UnZipOneFile(few, "e1", P("first"), ""), 1);
  EXPECT_EQ(CAppUtil::UnZipOneFile(many, "e1", P("second"), ""), 0);
  EXPECT_FALSE(fs::exists(P("second")));
}

TEST_F(ArchiveTest, ZipKeepsModesTimesAndLeavesLinksOut) {
  fs::create_directories(P("tree/empty dir"));
  std::ofstream(P("tree/run.sh")) << "#!/bin/sh";
  fs::permissions(P("tree/run.sh"), fs::perms(0755));
  fs::last_write_time(P("tree/run.sh"), 1500000000);
  fs::create_symlink("/etc/passwd", P("tree/link"));
  EXPECT_EQ(CAppUtil::Zip(P("tree"), P("tree/self.zip")), 1);  // written inside the folder it packs
  EXPECT_EQ(RunProgram({"unzip", "-tq", P("tree/self.zip")}), 0);
  EXPECT_EQ(Listed(P("tree/self.zip")), (std::vector<std::string>{"empty dir/", "run.sh"}));
  ASSERT_EQ(RunProgram({"unzip", "-q", P("tree/self.zip"), "-d", P("by unzip")}), 0);
  EXPECT_EQ(fs::status(P("by unzip/run.sh")).permissions() & fs::perms(0777), fs::perms(0755));
  EXPECT_EQ(fs::last_write_time(P("by unzip/run.sh")), 1500000000);
}

TEST_F(ArchiveTest, ZipOfAFolderWithBlanksRoundTrips) {
  fs::create_directories(P("my folder/sub"));
  std::ofstream(P("my folder/a b.txt")) << "ab";
  std::ofstream(P("my folder/sub/c.txt")) << "c";
  EXPECT_EQ(CAppUtil::Zip(P("my folder"), P("packed.zip")), 1);
  EXPECT_EQ(RunProgram({"unzip", "-tq", P("packed.zip")}), 0);
  EXPECT_EQ(Listed(P("packed.zip")), (std::vector<std::string>{"a b.txt", "sub/", "sub/c.txt"}));
  EXPECT_EQ(CAppUtil::UnZip(P("packed.zip"), P("unpacked"), ""), 1);
  EXPECT_EQ(ReadAll(P("unpacked/a b.txt")), "ab");  // contents at the archive root
  EXPECT_EQ(ReadAll(P("unpacked/sub/c.txt")), "c");
  EXPECT_EQ(CAppUtil::Zip(P("no such folder"), P("empty.zip")), 0);

  fs::remove(P("my folder/a b.txt"));
  EXPECT_EQ(CAppUtil::Zip(P("my folder"), P("packed.zip")), 1);  // packed again: no stale entry
  EXPECT_EQ(CAppUtil::UnZip(P("packed.zip"), P("again"), ""), 1);
  EXPECT_FALSE(fs::exists(P("again/a b.txt")));
  EXPECT_TRUE(fs::exists(P("again/sub/c.txt")));
}

// Runs body in a child whose /tmp/Orlinde is a private empty tmpfs, so other tests' temporary
// folders do not show; returns the child's exit status (77 when the namespace cannot be made).
int InPrivateTmpArea(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    fs::create_directories("/tmp/Orlinde");
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp/Orlinde", "tmpfs", 0, "mode=0700") != 0)
      _exit(77);
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

TEST_F(ArchiveTest, TemporaryFoldersAreRemoved) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for a private mount namespace";
  int rc = InPrivateTmpArea([this] {
    CAppUtil::UnZipOneFile(P("plain.zip"), "top.txt", P("t"), "");
    CAppUtil::UnZip(P("plain.zip"), P("u"), "");
    CAppUtil::UnZip(P("link.zip"), P("v"), "");
    return fs::is_empty("/tmp/Orlinde") ? 0 : 1;
  });
  EXPECT_EQ(rc, 0);
}

}  // namespace
