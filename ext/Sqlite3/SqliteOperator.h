// SQLite wrapper: one connection, one prepared statement with streamed binds and reads, scoped transactions.
// External synchronization required: a connection and its operators belong to one thread at a time.
#pragma once

#include <sqlite3.h>

#include <string>

#include <boost/shared_array.hpp>

class CVariant;

// Owns one database connection.
class CSqliteDb {
 public:
  // How long a connection on a database from outside waits for another connection's lock (or its log
  // recovery) before a statement fails busy.
  static constexpr int kBusyTimeoutMs = 3000;

  CSqliteDb();
  explicit CSqliteDb(const char* path);
  ~CSqliteDb();
  CSqliteDb(const CSqliteDb&) = delete;
  CSqliteDb& operator=(const CSqliteDb&) = delete;

  // Opens (read-write, created when missing); a connection already open is closed first.
  int Open(const char* path);
  // Open an existing database that came from outside, read-only or read-write: its schema may call no function
  // with side effects, and its internals cannot be changed; a lock held elsewhere is waited for up to
  // kBusyTimeoutMs. A connection already open is closed first; a failed open leaves none.
  int OpenReadOnly(const char* path);
  int OpenUntrusted(const char* path);
  // Closes the connection (deferred by SQLite until open statements are finalized); 0 when none is open.
  int Close();
  bool IsTableExist(const std::string& name);
  // A passive checkpoint of the log into the database file, also on a connection that has read nothing yet.
  int ExecuteWalCheckpoint();
  sqlite3* GetDBPtr() const { return m_pDb; }
  operator sqlite3*() const { return m_pDb; }

 private:
  int InterOpenUntrusted(const char* path, int flags);

  int m_nResult;
  sqlite3* m_pDb;
};

// One prepared statement; << binds parameters from 1 upward, >> reads columns from 0 upward.
// Stepping sets the running index back to 0. Must not outlive its CSqliteDb.
class CSqliteOperator {
 public:
  // An owned byte block read from or bound to a blob.
  struct tagBlob {
    boost::shared_array<unsigned char> data;
    int size = 0;
    void SetData(const void* bytes, int count);
  };

  CSqliteOperator();
  explicit CSqliteOperator(CSqliteDb& db);
  ~CSqliteOperator();
  CSqliteOperator(const CSqliteOperator&) = delete;
  CSqliteOperator& operator=(const CSqliteOperator&) = delete;

  sqlite3_stmt* PrepareSQL(const std::string& sql);

  CSqliteOperator& operator<<(int value);
  CSqliteOperator& operator<<(unsigned char value);
  CSqliteOperator& operator<<(short value);
  CSqliteOperator& operator<<(float value);
  CSqliteOperator& operator<<(double value);
  CSqliteOperator& operator<<(long long value);
  CSqliteOperator& operator<<(const std::string& value);
  // Binds the variant's byte buffer; throws the variant's bad-cast error when it holds none.
  CSqliteOperator& operator<<(CVariant& value);
  CSqliteOperator& operator<<(const tagBlob& value);

  CSqliteOperator& operator>>(int& value);
  CSqliteOperator& operator>>(unsigned char& value);
  CSqliteOperator& operator>>(short& value);
  CSqliteOperator& operator>>(float& value);
  CSqliteOperator& operator>>(double& value);
  CSqliteOperator& operator>>(long long& value);
  // A NULL column leaves the string unchanged.
  CSqliteOperator& operator>>(std::string& value);
  // The variant becomes a byte buffer (empty for NULL).
  CSqliteOperator& operator>>(CVariant& value);
  CSqliteOperator& operator>>(tagBlob& value);

  // True when a row is available.
  bool Next();
  // True when the last prepare or step could not read the database (busy past the wait, I/O error, damage):
  // unlike the end of the rows, a statement naming what the database lacks, a file that is no database, or no
  // connection at all. ErrorText then holds SQLite's message.
  bool Failed() const { return m_bFailed; }
  const std::string& ErrorText() const { return m_strError; }
  // Steps (retrying a busy database a bounded number of times), then resets; true on SQLITE_DONE.
  bool Execute();
  void Reset();
  int _Step();
  void _Finalize();

 private:
  // Advances the running index and returns the parameter index to bind, or 0 without a statement.
  int InterNextParam();
  // Returns the column index to read and advances, or -1 without a statement.
  int InterNextColumn();
  // Keeps the outcome of a prepare or step, with the connection's message when it is a failure.
  int InterKeep(int rc, bool prepare);

  int m_nIndex;
  bool m_bFailed;
  std::string m_strError;
  sqlite3_stmt* m_pStmt;
  CSqliteDb* m_pDb;
};

// Scoped transaction: begins on construction, ends on Commit, rolls back when destroyed uncommitted.
class AutoTransaction {
 public:
  AutoTransaction(sqlite3* db, bool exclusive);
  ~AutoTransaction();
  AutoTransaction(const AutoTransaction&) = delete;
  AutoTransaction& operator=(const AutoTransaction&) = delete;

  // Ends the transaction: 0, or the SQLite code of a failed END (the transaction is then rolled back).
  // A transaction already done (committed, or never begun) runs nothing; that gives 0, or the failed BEGIN's code.
  int Commit();

 private:
  bool m_bDone;
  int m_nBegin;
  sqlite3* m_pDb;
};
