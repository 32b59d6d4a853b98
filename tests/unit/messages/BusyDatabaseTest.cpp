// Phone databases read at once: one log-mode message database read from two threads gives every round the same
// list, and a database another process keeps locked past the connection's wait answers as a failed read.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/Backup/BackupCallHistoryDB.h"
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"
#include "Kelvoro/DatabaseParse/Backup/IOSBackupParse.h"
#include "Kelvoro/DatabaseParse/SMS/IOSSMS.h"
#include "MessageFixtures.h"
#include "SqlFixture.h"

namespace {

using namespace message_test;

// These tests read phone databases under contention. The first keeps all rows in the write-ahead
// log and lets two threads parse them over and over with one shared address book, each thread
// comparing later rounds with its own first list. The second lets a python3 child hold an
// exclusive lock while one thread per reader must report failure and leave its output as it was.
// Threads write only to their own slot, and the main thread checks the slots after joining them.
constexpr int kRounds = 200;
constexpr int kMessages = 10;

// Dates are seconds after 2001, one minute apart: message 1 gets 569505660 and message 10 gets
// 569506200, so m10 is the newest. The one handle has the number of the person in kAddressBook,
// which lets the readers find a name.
std::string MessageRows() {
  std::string sql = "INSERT INTO handle (ROWID, id) VALUES (1, '+86 138-0013-8000');";
  for (int i = 1; i <= kMessages; ++i)
    sql += "INSERT INTO message (ROWID, text, handle_id, date) VALUES (" + std::to_string(i) + ", 'm" +
           std::to_string(i) + "', 1, " + std::to_string(569505600 + 60 * i) + ");";
  return sql;
}

void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  // The error text stays null on success, and streaming a null char pointer is not allowed, hence
  // the fallback to an empty string. sqlite3_free accepts null, so no branch is needed after it.
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
}

// A message database in log mode whose rows lie only in its "-wal" file (closed without a checkpoint).
std::string MakeLogOnlyDatabase(const SqlFixture& folder) {
  const std::string path = folder.Path("sms.db");
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
  // Closing the last connection normally copies the log into the main file and deletes it. This
  // switch has to be set before the close, or the "-wal" file would be gone when the readers
  // start.
  EXPECT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
  // Log mode must be on before any row is written, and the zero stops SQLite from moving pages
  // into the main file once the log grows.
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA wal_autocheckpoint=0;");
  Exec(db, kSmsSchema + MessageRows());
  sqlite3_close(db);
  return path;
}

std::vector<std::string> Texts(const Tavro_SMSInfoList& list) {
  std::vector<std::string> out;
  for (const auto& m : list)
    out.push_back(m->ID + "|" + m->Phone + "|" + m->ShowName + "|" + m->Content + "|" + m->Date);
  return out;
}

TEST(BusyDatabase, TwoThreadsReadingOneLogModeDatabaseGetTheWholeListEveryRound) {
  SqlFixture folder;
  const std::string sms = MakeLogOnlyDatabase(folder);
  // Shows that there is a log to read; without it the threads would only test a plain database
  // file.
  ASSERT_TRUE(boost::filesystem::file_size(sms + "-wal") > 0);
  CBackupContactDB contacts;
  ASSERT_TRUE(contacts.LoadDB(folder.Make("AddressBook.sqlitedb", kAddressBook)));
  // Each thread owns one Reader, so the counters need no lock. The offsets are seconds from UTC:
  // -18000 is five hours behind, 19800 five and a half hours ahead.
  struct Reader {
    double offset;
    std::vector<std::string> first;
    int differing = 0;
    int failed = 0;
  } readers[] = {{-18000}, {19800}};
  std::vector<std::thread> threads;
  for (Reader& reader : readers) {
    // The captured reader is a reference to the array element, which outlives the loop pass, so
    // the thread does not depend on the loop variable.
    threads.emplace_back([&sms, &contacts, &reader] {
      for (int round = 0; round < kRounds; ++round) {
        Tavro_SMSInfoList list;
        if (CIOSSMS::Parse(sms, contacts, list, reader.offset) != 0)
          ++reader.failed;
        std::vector<std::string> texts = Texts(list);
        // Round 0 sets the list to compare with, so differing can reach 199 at most.
        if (round == 0)
          reader.first = texts;
        else if (texts != reader.first)
          ++reader.differing;
      }
    });
  }
  for (std::thread& thread : threads)
    thread.join();
  for (const Reader& reader : readers) {
    EXPECT_EQ(reader.failed, 0) << reader.offset;
    EXPECT_EQ(reader.differing, 0) << reader.offset;
    // Equal rounds alone would also hold for a list that is empty every time, so the size is
    // checked too; stopping here also guards the index 0 below.
    ASSERT_EQ(reader.first.size(), static_cast<size_t>(kMessages)) << reader.offset;
    EXPECT_NE(reader.first[0].find("|ColeAnn|m10|"), std::string::npos) << reader.first[0];
  }
  EXPECT_NE(readers[0].first, readers[1].first);  // each in its own offset
}

