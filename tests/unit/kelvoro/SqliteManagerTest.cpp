// Kelvoro.db: exact table texts, opened once per process, Wi-Fi permissions and thumbnail formats.
#include "SqliteManager.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

namespace {

namespace bfs = boost::filesystem;

// The settings database is process-wide and opened once, so every test shares one file.
class SqliteManagerTest : public ::testing::Test {
 protected:
  // Init has to run before any test body, and only the first call in the process counts, so it
  // belongs to the suite and not to each test. The random folder name keeps parallel runs apart.
  static void SetUpTestSuite() {
    dir_ = new bfs::path(bfs::temp_directory_path() / bfs::unique_path("kelvoro-db-%%%%%%%%"));
    bfs::create_directories(*dir_);
    CSqliteManager::get_instance()->Init((*dir_ / "Kelvoro.db").string());
  }
  static void TearDownTestSuite() {
    // With an error code the removal reports failure instead of throwing, so a file that cannot be
    // deleted does not fail the suite.
    boost::system::error_code ec;
    bfs::remove_all(*dir_, ec);
    delete dir_;
  }

  // A second connection on the same file, to look at what the manager stored.
  static std::vector<std::string> Column(const std::string& sql) {
    // A fresh connection sees only what has been committed, so a value found here was really
    // stored and not just pending in the manager's own connection. One column is read per row;
    // queries for several join them with ||.
    CSqliteDb db((*dir_ / "Kelvoro.db").string().c_str());
    CSqliteOperator op(db);
    op.PrepareSQL(sql);
    std::vector<std::string> values;
    while (op.Next()) {
      std::string value;
      op >> value;
      values.push_back(value);
    }
    return values;
  }

  // The values follow the field order of FormatInfo: ID, width, height, vertical and horizontal
  // padding, block size, then the Apple width and height.
  static boost::shared_ptr<FormatInfo> Format(int id, int vertical, int horizontal) {
    boost::shared_ptr<FormatInfo> format(new FormatInfo{id, 120, 90, vertical, horizontal, 4096, 160, 120});
    return format;
  }

  static bfs::path* dir_;
};

bfs::path* SqliteManagerTest::dir_ = nullptr;

// SQLite keeps the statement's column list as it was typed, so changing even a tab or a space in
// the manager's SQL fails this test.
TEST_F(SqliteManagerTest, CreatesBothTablesWithTheirExactTexts) {
  EXPECT_EQ(Column("select sql from sqlite_master where name = 'ThumbnailFormat'"),
            std::vector<std::string>{"CREATE TABLE ThumbnailFormat (ID int, \t\t iWidth  int,\t\t iHeight  int,\t\t "
                                     "iAppleWidth int,\t\t iAppleHeight int,\t\t iHorizontalPadding int,\t\t "
                                     "iVerticalPadding int,\t\t iBlockSize)"});
  EXPECT_EQ(Column("select sql from sqlite_master where name = 'Config'"),
            std::vector<std::string>{"CREATE TABLE Config (KEY text, \t\t VALUE  text)"});
}

TEST_F(SqliteManagerTest, SecondInitOpensNothingElse) {
  const bfs::path other = *dir_ / "other" / "Kelvoro.db";
  // The folder is made so that a missing file can only mean that nothing was opened there, not
  // that the path was unusable.
  bfs::create_directories(other.parent_path());
  CSqliteManager::get_instance()->Init(other.string());
  EXPECT_FALSE(bfs::exists(other));
  CSqliteManager::get_instance()->SetConfig("after-second-init", "1");
  EXPECT_EQ(Column("select VALUE from Config where KEY = 'after-second-init'"), std::vector<std::string>{"1"});
}

// Storing "1" and then "0" must leave a single row. The "kept" rows show that GetConfig leaves the
// caller's value alone when the key is absent, so callers can pass a default in.
TEST_F(SqliteManagerTest, SetConfigKeepsOneRowPerKeyAndGetConfigMatchesExactly) {
  CSqliteManager* db = CSqliteManager::get_instance();
  db->SetConfig("00008030-AB", "1");
  db->SetConfig("00008030-AB", "0");
  EXPECT_EQ(Column("select VALUE from Config where KEY = '00008030-AB'"), std::vector<std::string>{"0"});

  const struct {
    const char* key;
    const char* before;
    const char* after;
  } cases[] = {
      {"00008030-AB", "", "0"},
      {"00008030-ab", "kept", "kept"},  // keys compare case-sensitively
      {"never-stored", "", ""},
      {"never-stored", "kept", "kept"},
  };
  for (const auto& c : cases) {
    std::string value = c.before;
    db->GetConfig(c.key, value);
    EXPECT_EQ(value, c.after) << c.key;
  }
}

// Inserting the same two formats twice gives four rows, as IDs are not unique, and the empty list
// adds none. The paddings 2 and 3 differ so that swapped columns would show.
TEST_F(SqliteManagerTest, FormatsStoreEveryFieldInItsColumnAndRepeat) {
  CSqliteManager* db = CSqliteManager::get_instance();
  const FormatInfoList formats = {Format(3301, 2, 3), Format(3302, 0, 5)};
  db->InsertPhotoThumbnailFormat(formats);
  db->InsertPhotoThumbnailFormat(formats);
  db->InsertPhotoThumbnailFormat({});

  EXPECT_EQ(Column("select iVerticalPadding || ',' || iHorizontalPadding || ',' || iBlockSize || ',' || "
                   "iAppleWidth || ',' || iAppleHeight from ThumbnailFormat where ID = 3301"),
            (std::vector<std::string>{"2,3,4096,160,120", "2,3,4096,160,120"}));

  FormatInfoList loaded = {Format(1, 0, 0)};  // the list is appended to, not cleared
  db->GetPhotoThumbnailFormat(loaded);
  // One entry already in the list plus four stored make five. The tests share one file, so another
  // test that stores formats would break this count.
  ASSERT_EQ(loaded.size(), 5u);
  std::vector<int> ids;
  for (const auto& f : loaded)
    ids.push_back(f->formatID);
  EXPECT_EQ(ids, (std::vector<int>{1, 3301, 3302, 3301, 3302}));
  // Skips the entry that was in the list beforehand, so this is the first format read from the
  // database.
  const FormatInfo& first = **std::next(loaded.begin());
  EXPECT_EQ(first.width, 120);
  EXPECT_EQ(first.height, 90);
  EXPECT_EQ(first.verticalPadding, 2);
  EXPECT_EQ(first.horizontalPadding, 3);
  EXPECT_EQ(first.thmbBlockSize, 4096);
  EXPECT_EQ(first.appleWidth, 160);
  EXPECT_EQ(first.appleHeight, 120);
}

}  // namespace
