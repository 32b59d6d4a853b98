// SQLite wrapper: binding and reading by running index, NULL handling, busy handling and transactions.
#include "Sqlite3/SqliteOperator.h"
#include "Variant.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>

#include <boost/any.hpp>
#include <boost/filesystem.hpp>

namespace {

// Gives each test a new database file with one table. It lives on disk rather than in memory
// because several tests open the same file through a second connection.
class SqliteTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = (boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("sq-%%%%%%%%.db")).string();
    ASSERT_EQ(db_.Open(path_.c_str()), SQLITE_OK);
    Exec("create table t (a integer, b text, c blob, d real)");
  }
  void TearDown() override {
    // The connection closes before its file is removed. The error_code overload keeps a failed
    // removal from throwing out of the teardown.
    db_.Close();
    boost::system::error_code ec;
    boost::filesystem::remove(path_, ec);
  }
  // A failed ASSERT here returns only from this helper; the failure is recorded but the calling
  // test goes on.
  void Exec(const char* sql) { ASSERT_EQ(sqlite3_exec(db_, sql, nullptr, nullptr, nullptr), SQLITE_OK) << sql; }
  int Count() {
    CSqliteOperator op(db_);
    op.PrepareSQL("select count(*) from t");
    // Stays -1 when no row can be read, so a failed query isn't mistaken for an empty table.
    int n = -1;
    if (op.Next())
      op >> n;
    return n;
  }
  std::string path_;
  CSqliteDb db_;
};

TEST_F(SqliteTest, BindsFromOneAndReadsFromZeroThenRebindsForASecondRow) {
  CSqliteOperator ins(db_);
  ASSERT_NE(ins.PrepareSQL("insert into t (a, b) values (?, ?)"), nullptr);
  ins << 5 << std::string("five");
  EXPECT_TRUE(ins.Execute());
  // After Execute the running index is back at the first parameter, so the same prepared statement
  // takes a second row without being prepared again.
  ins << 6 << std::string("six");
  EXPECT_TRUE(ins.Execute());

  CSqliteOperator q(db_);
  q.PrepareSQL("select a, b from t order by a");
  int a = 0;
  std::string b;
  ASSERT_TRUE(q.Next());
  q >> a >> b;
  EXPECT_EQ(a, 5);
  EXPECT_EQ(b, "five");
  ASSERT_TRUE(q.Next());
  // Each successful Next puts the column index back to 0; otherwise this read would continue past
  // column b.
  q >> a >> b;
  EXPECT_EQ(a, 6);
  EXPECT_EQ(b, "six");
  EXPECT_FALSE(q.Next());
}

TEST_F(SqliteTest, NumericTypesRoundTripAndNarrowReadsKeepLowBits) {
  CSqliteOperator ins(db_);
  ins.PrepareSQL("insert into t (a, d) values (?, ?)");
  // Read back as an unsigned char this value keeps 0x78, and as a short 0x5678. The fractions used
  // here have exact binary forms, so the round trip loses nothing.
  ins << 0x12345678LL << 2.5f;
  ASSERT_TRUE(ins.Execute());
  ins << static_cast<short>(-2) << 0.125;
  ASSERT_TRUE(ins.Execute());
  // Checks that the byte is bound as unsigned: 200 must not come back as -56.
  ins << static_cast<unsigned char>(200) << 1.0;
  ASSERT_TRUE(ins.Execute());

  CSqliteOperator q(db_);
  // Column a is selected three times because each read moves on one column, which lets one row be
  // read in three widths.
  q.PrepareSQL("select a, a, a, d, d from t order by rowid");
  long long ll = 0;
  unsigned char uc = 0;
  short sh = 0;
  float f = 0;
  double d = 0;
  ASSERT_TRUE(q.Next());
  q >> ll >> uc >> sh >> f >> d;
  EXPECT_EQ(ll, 0x12345678LL);
  EXPECT_EQ(uc, 0x78);
  EXPECT_EQ(sh, 0x5678);
  EXPECT_FLOAT_EQ(f, 2.5f);
  ASSERT_TRUE(q.Next());
  q >> ll >> uc >> sh >> f >> d;
  EXPECT_EQ(ll, -2);
  EXPECT_EQ(sh, -2);
  EXPECT_DOUBLE_EQ(d, 0.125);
  ASSERT_TRUE(q.Next());
  q >> ll;
  EXPECT_EQ(ll, 200);
}

