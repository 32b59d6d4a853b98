// Column readers shared by the readers of the phone's databases: the next column of a row as text (NULL
// gives "", invalid UTF-8 repaired), as an integer (NULL gives 0) or as a double.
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

}  // namespace db
}  // namespace zu
