// The Android library's alias and settings store.
#include "Vestrel/SqliteManager2.h"

#include "SqliteKeyTable.h"
#include "Vestrel/VestrelModule.h"
#include "filesystem/path_utility.h"

namespace {

// Stores device aliases and settings as pairs of key and text in one SQLite file in the
// application folder. Init opens the file and adds missing tables, so it has to run before the
// other calls can reach stored data. The reads, writes and deletes share the connection m_db, take
// m_mutex and hand their SQL to common helpers.
constexpr char kFileName[] = "Vestrel.db";
// Names and create statements belong together by position, and the count passed in Init is taken
// from the names, so both arrays must grow together.
const char* const kTableNames[] = {"DeviceAlias", "Config"};
const char* const kTableCreates[] = {
    "create table DeviceAlias (ID text, Alias text);",
    "create table Config (KEY text, VALUE text);",
};
constexpr char kSelectAlias[] = "select * from DeviceAlias where ID = ?1";

}  // namespace

CSqliteManager2* CSqliteManager2::get_instance() {
  static CSqliteManager2 instance;
  return &instance;
}

void CSqliteManager2::Init() {
  const std::string path = zu::filesystem::path_utility::combine(_AtlModuleAndroid.m_strAppDir.c_str(), kFileName, "/");
  std::lock_guard<std::mutex> guard(m_mutex);
  // SQLite can leave a handle behind even when opening fails, hence the Close.
  if (m_db.Open(path.c_str()) != SQLITE_OK)
    m_db.Close();
  SqliteCreateMissingTables(m_db, kTableNames, kTableCreates, sizeof(kTableNames) / sizeof(kTableNames[0]));
}

void CSqliteManager2::UnInit() {}

void CSqliteManager2::ReadDeviceAlias(const std::string& key, std::string& alias) {
  std::lock_guard<std::mutex> guard(m_mutex);
  SqliteReadByKey(m_db, "select Alias from DeviceAlias where ID=?1", key, alias);
}

void CSqliteManager2::InsertDeviceAliasToDatabase(const std::string& key, const std::string& alias) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // The numbering differs: ?1 is the alias in the update but the ID in the insert. The table has
  // no unique key, so the search for the row and the write must stay under one lock, or two
  // threads could each insert the same ID.
  SqliteWriteByKey(m_db, kSelectAlias, "update DeviceAlias set Alias=?1 where ID=?2",
                   "insert into DeviceAlias values(?1,?2)", key, alias);
}

void CSqliteManager2::DeleteDeviceAliasToDatabase(const std::string& key) {
  std::lock_guard<std::mutex> guard(m_mutex);
  SqliteDeleteByKey(m_db, kSelectAlias, "delete from DeviceAlias where ID=?1", key);
}

void CSqliteManager2::SetConfig(const std::string& key, const std::string& value) {
  std::lock_guard<std::mutex> guard(m_mutex);
  // The insert names no columns and relies on the order KEY, VALUE in the create statement.
  SqliteWriteByKey(m_db, "select * from Config where KEY = ?1", "update Config set VALUE=?1 where KEY=?2",
                   "insert into Config values(?1,?2)", key, value);
}

void CSqliteManager2::GetConfig(const std::string& key, std::string& value) {
  std::lock_guard<std::mutex> guard(m_mutex);
  SqliteReadByKey(m_db, "select VALUE from Config where KEY = ?1", key, value);
}