TEST_F(SqliteTest, NullTextLeavesStringAndNullBlobGivesEmptyBlock) {
  Exec("insert into t (a) values (1)");
  CSqliteOperator q(db_);
  q.PrepareSQL("select b, c from t");
  ASSERT_TRUE(q.Next());
  std::string s = "old";
  CSqliteOperator::tagBlob blob;
  // Filled beforehand, so the size of 0 shows that reading NULL emptied the block, unlike the
  // string, which keeps its old text.
  blob.SetData("xy", 2);
  q >> s >> blob;
  EXPECT_EQ(s, "old");
  EXPECT_EQ(blob.size, 0);
}

TEST_F(SqliteTest, BlobsAndTextsAreCopiedAtBindTime) {
  CSqliteOperator ins(db_);
  ins.PrepareSQL("insert into t (b, c) values (?, ?)");
  {
    // The explicit length of 3 keeps the zero byte and the b; without it the string would end
    // after the a. Both values go out of scope before Execute, so a bind that merely pointed at
    // them would read freed memory.
    std::string text("a\0b", 3);
    CSqliteOperator::tagBlob blob;
    const unsigned char bytes[] = {0, 1, 2, 0xFF};
    blob.SetData(bytes, 4);
    ins << text << blob;
  }
  ASSERT_TRUE(ins.Execute());
  CSqliteOperator q(db_);
  q.PrepareSQL("select length(b), b, c from t");
  ASSERT_TRUE(q.Next());
  int len = 0;
  std::string s;
  CSqliteOperator::tagBlob out;
  q >> len >> s >> out;
  EXPECT_EQ(len, 1);  // length() of text stops at the zero byte
  EXPECT_EQ(s, "a");  // read up to the first zero byte
  // Unlike the text, the blob keeps its full length although its first byte is zero.
  ASSERT_EQ(out.size, 4);
  EXPECT_EQ(out.data[3], 0xFF);
}

TEST_F(SqliteTest, VariantBuffersBindAndReadAndNullGivesAnEmptyBuffer) {
  CSqliteOperator ins(db_);
  ins.PrepareSQL("insert into t (a, c) values (?, ?)");
  CVariant text("not a buffer");
  // A variant that holds text is rejected before the running index moves, so the next bind still
  // fills column a.
  EXPECT_THROW(ins << text, boost::bad_any_cast);
  CVariant buf;
  const unsigned char bytes[] = {9, 0, 8};
  buf.SetBuffer(bytes, 3);
  ins << 1 << buf;  // the failed bind above took no parameter
  ASSERT_TRUE(ins.Execute());
  Exec("insert into t (a) values (2)");

  CSqliteOperator q(db_);
  q.PrepareSQL("select c from t order by a");
  CVariant out;
  ASSERT_TRUE(q.Next());
  q >> out;
  ASSERT_EQ(out.m_vType, VariantType_Buffer);
  ASSERT_EQ(out.m_nBufLen, 3);
  EXPECT_EQ(out.Get<boost::shared_array<unsigned char>>()[2], 8);
  ASSERT_TRUE(q.Next());
  // Reuses the variant that holds three bytes, so a length of 0 shows that NULL replaced the
  // earlier contents.
  q >> out;
  EXPECT_EQ(out.m_vType, VariantType_Buffer);
  EXPECT_EQ(out.m_nBufLen, 0);
}

TEST_F(SqliteTest, QuotesInValuesAreDataNotSql) {
  CSqliteOperator ins(db_);
  ins.PrepareSQL("insert into t (b) values (?)");
  // Spliced into the statement, this text would close the literal and drop the table. Bound as a
  // parameter it stays one value, so the table survives with exactly one row.
  ins << std::string("x'); drop table t; --");
  ASSERT_TRUE(ins.Execute());
  EXPECT_TRUE(db_.IsTableExist("t"));
  EXPECT_EQ(Count(), 1);
}

TEST_F(SqliteTest, IsTableExistIsExactAndCaseSensitive) {
  EXPECT_TRUE(db_.IsTableExist("t"));
  // SQLite matches table names without regard to case in ordinary statements, so a caller must
  // pass the name exactly as it was created.
  EXPECT_FALSE(db_.IsTableExist("T"));
  EXPECT_FALSE(db_.IsTableExist("nope"));
  // Pasted into a quoted comparison this name would match any row; as a value it names no table.
  EXPECT_FALSE(db_.IsTableExist("t' or '1'='1"));
}

