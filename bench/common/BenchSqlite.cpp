// Helpers of the database benchmarks.
#include "common/BenchSqlite.h"

#include <cstdio>
#include <cstdlib>

namespace bench {
namespace {

// MakeAddressBook runs this schema through Exec, then fills the tables with four prepared
// statements driven by Insert, all in one transaction. The label, entry key and group rows get
// fixed ROWIDs here because the generated rows refer to them by number. The generated values
// derive from the contact number, so the same count gives the same contents.
const char kSchema[] =
    "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT,"
    " Organization TEXT, Department TEXT, JobTitle TEXT, Note TEXT);"
    "CREATE TABLE ABGroup (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);"
    "CREATE TABLE ABGroupMembers (UID INTEGER PRIMARY KEY, group_id INTEGER, member_type INTEGER, member_id INTEGER);"
    "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER,"
    " label INTEGER, value TEXT);"
    "CREATE INDEX ABMultiValueRecordIDIndex ON ABMultiValue(record_id);"
    "CREATE TABLE ABMultiValueLabel (value TEXT, UNIQUE(value));"
    "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT, UNIQUE(parent_id, key));"
    "CREATE TABLE ABMultiValueEntryKey (value TEXT, UNIQUE(value));"
    "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Home>!$_'),"
    " (3, '_$!<Work>!$_'), (4, '_$!<Other>!$_');"
    "INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Street'), (2, 'City'), (3, 'State'), (4, 'ZIP'),"
    " (5, 'Country'), (6, 'CountryCode');"
    "INSERT INTO ABGroup (ROWID, Name) VALUES (1, 'Family'), (2, 'Work'), (3, 'Friends');";

}  // namespace

// Contact 12345 gives "+86 138-0001-2345", "+1 (555) 345-12345" and "020 00012345". The widths are
// minimums, so larger numbers lengthen the text. Any k other than 0 and 1 gets the last form.
std::string Number(int contact, int k) {
  char text[40];
  switch (k) {
    case 0:
      std::snprintf(text, sizeof text, "+86 138-%04d-%04d", contact / 10000, contact % 10000);
      break;
    case 1:
      std::snprintf(text, sizeof text, "+1 (555) %03d-%04d", contact % 1000, contact);
      break;
    default:
      std::snprintf(text, sizeof text, "020 %08d", contact);
      break;
  }
  return text;
}

void Exec(sqlite3* db, const char* sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
    std::fprintf(stderr, "sqlite: %s\n", error ? error : "?");
    std::exit(2);
  }
}

// The shape has one character per SQL parameter, in order. 't' takes the next entry of texts and
// any other character the next of ints, so both lists must be long enough. "iiiiit" binds five
// integers to parameters 1 to 5 and one text to parameter 6.
void Insert(sqlite3_stmt* stmt, const std::vector<std::string>& texts, const std::vector<long long>& ints,
            const char* shape) {
  size_t t = 0, i = 0;
  for (int k = 0; shape[k]; ++k) {
    // SQLite counts parameters from 1, hence k + 1. SQLITE_TRANSIENT makes it copy the text, so
    // the caller's temporary strings may go away.
    if (shape[k] == 't')
      sqlite3_bind_text(stmt, k + 1, texts[t].data(), static_cast<int>(texts[t].size()), SQLITE_TRANSIENT), ++t;
    else
      sqlite3_bind_int64(stmt, k + 1, ints[i++]);
  }
  sqlite3_step(stmt);
  sqlite3_reset(stmt);
}

void MakeAddressBook(const std::string& path, int contacts) {
  // The CREATE TABLE statements would fail on a database left at this path.
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db, kSchema);
  // Outside a transaction SQLite would commit each insert on its own, which is far slower.
  Exec(db, "BEGIN");
  sqlite3_stmt *person, *value, *entry, *member;
  sqlite3_prepare_v2(db, "INSERT INTO ABPerson VALUES (?,?,?,?,?,?,?,?)", -1, &person, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO ABMultiValue VALUES (?,?,?,?,?,?)", -1, &value, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO ABMultiValueEntry VALUES (?,?,?)", -1, &entry, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO ABGroupMembers (group_id, member_id) VALUES (?,?)", -1, &member, nullptr);
  // Runs on across contacts, as UID is the primary key of ABMultiValue. Each contact uses six:
  // contact 1 has 1 to 6, contact 2 has 7 to 12.
  long long uid = 0;
  for (int c = 1; c <= contacts; ++c) {
    const std::string n = std::to_string(c);
    Insert(person, {"First" + n, "Last" + n, "M", "Company " + n, "Sales", "Engineer", "Met at the fair."}, {c},
           "ittttttt");
    for (int k = 0; k < 3; ++k)
      Insert(value, {Number(c, k)}, {++uid, c, 3, k, 1 + k % 3}, "iiiiit");
    for (int k = 0; k < 2; ++k)
      Insert(value, {"user" + n + "@example" + std::to_string(k) + ".com"}, {++uid, c, 4, k, 2 + k}, "iiiiit");
    // The address row has an empty value; its parts go into ABMultiValueEntry with this row's uid
    // as parent_id. The loop below must therefore run before uid moves on.
    Insert(value, {""}, {++uid, c, 5, 0, 2}, "iiiiit");
    const char* fields[] = {"Long Street", "Berlin", "BE", "10115", "Germany", "de"};
    // key matches the ROWIDs of ABMultiValueEntryKey, so contact 1 gets "1 Long Street" under key
    // 1, 'Street'.
    for (int key = 1; key <= 6; ++key)
      Insert(entry, {n + " " + fields[key - 1]}, {uid, key}, "iit");
    // Contact 4 joins group 2, contact 8 group 3 and contact 12 group 1, so the result stays
    // within the three groups of the schema.
    if (c % 4 == 0)
      Insert(member, {}, {1 + c % 3, c}, "ii");
  }
  // sqlite3_close refuses to close a connection that still has unfinalized statements.
  for (sqlite3_stmt* stmt : {person, value, entry, member})
    sqlite3_finalize(stmt);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

}  // namespace bench
