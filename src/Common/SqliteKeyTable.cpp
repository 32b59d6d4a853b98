// Statements shared by the small settings databases.
#include "SqliteKeyTable.h"

namespace {

bool InterIsOpen(const CSqliteDb& db) { return db.GetDBPtr() != nullptr; }

// The select's operator is local, so it is destroyed before the caller prepares its own statement.
bool InterHasRow(CSqliteDb& db, const char* select, const std::string& key) {
  CSqliteOperator find(db);
  find.PrepareSQL(select);
  find << key;
  return find.Next();
}

}  // namespace

void SqliteCreateMissingTables(CSqliteDb& db, const char* const* names, const char* const* creates, size_t count) {
  if (!InterIsOpen(db))
    return;
  for (size_t i = 0; i < count; ++i) {
    // A table that exists is left as it is, even if its create statement has since changed, so
    // calling this again is harmless to its rows.
    if (db.IsTableExist(names[i]))
      continue;
    CSqliteOperator op(db);
    op.PrepareSQL(creates[i]);
    op.Execute();
  }
}

void SqliteWriteByKey(CSqliteDb& db, const char* select, const char* update, const char* insert, const std::string& key,
                      const std::string& value) {
  if (!InterIsOpen(db))
    return;
  const bool exists = InterHasRow(db, select, key);
  CSqliteOperator op(db);
  if (exists) {
    op.PrepareSQL(update);
    // Binding follows placeholder order: the update must name the value before the key, the insert
    // the key before the value.
    op << value << key;
  } else {
    op.PrepareSQL(insert);
    op << key << value;
  }
  op.Execute();
}

void SqliteReadByKey(CSqliteDb& db, const char* select, const std::string& key, std::string& value) {
  if (!InterIsOpen(db))
    return;
  CSqliteOperator op(db);
  op.PrepareSQL(select);
  op << key;
  // Without a row value is not touched, so the caller can preset a default.
  if (op.Next())
    op >> value;
}

void SqliteDeleteByKey(CSqliteDb& db, const char* select, const char* remove, const std::string& key) {
  // The open check comes first, so no select is prepared on a closed connection.
  if (!InterIsOpen(db) || !InterHasRow(db, select, key))
    return;
  CSqliteOperator op(db);
  op.PrepareSQL(remove);
  op << key;
  op.Execute();
}
