// Benchmark: the message reader's file form with names (a 5,000-contact address book loaded, then 200,000 messages
// of sms.db read and named) and the JSON of the list, against Python's sqlite3 module running the same query,
// number look-ups, date texts and JSON on the same files. Ends with "sms_read: ratio R (needs >= 1.0)", R being the
// peer's time over ours; exits 1 when the bound fails or the two JSON texts differ in length.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/BenchKit.h"
#include "common/BenchSqlite.h"
#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "Kelvoro/DatabaseParse/SMS/IOSSMS.h"

namespace {

constexpr int kContacts = 5000;
constexpr int kHandles = 10000;
constexpr int kMessages = 200000;
constexpr double kOffset = -18000;
constexpr int kRuns = 5;  // alternating; the median of each side counts
constexpr double kRequiredRatio = 1.0;

const char kSmsSchema[] =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT,"
    " service TEXT);"
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE NOT NULL, text TEXT,"
    " handle_id INTEGER DEFAULT 0, service TEXT, date INTEGER, is_read INTEGER DEFAULT 0,"
    " is_from_me INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0);"
    "CREATE INDEX message_idx_handle ON message(handle_id, date);";

// Handles: the numbers of contacts in their stored spellings, and numbers nobody has; every 50th message has
// no handle (it is not listed).
void MakeMessages(const std::string& path) {
  std::remove(path.c_str());
  sqlite3* db = nullptr;
  sqlite3_open(path.c_str(), &db);
  bench::Exec(db, kSmsSchema);
  bench::Exec(db, "BEGIN");
  sqlite3_stmt *handle, *message;
  sqlite3_prepare_v2(db, "INSERT INTO handle (ROWID, id, service) VALUES (?,?,'SMS')", -1, &handle, nullptr);
  sqlite3_prepare_v2(db,
                     "INSERT INTO message (ROWID, guid, text, handle_id, service, date, is_read, is_from_me, is_sent)"
                     " VALUES (?,?,?,?,'SMS',?,?,?,?)",
                     -1, &message, nullptr);
  for (int h = 1; h <= kHandles; ++h) {
    const std::string id =
        h % 2 == 0 ? bench::Number(1 + (h * 37) % kContacts, h % 3) : "+44 20 7946 " + std::to_string(1000 + h);
    bench::Insert(handle, {id}, {h}, "it");
  }
  for (int m = 1; m <= kMessages; ++m) {
    const long long handleId = m % 50 == 0 ? 0 : 1 + (m * 7919LL) % kHandles;
    const long long date = (500000000LL + m * 37LL) * 1000000000LL;
    bench::Insert(message, {"guid-" + std::to_string(m), "Message number " + std::to_string(m) + ", see you at 7."},
                  {m, handleId, date, m % 2, m % 3 == 0, m % 3 != 2}, "ittiiiii");
  }
  sqlite3_finalize(handle);
  sqlite3_finalize(message);
  bench::Exec(db, "COMMIT");
  sqlite3_close(db);
}

double Ours(const std::string& sms, const std::string& book, size_t& messages, size_t& jsonLength) {
  const auto start = std::chrono::steady_clock::now();
  CBackupContactDB contacts;
  contacts.LoadDB(book);
  Tavro_SMSInfoList list;
  CIOSSMS::Parse(sms, contacts, list, kOffset);
  std::string json;
  CJsonConvert::JsonConvert(list, json);
  const double seconds = bench::Seconds(start);
  messages = list.size();
  jsonLength = json.size();
  return seconds;
}

double Peer(const std::string& sms, const std::string& book, size_t& messages, size_t& jsonLength) {
  const std::string offset = std::to_string(static_cast<int>(kOffset));
  std::string out;
  double seconds = -1;
  if (!bench::ProgramOutput({"python3", TAVRO_BENCH_PEER, sms.c_str(), book.c_str(), offset.c_str()}, out) ||
      std::sscanf(out.c_str(), "%lf %zu %zu", &seconds, &messages, &jsonLength) != 3)
    seconds = -1;
  return seconds;
}

}  // namespace

int main() {
  char folder[] = "/tmp/sms-bench-XXXXXX";
  if (!mkdtemp(folder))
    return 2;
  const std::string sms = std::string(folder) + "/sms.db";
  const std::string book = std::string(folder) + "/AddressBook.sqlitedb";
  MakeMessages(sms);
  bench::MakeAddressBook(book, kContacts);
  std::vector<double> ours, peer;
  bool agree = true;
  for (int run = 0; run < kRuns; ++run) {
    size_t ourMessages = 0, ourLength = 0, peerMessages = 0, peerLength = 0;
    ours.push_back(Ours(sms, book, ourMessages, ourLength));
    peer.push_back(Peer(sms, book, peerMessages, peerLength));
    agree = agree && peer.back() > 0 && ourMessages == peerMessages && ourLength == peerLength &&
            ourMessages == static_cast<size_t>(kMessages - kMessages / 50);
    std::printf("run %d: ours %.3f s, python %.3f s (%zu and %zu messages, JSON %zu and %zu bytes)\n", run + 1,
                ours.back(), peer.back(), ourMessages, peerMessages, ourLength, peerLength);
  }
  std::remove(sms.c_str());
  std::remove(book.c_str());
  rmdir(folder);
  if (!agree) {
    std::printf("the two reads disagree\n");
    return 1;
  }
  const double ratio = bench::Median(peer) / bench::Median(ours);
  return bench::ReportRatio("sms_read", ratio, bench::Bound::AtLeast, kRequiredRatio) ? 0 : 1;
}
