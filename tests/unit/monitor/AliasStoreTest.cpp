// The alias and settings store in a fresh folder per test.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Vestrel/SqliteManager2.h"
#include "Vestrel/VestrelModule.h"

namespace {

namespace fs = std::filesystem;

// The statements run on every connection opened in this process (the store's included), as prepared.
std::vector<std::string>& Statements() {
  // Local to the function so that it is built on first use, whatever the order in which the
  // statics of the program are set up.
  static std::vector<std::string> statements;
  return statements;
}

// sqlite3_sql gives the text with its placeholders, not the bound values. That is why the tests
// compare with "?1" and not with a key.
int InterTrace(unsigned, void*, void* statement, void*) {
  Statements().push_back(sqlite3_sql(static_cast<sqlite3_stmt*>(statement)));
  return 0;
}

// SQLite calls this for each new connection once it is registered. Any result but SQLITE_OK would
// make the opening of that connection fail.
int InterWatchConnection(sqlite3* db, const char**, const void*) {
  sqlite3_trace_v2(db, SQLITE_TRACE_STMT, InterTrace, nullptr);
  return SQLITE_OK;
}

// Watches every connection opened from now on.
const bool kWatching = sqlite3_auto_extension(reinterpret_cast<void (*)()>(&InterWatchConnection)) == SQLITE_OK;

class AliasStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kWatching);
    char pattern[] = "/tmp/alias-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_dir = pattern;
    // The folder has to be set before Init(), which opens the database there. The log is cleared
    // in between, so that it begins with the statements of this start.
    _AtlModuleAndroid.m_strAppDir = m_dir;
    Statements().clear();
    Store()->Init();
  }
  void TearDown() override {
    // The store is one object for the whole process and outlives the test, so it has to let go of
    // the file before the folder is removed.
    _AtlModuleAndroid.m_strAppDir = "/nonexistent-folder";
    Store()->Init();  // closes the test's database
    fs::remove_all(m_dir);
  }
  static CSqliteManager2* Store() { return CSqliteManager2::get_instance(); }

  // Rows of a query on the database file, each row's columns joined with "|".
  std::vector<std::string> Rows(const char* sql) {
    sqlite3* db = nullptr;
    std::vector<std::string> rows;
    if (sqlite3_open((m_dir + "/Vestrel.db").c_str(), &db) == SQLITE_OK) {
      sqlite3_exec(
          db, sql,
          [](void* out, int count, char** values, char**) {
            std::string row;
            // A row with the columns key and kept becomes "key|kept". A null column is written as
            // NULL, since a string cannot be built from a null pointer.
            for (int i = 0; i < count; ++i)
              row += (i ? "|" : "") + std::string(values[i] ? values[i] : "NULL");
            static_cast<std::vector<std::string>*>(out)->push_back(row);
            return 0;
          },
          &rows, nullptr);
    }
    // Also needed after a failed open, which usually still hands out a handle; closing a null one
    // does nothing.
    sqlite3_close(db);
    return rows;
  }

  std::string m_dir;
};

// The create statements as the store ran them (SQLite keeps them with upper-case keywords).
std::vector<std::string> Creates() {
  std::vector<std::string> creates;
  for (const std::string& statement : Statements()) {
    // "create table" has 12 characters. The comparison is case-sensitive and relies on the store
    // writing its keywords in lower case.
    if (statement.compare(0, 12, "create table") == 0)
      creates.push_back(statement);
  }
  return creates;
}

TEST_F(AliasStoreTest, FreshFolderGetsBothTablesAndASecondStartCreatesNothing) {
  EXPECT_EQ(Creates(), (std::vector<std::string>{"create table DeviceAlias (ID text, Alias text);",
                                                 "create table Config (KEY text, VALUE text);"}));
  const std::vector<std::string> tables = {"DeviceAlias", "Config"};
  // The order by rowid is the order of creation, so DeviceAlias comes first.
  EXPECT_EQ(Rows("select name from sqlite_master order by rowid"), tables);
  Store()->InsertDeviceAliasToDatabase("key", "kept");
  // Without this the create statements of the first start would still be in the log and be taken
  // for those of the second.
  Statements().clear();
  Store()->Init();
  EXPECT_TRUE(Creates().empty());
  EXPECT_EQ(Rows("select name from sqlite_master order by rowid"), tables);
  EXPECT_EQ(Rows("select * from DeviceAlias"), std::vector<std::string>{"key|kept"});
}

