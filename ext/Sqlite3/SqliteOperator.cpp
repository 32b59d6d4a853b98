// SQLite wrapper: connection, statement streaming and scoped transactions.
#include "Sqlite3/SqliteOperator.h"

#include "Variant.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

// Busy handling: a statement step is tried twice, a transaction statement up to kTransactionBusyTries times;
// the pause between tries starts at kBusyFirstPauseMs and doubles up to kBusyMaxPauseMs.
constexpr int kStepBusyTries = 2;
// Twelve tries have eleven pauses between them: 5, 10, 20, 40, 80 and 160 ms, then five of 200 ms,
// 1315 ms in all, besides any waiting inside SQLite.
constexpr int kTransactionBusyTries = 12;
constexpr int kBusyFirstPauseMs = 5;
constexpr int kBusyMaxPauseMs = 200;

// Runs attempt() until it gives something other than SQLITE_BUSY or the tries are used up.
template <typename Attempt>
int RetryWhileBusy(int tries, Attempt attempt) {
  int pause = kBusyFirstPauseMs;
  int rc = attempt();
  // The first attempt counts as a try, and no pause follows the last one.
  for (int i = 1; i < tries && rc == SQLITE_BUSY; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    pause = std::min(pause * 2, kBusyMaxPauseMs);
    rc = attempt();
  }
  return rc;
}

// Tells errors that cast doubt on what was read from ordinary outcomes. The mask reduces an
// extended result code to its primary code, so variants of one error are judged alike.
bool IsReadFailure(int rc, bool prepare) {
  switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_ROW:
    case SQLITE_DONE:
    case SQLITE_NOTADB:
      return false;
    case SQLITE_ERROR:  // preparing: a table or column the database lacks
      return !prepare;
    default:
      return true;
  }
}

int ExecBusy(sqlite3* db, const char* sql) {
  return RetryWhileBusy(kTransactionBusyTries, [&] { return sqlite3_exec(db, sql, nullptr, nullptr, nullptr); });
}

}  // namespace

CSqliteDb::CSqliteDb() : m_nResult(SQLITE_OK), m_pDb(nullptr) {}

CSqliteDb::CSqliteDb(const char* path) : CSqliteDb() { Open(path); }

CSqliteDb::~CSqliteDb() { Close(); }

// Any earlier connection is closed first. SQLite usually supplies a handle even when opening
// fails, so m_pDb can be set beside an error in m_nResult; the next Open or the destructor
// releases it.
int CSqliteDb::Open(const char* path) {
  Close();
  m_nResult = sqlite3_open(path, &m_pDb);
  return m_nResult;
}

int CSqliteDb::OpenReadOnly(const char* path) { return InterOpenUntrusted(path, SQLITE_OPEN_READONLY); }

int CSqliteDb::OpenUntrusted(const char* path) { return InterOpenUntrusted(path, SQLITE_OPEN_READWRITE); }