// Another process holding the database's exclusive lock until it is ended.
class CLockHolder {
 public:
  // Waits until the child has reported its lock or its output has ended, so Locked() is final once
  // the object exists. When the pipe or the fork fails, m_nPid stays at or below zero and Locked()
  // is false.
  CLockHolder(const std::string& path, int seconds) {
    int out[2];
    if (pipe(out) != 0)
      return;
    // With isolation_level=None Python opens no transaction of its own, so BEGIN EXCLUSIVE goes
    // out as written. The flush matters because output to a pipe is buffered and would otherwise
    // appear only after the sleep.
    const std::string script =
        "import sqlite3, sys, time\n"
        "db = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
        "db.execute('BEGIN EXCLUSIVE')\n"
        "print('locked', flush=True)\n"
        "time.sleep(float(sys.argv[2]))\n";
    m_nPid = fork();
    if (m_nPid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      execlp("python3", "python3", "-c", script.c_str(), path.c_str(), std::to_string(seconds).c_str(),
             static_cast<char*>(nullptr));
      // Reached only when python3 could not be started. _exit skips the exit handlers and stream
      // buffers the child copied from the test process.
      _exit(127);
    }
    // While the parent held this end open, the read below would never see the end of the stream if
    // the child died without printing.
    close(out[1]);
    char line[16] = {};
    m_bLocked = m_nPid > 0 && read(out[0], line, sizeof(line) - 1) > 0 && std::string(line) == "locked\n";
    close(out[0]);
  }
  ~CLockHolder() {
    // Besides having nothing to end, a kill with -1 would signal every process this user may
    // signal.
    if (m_nPid <= 0)
      return;
    kill(m_nPid, SIGKILL);
    int status = 0;
    // Collects the ended child so that no zombie stays; its file locks are dropped when it dies.
    waitpid(m_nPid, &status, 0);
  }
  // A copy would kill and wait for the same process a second time.
  CLockHolder(const CLockHolder&) = delete;
  CLockHolder& operator=(const CLockHolder&) = delete;
  bool Locked() const { return m_bLocked; }

 private:
  pid_t m_nPid = -1;
  bool m_bLocked = false;
};

TEST(BusyDatabase, ADatabaseLockedPastTheWaitAnswersAsAFailedRead) {
  SqlFixture folder;
  // One database (rollback journal) holding every reader's tables, so one lock stops them all.
  const std::string path =
      folder.Make("phone.db", std::string(kSmsSchema) + MessageRows() + kAddressBook + kCallRecordSchema +
                                  "CREATE TABLE bookmarks (title TEXT, url TEXT);"
                                  "INSERT INTO bookmarks VALUES ('a', 'https://a.example');"
                                  "CREATE TABLE Files (domain TEXT, relativePath TEXT, flags INTEGER);"
                                  "INSERT INTO Files VALUES ('HomeDomain', 'Library/x', 1);");
  // The division drops part seconds: a wait of 2500 ms would give 2 and a lock of 32 seconds, so
  // the 30 extra seconds also cover the rounding.
  const int waitSeconds = CSqliteDb::kBusyTimeoutMs / 1000;
  CLockHolder holder(path, waitSeconds + 30);
  ASSERT_TRUE(holder.Locked());
  const struct {
    const char* reader;
    std::function<bool()> failedRead;
  } readers[] = {
      {"messages",
       [&] {
         CBackupContactDB none;
         Tavro_SMSInfoList list;
         return CIOSSMS::Parse(path, none, list, 0) == CIOSSMS::kReadFailed && list.empty();
       }},
      {"contacts",
       [&] {
         CBackupContactDB contacts;
         return !contacts.LoadDB(path) && contacts.m_listContacts.empty();
       }},
      {"calls",
       [&] {
         CBackupCallHistoryDB calls;
         return !calls.LoadDB(std::string(), path) && calls.m_listCalls.empty();
       }},
      {"bookmarks",
       [&] {
         CIOSBackupParse backup;
         // A marker value: a failed read has to leave the caller's string alone, not clear it.
         std::string json = "kept";
         return !backup.GetBookmarkInfo(path, json) && json == "kept";
       }},
      {"backup manifest",
       [&] {
         CBackupMbdb manifest;
         return !manifest.LoadDB(path) && manifest.itemList.empty();
       }},
  };
  // The readers wait side by side, each on its own connection.
  const auto start = std::chrono::steady_clock::now();
  // char and not bool, because vector<bool> packs its elements into shared words and threads
  // writing neighbours would race. The size is fixed before any thread starts.
  std::vector<char> failed(sizeof(readers) / sizeof(readers[0]), 0);
  std::vector<std::thread> threads;
  // The index is captured by value since the loop changes it while the threads run.
  for (size_t i = 0; i < failed.size(); ++i)
    threads.emplace_back([&, i] { failed[i] = readers[i].failedRead() ? 1 : 0; });
  for (std::thread& thread : threads)
    thread.join();
  // Taken after the last join, so this is the time of the slowest reader; since they wait in
  // parallel, the waits do not add up.
  const auto spent = std::chrono::steady_clock::now() - start;
  for (size_t i = 0; i < failed.size(); ++i)
    EXPECT_TRUE(failed[i]) << readers[i].reader;
  EXPECT_GE(spent, std::chrono::milliseconds(CSqliteDb::kBusyTimeoutMs));  // they waited for the lock
  EXPECT_LT(spent, std::chrono::seconds(waitSeconds + 30));                // and answered while it was held
}

}  // namespace
