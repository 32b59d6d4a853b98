// Column readers shared by the readers of the phone's databases: the next column of a row as text (NULL
// gives "", invalid UTF-8 repaired), as an integer (NULL gives 0) or as a double; and the rows of one query.
#pragma once

#include <string>

#include "Sqlite3/SqliteOperator.h"
#include "TextUtility.h"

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

// Runs the query on the database opened read-only and hands each row to read; nothing for an empty path.
template <typename Read>
void ForEachRow(const std::string& path, const char* sql, Read read) {
  if (path.empty())
    return;
  CSqliteDb db;
  db.OpenReadOnly(path.c_str());
  CSqliteOperator rows(db);
  rows.PrepareSQL(sql);
  while (rows.Next())
    read(rows);
}

}  // namespace db
}  // namespace zu
