// Statements shared by the small settings databases: missing tables created from a list, and key/value rows
// written by looking first. Every value is a bound parameter. A closed connection makes each call do nothing.
#pragma once

#include <cstddef>
#include <string>

#include "Sqlite3/SqliteOperator.h"

// Creates each table of names that the database lacks with the create statement at the same index.
void SqliteCreateMissingTables(CSqliteDb& db, const char* const* names, const char* const* creates, size_t count);

// Runs select with the key; when a row comes back runs update with (value, key), else insert with (key, value).
void SqliteWriteByKey(CSqliteDb& db, const char* select, const char* update, const char* insert, const std::string& key,
                      const std::string& value);

// Runs select with the key and reads the first row's first column into value; value is left as it was when
// no row comes back.
void SqliteReadByKey(CSqliteDb& db, const char* select, const std::string& key, std::string& value);

// Runs select with the key and, only when a row comes back, remove with the key.
void SqliteDeleteByKey(CSqliteDb& db, const char* select, const char* remove, const std::string& key);
