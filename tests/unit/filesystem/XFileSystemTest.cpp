// Folder listing order, selection and depth; temporary names and the private temporary area.
#include "filesystem/XFileSystem.h"
#include "filesystem/path_utility.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>
#include <string>

#include <boost/filesystem.hpp>
#include <boost/make_shared.hpp>
#include <boost/regex.hpp>

namespace fs = boost::filesystem;
namespace pu = zu::filesystem::path_utility;

namespace {

using List = std::list<boost::shared_ptr<FileEnumInfo>>;

// Checks folder listing and the making of temporary names and folders. The listing tests share a
// small tree with files of 3, 5 and 7 bytes on three levels, so a total of sizes tells which files
// were counted. The later tests work on the real temporary area, and those that need a wrongly
// prepared area run in a child process with its own /tmp, which reports its result through the
// exit status.
class EnumTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = (fs::temp_directory_path() / fs::unique_path("enum-%%%%%%%%")).string();
    fs::create_directories(root_ + "/sub/deeper");
    Write("/a.txt", 3);
    Write("/sub/b.bin", 5);
    Write("/sub/deeper/c", 7);
    // The target does not exist. No expected result contains this link, so a dangling link must be
    // left out of the listing without an error.
    fs::create_symlink(root_ + "/nowhere", root_ + "/broken");
  }
  void TearDown() override { fs::remove_all(root_); }
  void Write(const std::string& rel, size_t n) {
    std::ofstream out(root_ + rel, std::ios::binary);
    out << std::string(n, 'q');
  }
  std::set<std::string> Paths(const List& l) {
    std::set<std::string> s;
    // Type 2 marks a folder, which gets a trailing "/" here so that the expected sets can tell
    // folders from files.
    for (const auto& r : l)
      s.insert(r->m_strPath.substr(root_.size()) + (r->m_nType == 2 ? "/" : ""));
    return s;
  }
  std::string root_;
};

TEST_F(EnumTest, SelectionAndDepthTable) {
  struct Row {
    EnumType flags;
    // depth is the level given to the starting folder, and subfolders are entered only while the
    // level is below limit. So 1 and 1 list just the top level, while 0 and 1 also list /sub and
    // show /sub/deeper without its content: 3 + 5 = 8 bytes.
    int depth, limit;
    std::set<std::string> paths;
    long long total;
  };
  const Row rows[] = {
      {EnumType_File, 0, 0, {"/a.txt"}, 3},
      {EnumType_All, 1, 1, {"/a.txt", "/sub/"}, 3},
      {EnumType_Dir, 0, 5, {"/sub/", "/sub/deeper/"}, 0},
      {EnumType_File, 0, 5, {"/a.txt", "/sub/b.bin", "/sub/deeper/c"}, 15},
      {EnumType_All, 0, 1, {"/a.txt", "/sub/", "/sub/b.bin", "/sub/deeper/"}, 8},
  };
  for (const Row& r : rows) {
    List out;
    // Starting at 100 shows that the sizes are added to the caller's total instead of replacing
    // it. Only selected files count, so the row for folders alone adds 0.
    long long total = 100;
    CXFileSystem::RecurseEnumFilePathEx(r.flags, root_, r.depth, r.limit, out, &total);
    EXPECT_EQ(Paths(out), r.paths) << r.flags << " " << r.limit;
    EXPECT_EQ(total, 100 + r.total) << r.flags << " " << r.limit;
  }
}

TEST_F(EnumTest, PreOrderWithSizesAndAppending) {
  List out;
  // This record is there beforehand and must stay: 1 old record plus 2 folders and 3 files make
  // the 6 expected below.
  out.push_back(boost::make_shared<FileEnumInfo>());
  // The trailing "/" must not be doubled in the recorded paths, which are looked up below as root_
  // plus "/sub". The total is optional and may be null.
  CXFileSystem::RecurseEnumFilePathEx(EnumType_All, root_ + "/", 0, 5, out, nullptr);
  ASSERT_EQ(out.size(), 6u);
  std::vector<std::string> order;
  for (const auto& r : out)
    order.push_back(r->m_strPath);
  auto pos = [&](const std::string& p) { return std::find(order.begin(), order.end(), root_ + p) - order.begin(); };
  EXPECT_LT(pos("/sub"), pos("/sub/b.bin"));  // a folder's record comes before its entries
  // "c" is the only entry of its folder, so its record must follow the folder's record directly.
  EXPECT_EQ(pos("/sub/deeper") + 1, pos("/sub/deeper/c"));
  for (const auto& r : out) {
    if (r->m_strPath == root_ + "/sub/b.bin") {
      EXPECT_EQ(r->m_llSize, 5);
      EXPECT_EQ(r->m_nType, 1);
    }
    if (r->m_nType == 2) {
      EXPECT_EQ(r->m_llSize, 0);
    }
  }
}

TEST_F(EnumTest, UnreadableFolderThrowsAndKeepsWhatWasListed) {
  List out;
  EXPECT_THROW(CXFileSystem::RecurseEnumFilePathEx(EnumType_All, root_ + "/missing", 0, 1, out, nullptr),
               fs::filesystem_error);
  EXPECT_TRUE(out.empty());
}