TEST_F(SqliteTest, InvalidSqlPreparesNothingAndEverythingIsANoOp) {
  CSqliteOperator op(db_);
  // A null result is the only sign at this point. The operator stays usable without a statement:
  // binds are dropped, reads leave their target alone, and stepping returns an error code.
  EXPECT_EQ(op.PrepareSQL("selec nonsense"), nullptr);
  int v = 7;
  op << 1;
  op >> v;
  EXPECT_EQ(v, 7);
  EXPECT_FALSE(op.Next());
  EXPECT_FALSE(op.Execute());
  EXPECT_EQ(op._Step(), SQLITE_ERROR);

  // Built without a connection, so even valid SQL can't be prepared.
  CSqliteOperator none;
  EXPECT_EQ(none.PrepareSQL("select 1"), nullptr);
}

TEST_F(SqliteTest, TwoStatementsPrepareOnlyTheFirst) {
  CSqliteOperator op(db_);
  // SQLite compiles up to the end of the first statement and leaves the rest, so only one of the
  // two rows arrives.
  ASSERT_NE(op.PrepareSQL("insert into t (a) values (1); insert into t (a) values (2);"), nullptr);
  EXPECT_TRUE(op.Execute());
  EXPECT_EQ(Count(), 1);
}

TEST_F(SqliteTest, TransactionRollsBackUnlessCommitted) {
  {
    // Leaves the scope without Commit, and the destructor undoes the insert.
    AutoTransaction tr(db_, false);
    Exec("insert into t (a) values (1)");
  }
  EXPECT_EQ(Count(), 0);
  {
    AutoTransaction tr(db_, true);
    Exec("insert into t (a) values (1)");
    EXPECT_EQ(tr.Commit(), SQLITE_OK);
    // Repeating Commit must be harmless: a COMMIT sent to SQLite outside a transaction would be an
    // error.
    EXPECT_EQ(tr.Commit(), SQLITE_OK);
  }
  EXPECT_EQ(Count(), 1);
}

TEST_F(SqliteTest, NestedBeginFailsAndRunsNothing) {
  AutoTransaction outer(db_, false);
  Exec("insert into t (a) values (1)");
  {
    // SQLite refuses BEGIN inside a transaction. The inner object must remember that it opened
    // nothing, because a rollback from its destructor would throw away the outer one's insert.
    AutoTransaction inner(db_, false);
    EXPECT_NE(inner.Commit(), SQLITE_OK);  // its BEGIN failed: reported, not committed
  }
  EXPECT_FALSE(sqlite3_get_autocommit(db_));  // the outer one is still open
  EXPECT_EQ(outer.Commit(), SQLITE_OK);
  EXPECT_EQ(Count(), 1);
}

// A second connection holds a write lock for the whole test.
class SqliteBusyTest : public SqliteTest {
 protected:
  void SetUp() override {
    // The base setup comes first, since the table must exist before the second connection locks
    // the file.
    SqliteTest::SetUp();
    ASSERT_EQ(other_.Open(path_.c_str()), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(other_, "BEGIN EXCLUSIVE; insert into t (a) values (9);", nullptr, nullptr, nullptr),
              SQLITE_OK);
  }
  void TearDown() override {
    // The lock is released and the second connection closed before the base teardown removes the
    // file. A test may already have ended this transaction, so the result is ignored.
    sqlite3_exec(other_, "ROLLBACK;", nullptr, nullptr, nullptr);
    other_.Close();
    SqliteTest::TearDown();
  }
  CSqliteDb other_;
};