// Each setting is applied only if the step before it succeeded, and one failure closes the
// connection, so a caller gets it fully configured or not at all. Without the create flag a
// missing file is an error. SQLITE_OPEN_NOMUTEX means two threads must not use the connection at
// the same time.
int CSqliteDb::InterOpenUntrusted(const char* path, int flags) {
  Close();
  m_nResult = sqlite3_open_v2(path, &m_pDb, flags | SQLITE_OPEN_NOMUTEX, nullptr);
  if (m_nResult == SQLITE_OK)
    m_nResult = sqlite3_busy_timeout(m_pDb, kBusyTimeoutMs);
  // Keeps SQL functions and virtual tables not marked innocuous from being used by the schema
  // stored in the file.
  if (m_nResult == SQLITE_OK)
    m_nResult = sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  // Defensive mode refuses SQL that could deliberately corrupt the file, such as direct writes to
  // shadow tables.
  if (m_nResult == SQLITE_OK)
    m_nResult = sqlite3_db_config(m_pDb, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  // Close leaves m_nResult alone, so the error of the failed step is still what gets returned.
  if (m_nResult != SQLITE_OK)
    Close();
  return m_nResult;
}

int CSqliteDb::Close() {
  if (m_pDb == nullptr)
    return SQLITE_OK;
  // sqlite3_close_v2 accepts statements that are still unfinalized: SQLite keeps the connection
  // alive until the last of them is finalized.
  int rc = sqlite3_close_v2(m_pDb);
  m_pDb = nullptr;
  return rc;
}

// The name is bound rather than pasted into the SQL, so quotes in it do no harm. The comparison is
// case-sensitive, and a failed query also gives false.
bool CSqliteDb::IsTableExist(const std::string& name) {
  CSqliteOperator op(*this);
  op.PrepareSQL("select tbl_name from sqlite_master where tbl_name = ? ");
  op << name;
  return op.Next();
}

int CSqliteDb::ExecuteWalCheckpoint() {
  // A connection that has read nothing yet has not opened the log; reading the schema opens it.
  sqlite3_exec(m_pDb, "select count(*) from sqlite_master", nullptr, nullptr, nullptr);
  // A passive checkpoint copies what it can without waiting for readers or writers; the null name
  // covers all attached databases.
  return sqlite3_wal_checkpoint_v2(m_pDb, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void CSqliteOperator::tagBlob::SetData(const void* bytes, int count) {
  // The new block is filled before data is replaced, so a failed allocation leaves the old
  // contents. A count of zero or less still yields a non-null block, which binds as an empty blob,
  // not as NULL.
  boost::shared_array<unsigned char> block(new unsigned char[count > 0 ? count : 0]);
  if (count > 0)
    std::memcpy(block.get(), bytes, static_cast<size_t>(count));
  data = block;
  size = count > 0 ? count : 0;
}

CSqliteOperator::CSqliteOperator() : m_nIndex(0), m_bFailed(false), m_pStmt(nullptr), m_pDb(nullptr) {}

// Only the address is kept, so the database object must outlive the operator.
CSqliteOperator::CSqliteOperator(CSqliteDb& db) : m_nIndex(0), m_bFailed(false), m_pStmt(nullptr), m_pDb(&db) {}

CSqliteOperator::~CSqliteOperator() { _Finalize(); }

sqlite3_stmt* CSqliteOperator::PrepareSQL(const std::string& sql) {
  // The previous statement must go first, as m_pStmt is about to be overwritten; this also
  // restarts the index and clears the failure flag.
  _Finalize();
  if (m_pDb == nullptr || m_pDb->GetDBPtr() == nullptr)  // no connection (a failed open): nothing prepares
    return nullptr;
  if (InterKeep(sqlite3_prepare_v2(m_pDb->GetDBPtr(), sql.c_str(), static_cast<int>(sql.size()), &m_pStmt, nullptr),
                true) != SQLITE_OK) {
    sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
  }
  return m_pStmt;
}

// SQLite numbers parameters from 1, hence the increment before use; 0 means no statement and makes
// the binding operators do nothing.
int CSqliteOperator::InterNextParam() { return m_pStmt == nullptr ? 0 : ++m_nIndex; }

// Columns count from 0, so the index is used before it is raised. Parameters and columns share
// m_nIndex, which works because each step sets it back to 0 between binding and reading.
int CSqliteOperator::InterNextColumn() { return m_pStmt == nullptr ? -1 : m_nIndex++; }

CSqliteOperator& CSqliteOperator::operator<<(int value) {
  if (int i = InterNextParam())
    sqlite3_bind_int(m_pStmt, i, value);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator<<(unsigned char value) { return *this << static_cast<int>(value); }

CSqliteOperator& CSqliteOperator::operator<<(short value) { return *this << static_cast<int>(value); }

CSqliteOperator& CSqliteOperator::operator<<(float value) { return *this << static_cast<double>(value); }

CSqliteOperator& CSqliteOperator::operator<<(double value) {
  if (int i = InterNextParam())
    sqlite3_bind_double(m_pStmt, i, value);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator<<(long long value) {
  if (int i = InterNextParam())
    sqlite3_bind_int64(m_pStmt, i, value);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator<<(const std::string& value) {
  // The explicit length keeps embedded zero bytes, and SQLITE_TRANSIENT makes SQLite copy the
  // text, so the string may be a temporary.
  if (int i = InterNextParam())
    sqlite3_bind_text(m_pStmt, i, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator<<(const tagBlob& value) {
  if (int i = InterNextParam())
    sqlite3_bind_blob(m_pStmt, i, value.data.get(), value.size, SQLITE_TRANSIENT);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator<<(CVariant& value) {
  // Checked before the variant is touched; the local shared array then holds the bytes until
  // SQLite has copied them.
  if (m_pStmt == nullptr)
    return *this;
  boost::shared_array<unsigned char> bytes = value.Get<boost::shared_array<unsigned char>>();
  int i = InterNextParam();
  sqlite3_bind_blob(m_pStmt, i, bytes.get(), value.m_nBufLen, SQLITE_TRANSIENT);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(int& value) {
  int i = InterNextColumn();
  if (i >= 0)
    value = sqlite3_column_int(m_pStmt, i);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(unsigned char& value) {
  int i = InterNextColumn();
  if (i >= 0)
    value = static_cast<unsigned char>(sqlite3_column_int(m_pStmt, i) & 0xFF);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(short& value) {
  int i = InterNextColumn();
  if (i >= 0)
    value = static_cast<short>(static_cast<unsigned short>(sqlite3_column_int(m_pStmt, i) & 0xFFFF));
  // Keeps the low 16 bits and reads them as signed, so a stored 65535 comes out as -1.
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(float& value) {
  int i = InterNextColumn();
  if (i >= 0)
    value = static_cast<float>(sqlite3_column_double(m_pStmt, i));
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(double& value) {
  int i = InterNextColumn();
  if (i >= 0)
    value = sqlite3_column_double(m_pStmt, i);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(long long& value) {
  int i = InterNextColumn();
  if (i >= 0)
    value = sqlite3_column_int64(m_pStmt, i);
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(std::string& value) {
  int i = InterNextColumn();
  if (i >= 0) {
    const unsigned char* text = sqlite3_column_text(m_pStmt, i);
    // A NULL column leaves the string as it was, so a variable reused across rows keeps the
    // earlier row's text.
    if (text != nullptr)
      value.assign(reinterpret_cast<const char*>(text));
  }
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(tagBlob& value) {
  int i = InterNextColumn();
  if (i >= 0) {
    int n = sqlite3_column_bytes(m_pStmt, i);
    // SetData copies the bytes, which is needed because the column pointer is valid only until the
    // next step, reset or finalize.
    value.SetData(sqlite3_column_blob(m_pStmt, i), n);
  }
  return *this;
}

CSqliteOperator& CSqliteOperator::operator>>(CVariant& value) {
  int i = InterNextColumn();
  if (i >= 0) {
    int n = sqlite3_column_bytes(m_pStmt, i);
    value.SetBuffer(static_cast<const unsigned char*>(sqlite3_column_blob(m_pStmt, i)), n);
  }
  return *this;
}

// False means the end of the rows or an error alike; m_bFailed tells a read failure from a normal
// end.
bool CSqliteOperator::Next() { return _Step() == SQLITE_ROW; }

// Must run right after the SQLite call it judges, since sqlite3_errmsg describes the connection's
// most recent call. A later success clears the flag but leaves the old text in m_strError.
int CSqliteOperator::InterKeep(int rc, bool prepare) {
  m_bFailed = IsReadFailure(rc, prepare);
  if (m_bFailed)
    m_strError = sqlite3_errmsg(m_pDb->GetDBPtr());
  return rc;
}

bool CSqliteOperator::Execute() {
  // Runs a single step, so a statement that yields a row counts as not done and gives false.
  int rc = RetryWhileBusy(kStepBusyTries, [this] { return _Step(); });
  // Makes the statement ready for new values; the result was saved first, as resetting does not
  // change it.
  Reset();
  return rc == SQLITE_DONE;
}

void CSqliteOperator::Reset() {
  m_nIndex = 0;
  // A reset keeps the bound values; parameters not bound again hold their earlier ones in the next
  // run.
  if (m_pStmt != nullptr)
    sqlite3_reset(m_pStmt);
}

int CSqliteOperator::_Step() {
  if (m_pStmt == nullptr)
    return SQLITE_ERROR;
  // Starts reading at the first column for every row.
  m_nIndex = 0;
  return InterKeep(sqlite3_step(m_pStmt), false);
}

void CSqliteOperator::_Finalize() {
  m_nIndex = 0;
  m_bFailed = false;
  if (m_pStmt != nullptr) {
    sqlite3_finalize(m_pStmt);
    m_pStmt = nullptr;
  }
}

// Without exclusive, SQLite's default deferred transaction takes no lock until the first read or
// write.
AutoTransaction::AutoTransaction(sqlite3* db, bool exclusive) : m_bDone(false), m_nBegin(SQLITE_OK), m_pDb(db) {
  std::string sql = std::string("BEGIN ") + (exclusive ? "EXCLUSIVE " : "") + " TRANSACTION;";
  m_nBegin = ExecBusy(m_pDb, sql.c_str());
  // A BEGIN fails inside a transaction that is already open; marking this object done keeps the
  // destructor from rolling back that outer one. Commit then returns the BEGIN error.
  if (m_nBegin != SQLITE_OK)
    m_bDone = true;
}

// Leaving the scope without Commit, by an early return or an exception, undoes the work.
AutoTransaction::~AutoTransaction() {
  if (!m_bDone)
    sqlite3_exec(m_pDb, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
}

int AutoTransaction::Commit() {
  if (m_bDone)
    return m_nBegin;
  // Set before the attempt, so the destructor stays out whatever the outcome; a failed commit is
  // handled here.
  m_bDone = true;
  int rc = ExecBusy(m_pDb, "END TRANSACTION;");
  // Some errors make SQLite roll back by itself. Autocommit still off means the transaction is
  // open, for instance after every try was busy, and it must be ended or the connection would stay
  // inside it.
  if (rc != SQLITE_OK && !sqlite3_get_autocommit(m_pDb))
    sqlite3_exec(m_pDb, "ROLLBACK TRANSACTION;", nullptr, nullptr, nullptr);
  return rc;
}
