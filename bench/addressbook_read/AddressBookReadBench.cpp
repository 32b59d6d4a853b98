// Benchmark: CBackupContactDB::LoadDB of 20,000 contacts (3 phones, 2 e-mails and 1 address each) and 100,000
// QueryNameByNumber calls, against Python's sqlite3 module running the same statements and normalisation on
// the same file. Ends with "addressbook_read: ratio R (needs >= 1.0)", R being the peer's time over ours;
// exits 1 when the bound fails.
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"

namespace {

constexpr int kContacts = 20000;
constexpr int kQueries = 100000;
constexpr int kRuns = 3;  // alternating; the median of each side counts
constexpr double kRequiredRatio = 1.0;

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

std::string Number(int contact, int k) {
  char text[40];
  switch (k) {
    case 0: std::snprintf(text, sizeof text, "+86 138-%04d-%04d", contact / 10000, contact % 10000); break;
    case 1: std::snprintf(text, sizeof text, "+1 (555) %03d-%04d", contact % 1000, contact); break;
    default: std::snprintf(text, sizeof text, "020 %08d", contact); break;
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

// One statement run with text and integer arguments ('t' and 'i' in the shape).
void Insert(sqlite3_stmt* stmt, const std::vector<std::string>& texts, const std::vector<long long>& ints,
            const char* shape) {
  size_t t = 0, i = 0;
  for (int k = 0; shape[k]; ++k) {
    if (shape[k] == 't')
      sqlite3_bind_text(stmt, k + 1, texts[t].data(), static_cast<int>(texts[t].size()), SQLITE_TRANSIENT), ++t;
    else
      sqlite3_bind_int64(stmt, k + 1, ints[i++]);
  }
  sqlite3_step(stmt);
  sqlite3_reset(stmt);
}

void MakeDatabase(const std::string& path) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  Exec(db, kSchema);
  Exec(db, "BEGIN");
  sqlite3_stmt *person, *value, *entry, *member;
  sqlite3_prepare_v2(db, "INSERT INTO ABPerson VALUES (?,?,?,?,?,?,?,?)", -1, &person, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO ABMultiValue VALUES (?,?,?,?,?,?)", -1, &value, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO ABMultiValueEntry VALUES (?,?,?)", -1, &entry, nullptr);
  sqlite3_prepare_v2(db, "INSERT INTO ABGroupMembers (group_id, member_id) VALUES (?,?)", -1, &member, nullptr);
  long long uid = 0;
  for (int c = 1; c <= kContacts; ++c) {
    const std::string n = std::to_string(c);
    Insert(person, {"First" + n, "Last" + n, "M", "Company " + n, "Sales", "Engineer", "Met at the fair."}, {c},
           "ittttttt");
    for (int k = 0; k < 3; ++k)
      Insert(value, {Number(c, k)}, {++uid, c, 3, k, 1 + k % 3}, "iiiiit");
    for (int k = 0; k < 2; ++k)
      Insert(value, {"user" + n + "@example" + std::to_string(k) + ".com"}, {++uid, c, 4, k, 2 + k}, "iiiiit");
    Insert(value, {""}, {++uid, c, 5, 0, 2}, "iiiiit");
    const char* fields[] = {"Long Street", "Berlin", "BE", "10115", "Germany", "de"};
    for (int key = 1; key <= 6; ++key)
      Insert(entry, {n + " " + fields[key - 1]}, {uid, key}, "iit");
    if (c % 4 == 0)
      Insert(member, {}, {1 + c % 3, c}, "ii");
  }
  for (sqlite3_stmt* stmt : {person, value, entry, member})
    sqlite3_finalize(stmt);
  Exec(db, "COMMIT");
  sqlite3_close(db);
}

// Numbers looked up: stored ones in other spellings, and some that nobody has.
std::vector<std::string> MakeQueries() {
  std::vector<std::string> numbers;
  for (int q = 0; q < kQueries; ++q) {
    const int contact = 1 + (q * 7919) % kContacts;
    switch (q % 4) {
      case 0: numbers.push_back(Number(contact, q % 3)); break;
      case 1: numbers.push_back("138" + std::to_string(10000000 + contact)); break;
      case 2: numbers.push_back("+86 999-" + std::to_string(q)); break;
      default: {
        char text[24];
        std::snprintf(text, sizeof text, "020-%08d", contact);
        numbers.push_back(text);
        break;
      }
    }
  }
  return numbers;
}

double Ours(const std::string& path, const std::vector<std::string>& numbers, size_t& contacts, int& found) {
  const auto start = std::chrono::steady_clock::now();
  CBackupContactDB reader;
  reader.LoadDB(path);
  found = 0;
  for (const std::string& number : numbers) {
    std::string name;
    reader.QueryNameByNumber(number, name);
    found += !name.empty();
  }
  contacts = reader.m_listContacts.size();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Peer(const std::string& path, const std::string& numbers, size_t& contacts, int& found) {
  const std::string command = "python3 '" TAVRO_BENCH_PEER "' '" + path + "' '" + numbers + "'";
  FILE* pipe = popen(command.c_str(), "r");
  double seconds = -1;
  unsigned long count = 0;
  if (!pipe || std::fscanf(pipe, "%lf %lu %d", &seconds, &count, &found) != 3)
    seconds = -1;
  if (pipe)
    pclose(pipe);
  contacts = count;
  return seconds;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  char folder[] = "/tmp/addressbook-bench-XXXXXX";
  if (!mkdtemp(folder))
    return 2;
  const std::string path = std::string(folder) + "/AddressBook.sqlitedb";
  const std::string numbersPath = std::string(folder) + "/numbers.txt";
  MakeDatabase(path);
  const std::vector<std::string> numbers = MakeQueries();
  {
    std::ofstream out(numbersPath);
    for (size_t i = 0; i < numbers.size(); ++i)
      out << numbers[i] << (i + 1 < numbers.size() ? "\n" : "");
  }
  std::vector<double> ours, peer;
  bool agree = true;
  for (int run = 0; run < kRuns; ++run) {
    size_t ourContacts = 0, peerContacts = 0;
    int ourFound = 0, peerFound = 0;
    ours.push_back(Ours(path, numbers, ourContacts, ourFound));
    peer.push_back(Peer(path, numbersPath, peerContacts, peerFound));
    agree = agree && peer.back() > 0 && ourContacts == peerContacts && ourFound == peerFound &&
            ourContacts == static_cast<size_t>(kContacts);
    std::printf("run %d: ours %.3f s, python %.3f s (%zu contacts, %d numbers named)\n", run + 1, ours.back(),
                peer.back(), ourContacts, ourFound);
  }
  std::remove(path.c_str());
  std::remove(numbersPath.c_str());
  rmdir(folder);
  if (!agree) {
    std::printf("the two reads disagree\n");
    return 1;
  }
  const double ratio = Median(peer) / Median(ours);
  std::printf("addressbook_read: ratio %.2f (needs >= %.1f)\n", ratio, kRequiredRatio);
  return ratio >= kRequiredRatio ? 0 : 1;
}
