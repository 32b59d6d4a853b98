// The iOS library's settings database Kelvoro.db: Wi-Fi permissions by UDID and photo-thumbnail formats.
// One process-wide connection, shared by the monitor's threads without a lock of its own (SQLite
// serialises each call); SetConfig's look-up and write are not atomic against another writer.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Sqlite3/SqliteOperator.h"

// One photo-thumbnail format row.
struct FormatInfo {
  int formatID;
  int width;
  int height;
  int verticalPadding;
  int horizontalPadding;
  int thmbBlockSize;
  int appleWidth;
  int appleHeight;
};

typedef std::list<boost::shared_ptr<FormatInfo>> FormatInfoList;

class CSqliteManager {
 public:
  static CSqliteManager* get_instance();

  // Opens the database at path and creates missing tables; only the first call in the process counts.
  void Init(const std::string& path);
  void UnInit();

  void InsertPhotoThumbnailFormat(const FormatInfoList& formats);
  // Appends one record per stored row, in stored order.
  void GetPhotoThumbnailFormat(FormatInfoList& formats);
  // Stores value under key, replacing a stored one.
  void SetConfig(const std::string& key, const std::string& value);
  // Sets value to the stored one; leaves it unchanged when the key has none.
  void GetConfig(const std::string& key, std::string& value);

 private:
  CSqliteManager();
  CSqliteManager(const CSqliteManager&) = delete;
  CSqliteManager& operator=(const CSqliteManager&) = delete;
  // False before Init: SQLite is not handed a null connection.
  bool InterIsOpen() const;

  CSqliteDb m_db;
  bool m_bInit;
};
