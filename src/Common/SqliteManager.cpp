// The iOS library's settings database Kelvoro.db.
#include "SqliteManager.h"

#include "SqliteKeyTable.h"

namespace {

// Keeps thumbnail formats and key/value settings in two tables of one SQLite database. Init must
// run first: it opens the connection and creates missing tables, and until m_db has a connection
// the two thumbnail methods return without doing anything. The thumbnail methods share a fixed
// column order, while the Config methods hand their SQL to shared key helpers.
const char* const kTableNames[] = {"ThumbnailFormat", "Config"};
// Parallel to kTableNames: entry i creates table i. Init takes the count from kTableNames alone,
// so add to both arrays together.
const char* const kTableCreates[] = {
    "create table ThumbnailFormat (ID int, \t\t iWidth  int,\t\t iHeight  int,\t\t iAppleWidth int,\t\t "
    "iAppleHeight int,\t\t iHorizontalPadding int,\t\t iVerticalPadding int,\t\t iBlockSize);",
    "create table Config (KEY text, \t\t VALUE  text);",
};

}  // namespace

CSqliteManager::CSqliteManager() : m_bInit(false) {}

CSqliteManager* CSqliteManager::get_instance() {
  // Built on the first call; C++ makes that construction thread-safe.
  static CSqliteManager instance;
  return &instance;
}

void CSqliteManager::Init(const std::string& path) {
  if (m_bInit)
    return;
  m_bInit = true;
  m_db.Open(path.c_str());
  SqliteCreateMissingTables(m_db, kTableNames, kTableCreates, sizeof(kTableNames) / sizeof(kTableNames[0]));
}

void CSqliteManager::UnInit() {}

bool CSqliteManager::InterIsOpen() const { return m_db.GetDBPtr() != nullptr; }

void CSqliteManager::InsertPhotoThumbnailFormat(const FormatInfoList& formats) {
  if (!InterIsOpen())
    return;
  AutoTransaction transaction(m_db, false);
  CSqliteOperator op(m_db);
  op.PrepareSQL("insert into ThumbnailFormat values(?1,?2,?3,?4,?5,?6,?7,?8)");
  for (const auto& format : formats) {
    // Follows the column order of the create statement, not of FormatInfo, which declares
    // verticalPadding before horizontalPadding. The table has no unique key, so inserting a
    // formatID twice stores two rows.
    op << format->formatID << format->width << format->height << format->appleWidth << format->appleHeight
       << format->horizontalPadding << format->verticalPadding << format->thmbBlockSize;
    op.Execute();
  }
  transaction.Commit();
}

void CSqliteManager::GetPhotoThumbnailFormat(FormatInfoList& formats) {
  if (!InterIsOpen())
    return;
  CSqliteOperator op(m_db);
  op.PrepareSQL("select * from ThumbnailFormat");
  while (op.Next()) {
    boost::shared_ptr<FormatInfo> format(new FormatInfo());
    // "select *" yields columns in table order, so this chain must match the one in
    // InsertPhotoThumbnailFormat.
    op >> format->formatID >> format->width >> format->height >> format->appleWidth >> format->appleHeight >>
        format->horizontalPadding >> format->verticalPadding >> format->thmbBlockSize;
    formats.push_back(format);
  }
}

void CSqliteManager::SetConfig(const std::string& key, const std::string& value) {
  // The parameter order differs: the update takes VALUE as ?1 and KEY as ?2, the insert the
  // reverse.
  SqliteWriteByKey(m_db, "select * from Config where KEY = ?1", "update Config set VALUE=?1 where KEY=?2",
                   "insert into Config values(?1,?2)", key, value);
}

void CSqliteManager::GetConfig(const std::string& key, std::string& value) {
  SqliteReadByKey(m_db, "select VALUE from Config where KEY = ?1", key, value);
}