TEST_F(SqliteBusyTest, ExecuteGivesUpQuickly) {
  CSqliteOperator ins(db_);
  ins.PrepareSQL("insert into t (a) values (1)");
  auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(ins.Execute());
  // The bound separates giving up after a short wait from blocking for as long as the lock is
  // held.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

TEST_F(SqliteBusyTest, BeginIsBoundedAndDoneAtOnce) {
  auto start = std::chrono::steady_clock::now();
  {
    AutoTransaction tr(db_, true);
    // A constructor can't return the error of its BEGIN, so Commit hands it over.
    EXPECT_EQ(tr.Commit(), SQLITE_BUSY);
  }
  auto spent = std::chrono::steady_clock::now() - start;
  EXPECT_GT(spent, std::chrono::milliseconds(100));  // it waited with pauses
  EXPECT_LT(spent, std::chrono::seconds(5));         // and gave up
  EXPECT_TRUE(sqlite3_get_autocommit(db_));
}

TEST_F(SqliteBusyTest, FailedCommitIsReportedAndRolledBack) {
  // Replaces the exclusive lock with a shared one. A reader lets another connection begin and
  // insert but blocks the final step of its commit, so the failure moves from BEGIN to COMMIT.
  sqlite3_exec(other_, "ROLLBACK; BEGIN; select count(*) from t;", nullptr, nullptr, nullptr);
  // other_ now holds a read transaction: our commit cannot get the exclusive lock.
  CSqliteOperator keepReading(other_);
  keepReading.PrepareSQL("select a from t");
  keepReading.Next();
  {
    AutoTransaction tr(db_, false);
    Exec("insert into t (a) values (1)");
    EXPECT_EQ(tr.Commit(), SQLITE_BUSY);
    // SQLite leaves the transaction open when COMMIT is busy, so Commit has to roll back itself;
    // otherwise later statements would silently join the abandoned transaction.
    EXPECT_TRUE(sqlite3_get_autocommit(db_));  // no transaction left open on the connection
  }
  keepReading._Finalize();
  sqlite3_exec(other_, "ROLLBACK;", nullptr, nullptr, nullptr);
  EXPECT_EQ(Count(), 0);
}

TEST_F(SqliteBusyTest, AnOutsideCopyWaitsForTheLockThenFailsAndSaysWhy) {
  CSqliteDb copy;
  ASSERT_EQ(copy.OpenReadOnly(path_.c_str()), SQLITE_OK);
  CSqliteOperator read(copy);
  const auto start = std::chrono::steady_clock::now();
  // Preparing has to read the schema, which already needs a shared lock, so the wait and the
  // failure come here rather than at the first Next.
  EXPECT_EQ(read.PrepareSQL("select a from t"), nullptr);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(CSqliteDb::kBusyTimeoutMs));
  EXPECT_FALSE(read.Next());
  // Next returns false both at the end of the rows and on an error; Failed is what tells a caller
  // that the result is incomplete.
  EXPECT_TRUE(read.Failed());
  EXPECT_EQ(read.ErrorText(), "database is locked");
}

TEST_F(SqliteTest, TheEndOfTheRowsAndWhatADatabaseLacksAreNoFailure) {
  Exec("insert into t (a) values (1)");
  const std::string text = path_ + "-text";
  std::ofstream(text) << "this is no database, only a text file longer than a header";
  const struct {
    std::string path;
    const char* sql;
    // Beyond an ordinary end of rows, a missing table, a missing column, a file that is no
    // database and a missing file all count as no data. Reading code can therefore loop on Next
    // and consult Failed only for real trouble such as a lock.
    int rows;
  } cases[] = {{path_, "select a from t", 1},       {path_, "select a from t where a = 2", 0},
               {path_, "select a from missing", 0}, {path_, "select missing from t", 0},
               {text, "select a from t", 0},        {path_ + "-none", "select a from t", 0}};
  for (const auto& c : cases) {
    CSqliteDb copy;
    // The result is left unchecked because the last path can't be opened, and the operator must
    // cope with that connection.
    copy.OpenReadOnly(c.path.c_str());
    CSqliteOperator read(copy);
    read.PrepareSQL(c.sql);
    int rows = 0;
    while (read.Next())
      ++rows;
    EXPECT_EQ(rows, c.rows) << c.path << " " << c.sql;
    EXPECT_FALSE(read.Failed()) << c.path << " " << c.sql << ": " << read.ErrorText();
  }
  boost::filesystem::remove(text);
}