TEST_F(AliasStoreTest, InsertTwiceLeavesOneRowWithTheSecondAlias) {
  Store()->InsertDeviceAliasToDatabase("serial-1", "first");
  Store()->InsertDeviceAliasToDatabase("serial-1", "second");
  Store()->InsertDeviceAliasToDatabase("serial-2", "other");
  EXPECT_EQ(Rows("select * from DeviceAlias order by ID"),
            (std::vector<std::string>{"serial-1|second", "serial-2|other"}));
  std::string alias;
  Store()->ReadDeviceAlias("serial-1", alias);
  EXPECT_EQ(alias, "second");
}

TEST_F(AliasStoreTest, MissingKeysLeaveOutputsAndRunNoDelete) {
  std::string alias = "as passed";
  std::string value = "untouched";
  Store()->ReadDeviceAlias("nobody", alias);
  Store()->GetConfig("nothing", value);
  EXPECT_EQ(alias, "as passed");
  EXPECT_EQ(value, "untouched");

  Store()->InsertDeviceAliasToDatabase("kept", "alias");
  Statements().clear();
  Store()->DeleteDeviceAliasToDatabase("nobody");
  // The lookup is the whole log: a delete runs only after a row was found. For "kept" below, the
  // delete is the last entry.
  EXPECT_EQ(Statements(), std::vector<std::string>{"select * from DeviceAlias where ID = ?1"});
  EXPECT_EQ(Rows("select * from DeviceAlias"), std::vector<std::string>{"kept|alias"});
  Store()->DeleteDeviceAliasToDatabase("kept");
  EXPECT_EQ(Statements().back(), "delete from DeviceAlias where ID=?1");
  EXPECT_TRUE(Rows("select * from DeviceAlias").empty());
}

TEST_F(AliasStoreTest, QuotesSemicolonsAndNonAsciiRoundTrip) {
  // Each text serves as key and as value. The second would drop the table if it were pasted into
  // the statement instead of bound to it.
  const std::vector<std::string> texts = {"it's \"mine\"", "a'); drop table DeviceAlias; --", "Ärger 電話 📱", ""};
  for (const std::string& text : texts) {
    Store()->InsertDeviceAliasToDatabase(text, text);
    Store()->SetConfig(text, text + "!");
    // Differs from all the texts, so that for the empty one a read that wrote "" can be told from
    // a read that wrote nothing.
    std::string alias = "unset";
    std::string value = "unset";
    Store()->ReadDeviceAlias(text, alias);
    Store()->GetConfig(text, value);
    EXPECT_EQ(alias, text);
    EXPECT_EQ(value, text + "!");
  }
  // One row for each of the four texts: the table is still there, and the empty key is a key like
  // the others.
  EXPECT_EQ(Rows("select count(*) from DeviceAlias"), std::vector<std::string>{"4"});
}

TEST_F(AliasStoreTest, SetConfigChangesOnlyItsKey) {
  Store()->SetConfig("a", "1");
  Store()->SetConfig("b", "2");
  Store()->SetConfig("a", "3");
  EXPECT_EQ(Rows("select * from Config order by KEY"), (std::vector<std::string>{"a|3", "b|2"}));
}

TEST(AliasStoreUnopened, AFolderThatCannotHoldTheFileLeavesEveryOperationWithoutEffect) {
  // The parent folder is missing as well, so the database cannot be opened, and the last check
  // shows that the store creates no folders for it.
  _AtlModuleAndroid.m_strAppDir = "/nonexistent-folder/deeper";
  CSqliteManager2::get_instance()->Init();
  CSqliteManager2::get_instance()->InsertDeviceAliasToDatabase("k", "v");
  std::string alias = "same";
  CSqliteManager2::get_instance()->ReadDeviceAlias("k", alias);
  EXPECT_EQ(alias, "same");
  EXPECT_FALSE(fs::exists("/nonexistent-folder"));
}

}  // namespace
