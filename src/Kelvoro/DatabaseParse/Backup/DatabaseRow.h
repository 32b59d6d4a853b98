// Column readers shared by the readers of the phone's databases: the next column of a row as text (NULL
// gives "", invalid UTF-8 repaired), as an integer (NULL gives 0) or as a double; the rows of one query; and
// the check that tells rows that ended in an error from rows that ran out.
#pragma once

#include <string>

#include "Sqlite3/SqliteOperator.h"
#include "TextUtility.h"
#include "WriteLog.h"

namespace zu {
namespace db {

inline std::string RowText(CSqliteOperator& row) {
  std::string text;
  row >> text;
  zu::text::transcode::repair_UTF8(text);
  return text;
}

inline long long RowInteger(CSqliteOperator& row) {
  long long value = 0;
  row >> value;
  return value;
}

inline double RowReal(CSqliteOperator& row) {
  double value = 0;
  row >> value;
  return value;
}

// True (and the reader's name with SQLite's message logged) when the statement's last prepare or step could not
// read the database.
inline bool ReadFailed(const CSqliteOperator& rows, const char* reader) {
  if (!rows.Failed())
    return false;
  CWriteLog::Get()->WriteIOSLog((std::string(reader) + ": database read failed: " + rows.ErrorText()).c_str());
  return true;
}

// Runs the query on the database opened read-only and hands each row to read; nothing for an empty path.
// False when the database could not be read (ReadFailed).
template <typename Read>
bool ForEachRow(const std::string& path, const char* sql, const char* reader, Read read) {
  if (path.empty())
    return true;
  CSqliteDb db;
  db.OpenReadOnly(path.c_str());
  CSqliteOperator rows(db);
  rows.PrepareSQL(sql);
  while (rows.Next())
    read(rows);
  return !ReadFailed(rows, reader);
}

}  // namespace db
}  // namespace zu