TEST_F(SqliteTest, CopiesFromOutsideOpenWithoutCreatingAndReadOnlyOnesDoNotWrite) {
  Exec("insert into t (a) values (7)");
  CSqliteDb copy;
  ASSERT_EQ(copy.OpenReadOnly(path_.c_str()), SQLITE_OK);
  CSqliteOperator read(copy);
  read.PrepareSQL("select a from t");
  int a = 0;
  ASSERT_TRUE(read.Next());
  read >> a;
  EXPECT_EQ(a, 7);
  EXPECT_EQ(sqlite3_exec(copy, "insert into t (a) values (8)", nullptr, nullptr, nullptr), SQLITE_READONLY);
  EXPECT_EQ(sqlite3_exec(copy, "create table u (x)", nullptr, nullptr, nullptr), SQLITE_READONLY);

  // The statement still stands on a row and holds a shared lock, which would keep the insert below
  // from committing.
  read._Finalize();
  CSqliteDb writable;
  ASSERT_EQ(writable.OpenUntrusted(path_.c_str()), SQLITE_OK);
  EXPECT_EQ(sqlite3_exec(writable, "insert into t (a) values (8)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_NE(
      sqlite3_exec(writable, "pragma writable_schema=1; update sqlite_master set sql = 'x'", nullptr, nullptr, nullptr),
      SQLITE_OK);  // its internals stay out of reach

  const std::string missing = path_ + "-none";
  CSqliteDb none, created;
  EXPECT_NE(none.OpenReadOnly(missing.c_str()), SQLITE_OK);
  EXPECT_NE(created.OpenUntrusted(missing.c_str()), SQLITE_OK);
  // A plain SQLite open would create an empty database at this path; both ways of opening must
  // fail and leave the disk unchanged.
  EXPECT_FALSE(boost::filesystem::exists(missing));
}

TEST_F(SqliteTest, CheckpointOfAFreshConnectionMovesTheLogIntoTheFile) {
  Exec("pragma journal_mode=wal");
  // With automatic checkpoints off, the inserted row stays in the log and the main file doesn't
  // hold it yet.
  Exec("pragma wal_autocheckpoint=0");
  Exec("insert into t (a) values (1)");
  const std::string copy = path_ + "-copy";
  // Copying the main file alone would lose the row. The shared-memory file is left out because
  // SQLite rebuilds it from the log.
  for (const char* suffix : {"", "-wal"})
    boost::filesystem::copy_file(path_ + suffix, copy + suffix, boost::filesystem::copy_options::overwrite_existing);
  {
    CSqliteDb fresh;
    ASSERT_EQ(fresh.OpenUntrusted(copy.c_str()), SQLITE_OK);
    EXPECT_EQ(fresh.ExecuteWalCheckpoint(), SQLITE_OK);
  }
  EXPECT_FALSE(boost::filesystem::exists(copy + "-wal"));  // merged and removed at the close
  CSqliteDb alone;
  ASSERT_EQ(alone.OpenReadOnly(copy.c_str()), SQLITE_OK);
  CSqliteOperator read(alone);
  read.PrepareSQL("select count(*) from t");
  int rows = 0;
  ASSERT_TRUE(read.Next());
  read >> rows;
  // The log is gone by now, so the row can only come from the main file.
  EXPECT_EQ(rows, 1);
  for (const char* suffix : {"", "-wal", "-shm"})
    boost::filesystem::remove(copy + suffix);
}

TEST(SqliteDb, CloseWithoutOpenAndWithOpenStatements) {
  CSqliteDb none;
  EXPECT_EQ(none.Close(), SQLITE_OK);

  CSqliteDb mem(":memory:");
  CSqliteOperator op(mem);
  op.PrepareSQL("select 1");
  // With a statement still open, plain sqlite3_close would refuse with SQLITE_BUSY. The wrapper
  // gives up its pointer at once, and the connection ends with its last statement.
  EXPECT_EQ(mem.Close(), SQLITE_OK);  // deferred until the statement goes
  EXPECT_EQ(mem.GetDBPtr(), nullptr);
}

TEST_F(SqliteTest, ReadOnlyOpenDistrustsTheSchemaAndLeavesNoConnectionOnFailure) {
  CSqliteDb reader;
  ASSERT_EQ(reader.OpenReadOnly(path_.c_str()), SQLITE_OK);
  int trusted = -1;
  // Passing -1 only queries the setting. The variable starts at -1 as well, so 0 must have been
  // written by the call.
  sqlite3_db_config(reader, SQLITE_DBCONFIG_TRUSTED_SCHEMA, -1, &trusted);
  EXPECT_EQ(trusted, 0);
  // Opening again on an object in use gives up the earlier connection too, so a failure can't
  // leave later statements running against the previous file.
  EXPECT_NE(reader.OpenReadOnly((path_ + "-none").c_str()), SQLITE_OK);
  EXPECT_EQ(reader.GetDBPtr(), nullptr);
  CSqliteOperator op(reader);  // statements on the failed open prepare nothing
  EXPECT_EQ(op.PrepareSQL("select 1"), nullptr);
  EXPECT_FALSE(op.Next());
}

}  // namespace
