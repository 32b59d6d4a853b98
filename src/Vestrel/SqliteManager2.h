// The Android library's alias and settings store Vestrel.db in the application folder: phone aliases by
// device key and key/value settings. One per process; nothing is reported, a failed open leaves every
// operation without effect and every output as it was.
#pragma once

#include <mutex>
#include <string>

#include "Sqlite3/SqliteOperator.h"

class CSqliteManager2 {
 public:
  static CSqliteManager2* get_instance();

  // Opens Vestrel.db in the module's application folder (closing an earlier connection) and creates the
  // missing tables.
  void Init();
  void UnInit();

  // Sets alias to the key's stored alias; leaves it as it was when none is stored.
  void ReadDeviceAlias(const std::string& key, std::string& alias);
  // Stores the alias under the key, replacing the alias of every row of that key.
  void InsertDeviceAliasToDatabase(const std::string& key, const std::string& alias);
  // Removes every row of the key; runs no delete when the key has none.
  void DeleteDeviceAliasToDatabase(const std::string& key);
  void SetConfig(const std::string& key, const std::string& value);
  // Sets value to the stored one; leaves it as it was when the key has none.
  void GetConfig(const std::string& key, std::string& value);

 private:
  CSqliteManager2() = default;
  CSqliteManager2(const CSqliteManager2&) = delete;
  CSqliteManager2& operator=(const CSqliteManager2&) = delete;

  std::mutex m_mutex;  // the connection is replaced by Init while device objects may use it
  CSqliteDb m_db;
};