TEST(TmpNames, FoldersAndFilesAreNewPrivateAndFormatted) {
  std::string a = pu::get_tmpdata_dir();
  std::string b = pu::get_tmpdata_dir();
  EXPECT_NE(a, b);
  boost::regex folder("/tmp/Orlinde/000000[0-9A-F]{2}00(4[0-9A-F])00[0-9a-f]{2}[0-9A-F]{16}/");
  EXPECT_TRUE(boost::regex_match(a, folder)) << a;
  EXPECT_TRUE(boost::regex_match(b, folder)) << b;
  EXPECT_TRUE(fs::is_directory(a));
  EXPECT_TRUE(fs::is_empty(a));

  struct stat st {};
  // lstat does not follow links, so the mode and owner are those of the entry itself, not of
  // something it points to.
  ASSERT_EQ(lstat("/tmp/Orlinde", &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());

  std::string f = pu::get_tmp_file();
  EXPECT_TRUE(boost::regex_match(f, boost::regex("/tmp/Orlinde/000000[0-9A-F]{2}004[0-9A-F]00[0-9a-f]{2}[0-9A-F]{16}")))
      << f;
  EXPECT_TRUE(fs::is_regular_file(f));
  EXPECT_EQ(fs::file_size(f), 0u);

  // Unlike get_tmp_file, which creates an empty file, this call returns only an unused name. That
  // is why g is missing from the cleanup below.
  std::string g = CXFileSystem::GetTmpFile();
  EXPECT_TRUE(boost::regex_match(g, boost::regex("/tmp/Orlinde/[0-9A-F]{32}"))) << g;
  EXPECT_FALSE(fs::exists(g));
  std::string d = CXFileSystem::GetTmpDir();
  EXPECT_TRUE(fs::is_directory(d));
  for (const std::string& p : {a, b, f, d})
    fs::remove_all(p);
}

// Runs body in a child with its own mount namespace and an empty /tmp; returns its exit status.
int InPrivateTmp(const std::function<int()>& body) {
  pid_t pid = fork();
  if (pid == 0) {
    // The order matters: the child first gets its own mount namespace, then makes all mounts
    // private so that nothing spreads back to the parent, and only then covers /tmp. Status 77
    // means that this setup was not possible.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", "/tmp", "tmpfs", 0, nullptr) != 0)
      _exit(77);
    // _exit skips the exit handlers and buffered output that the child has copied from the test
    // program.
    _exit(body());
  }
  int status = 0;
  waitpid(pid, &status, 0);
  // 99 stands for a child that did not exit normally, for instance one ended by a signal.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
}

// 0 when making a temporary folder throws and nothing appears under `watch`.
int RefusedAndNothingWritten(const char* watch) {
  // The codes 1 to 3 tell which of the three calls went through although it should have thrown,
  // and 4 means that something was written under the watched folder.
  try {
    pu::get_tmpdata_dir();
    return 1;
  } catch (const fs::filesystem_error&) {
  }
  try {
    pu::get_tmp_file();
    return 2;
  } catch (const fs::filesystem_error&) {
  }
  try {
    CXFileSystem::GetTmpDir();
    return 3;
  } catch (const fs::filesystem_error&) {
  }
  return fs::is_empty(watch) ? 0 : 4;
}

TEST(TmpArea, LinkOrForeignOwnerIsRefused) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root for a private mount namespace";
  struct Case {
    const char* name;
    std::function<int()> body;
  };
  const Case cases[] = {
      {"symlink to a folder",
       [] {
         // The target is a real, usable folder, so following the link would work and leave an
         // entry there. That is why the target is the folder watched.
         fs::create_directory("/tmp/elsewhere");
         fs::create_symlink("/tmp/elsewhere", "/tmp/Orlinde");
         return RefusedAndNothingWritten("/tmp/elsewhere");
       }},
      {"owned by another user",
       [] {
         fs::create_directory("/tmp/Orlinde");
         if (chown("/tmp/Orlinde", 4242, 4242) != 0)
           return 10;
         // The foreign folder itself is watched: root could write into it, so the refusal must
         // come from the check of its owner.
         return RefusedAndNothingWritten("/tmp/Orlinde");
       }},
      {"a file in the way",
       [] {
         std::ofstream("/tmp/Orlinde") << "x";
         fs::create_directory("/tmp/w");
         return RefusedAndNothingWritten("/tmp/w");
       }},
      {"own open folder is made private",
       [] {
         fs::create_directory("/tmp/Orlinde");
         // The mode given at creation is cut by the umask, so chmod is needed to open the folder
         // fully. A folder of one's own is then narrowed to 0700 instead of being refused.
         chmod("/tmp/Orlinde", 0777);
         std::string d = pu::get_tmpdata_dir();
         struct stat st {};
         lstat("/tmp/Orlinde", &st);
         return fs::is_directory(d) && (st.st_mode & 0777) == 0700 ? 0 : 20;
       }},
  };
  for (const Case& c : cases) {
    int rc = InPrivateTmp(c.body);
    // GTEST_SKIP returns from the test, so the remaining cases, which need the same setup, are not
    // tried.
    if (rc == 77)
      GTEST_SKIP() << "no private mount namespace here";
    EXPECT_EQ(rc, 0) << c.name;
  }
}

}  // namespace
