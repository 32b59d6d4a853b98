// The call-history reader on databases made by SQL: both schemas in one load, the call kinds, local times at each
// call's own date, and files that give no calls.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/Backup/BackupCallHistoryDB.h"
#include "MessageFixtures.h"
#include "ScopedZone.h"
#include "SqlFixture.h"

namespace {

using namespace message_test;

// Call databases built by SQL go through CBackupCallHistoryDB, and Load flattens the resulting
// list into Call values, whose equality and stream operators let gtest compare and print whole
// lists. Local times are checked by setting a time zone before each load. The last two tests skip
// the databases and give the two kind functions their raw column values directly.
struct Call {
  std::string id, number, date;
  int duration, type;
  bool operator==(const Call& o) const {
    return id == o.id && number == o.number && date == o.date && duration == o.duration && type == o.type;
  }
};

std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << "{" << c.id << " " << c.number << " " << c.date << " " << c.duration << " " << c.type << "}";
}

// The first path is for the older call table, the second for the call records. LoadDB must return
// true even when a file gives no calls, so an empty result is not an error here.
std::vector<Call> Load(const std::string& first, const std::string& second) {
  CBackupCallHistoryDB reader;
  EXPECT_TRUE(reader.LoadDB(first, second));
  std::vector<Call> calls;
  for (const auto& c : reader.m_listCalls) {
    // No address book takes part, so the shown name falls back to the number, also when the number
    // is empty.
    EXPECT_EQ(c->ShowName, c->Number);
    calls.push_back({c->ID, c->Number, c->Date, c->Duration, c->Type});
  }
  return calls;
}

// 2019-01-18 12:00:00 and 2019-07-18 12:00:00 UTC, counted from 1970 and from 2001.
const char kCallTableRows[] =
    "INSERT INTO call (ROWID, address, date, duration, flags) VALUES (1, '+49 30 1234', 1547812800, 30, 5),"
    " (2, NULL, 1563451200, 0, 4);";
// The two epochs lie 978307200 seconds apart: 569505600 + 978307200 = 1547812800, the January call
// of the other table. The fractions test cutting off: 61.9 seconds become 61, and 0.4 becomes 0,
// which turns record 1 into kind 6.
const char kCallRecordRows[] =
    "INSERT INTO ZCALLRECORD (Z_PK, ZADDRESS, ZDATE, ZDURATION, ZCALLTYPE, ZANSWERED, ZORIGINATED) VALUES"
    " (1, '13800138000', 569505600.7, 0.4, 1, 0, 1), (2, '555', 585144000.0, 61.9, 8, 1, 0),"
    " (3, '556', 585144001, 0, 1, NULL, 0);";

TEST(CallHistory, BothSchemasInOneLoadWithTimesOfEachDate) {
  SqlFixture db;
  const std::string table = db.Make("call_history.db", std::string(kCallTableSchema) + kCallTableRows);
  const std::string records = db.Make("CallHistory.storedata", std::string(kCallRecordSchema) + kCallRecordRows);
  struct Zone {
    const char* name;
    const char* january;
    const char* july;
  } zones[] = {{"Europe/Berlin", "2019/01/18 13:00:00", "2019/07/18 14:00:00"},
               {"Asia/Kolkata", "2019/01/18 17:30:00", "2019/07/18 17:30:00"}};
  // Berlin is one hour ahead of UTC in January and two in July, so one offset for the whole load
  // would fail there. Kolkata stays at five and a half hours.
  for (const Zone& z : zones) {
    ScopedZone zone(z.name);
    // The first 17 characters reach up to the minutes and their colon, so "2019/07/18 14:00:00"
    // becomes "2019/07/18 14:00:01" for the record one second later.
    const std::string july1 = std::string(z.july, 17) + "01";
    // Calls of the first file come before those of the second. IDs start again at 1 in each
    // schema, so an ID alone does not identify a call in the joined list.
    EXPECT_EQ(Load(table, records), (std::vector<Call>{{"1", "+49 30 1234", z.january, 30, 3},
                                                       {"2", "", z.july, 0, 5},
                                                       {"1", "13800138000", z.january, 0, 6},
                                                       {"2", "555", z.july, 61, 2},
                                                       {"3", "556", july1, 0, 5}}))
        << z.name;
    // The device's own form: no call table, only the call records.
    EXPECT_EQ(Load(std::string(), records).size(), 3u) << z.name;
    EXPECT_EQ(Load(table, std::string()).size(), 2u) << z.name;
  }
}

TEST(CallHistory, FilesThatGiveNoCalls) {
  SqlFixture db;
  const std::string records = db.Make("CallHistory.storedata", std::string(kCallRecordSchema) + kCallRecordRows);
  const std::string noTable = db.Make("other.db", "CREATE TABLE x (a);");
  const std::string text = db.Write("text.db", "not a database, only text that is long enough to be read");
  const std::string missing = db.Path("missing.db");
  for (const std::string& bad : {noTable, text, missing, db.folder()}) {
    EXPECT_TRUE(Load(bad, bad).empty()) << bad;
    // An unusable first file must not keep the second from being read.
    EXPECT_EQ(Load(bad, records).size(), 3u) << bad;
  }
  EXPECT_FALSE(boost::filesystem::exists(missing));  // read-only: nothing is made
}

// Flags count as whole values, not as single bits: 5 and 9 give 3 or 6, but 1, 8 and -1 give 0.
// For 0, 4, 5 and 9 a duration of zero picks the other kind, and -3 counts as not zero.
TEST(CallHistory, CallTableKinds) {
  struct Row {
    int flags, duration, type;
  } rows[] = {{0, 0, 5},  {4, 0, 5},  {0, 1, 1},  {4, 30, 1}, {4, -3, 1}, {5, 0, 6},  {9, 0, 6},  {5, 10, 3},
              {9, 10, 3}, {16, 0, 2}, {20, 9, 2}, {17, 0, 4}, {21, 9, 4}, {1, 10, 0}, {-1, 0, 0}, {8, 0, 0}};
  for (const Row& r : rows)
    EXPECT_EQ(CBackupCallHistoryDB::GetItemType(r.flags, r.duration), r.type) << r.flags << " " << r.duration;
}

// An originated value above zero lets the duration decide: above zero gives 3 or 4, otherwise 6,
// whatever answered says. Any other originated value lets answered decide: above zero gives 1 or
// 2, otherwise 5, whatever the duration. Call types 8 and 16 pick the second kind of each pair.
TEST(CallHistory, CallRecordKinds) {
  struct Row {
    int callType, answered, originated, duration, type;
  } rows[] = {{1, 0, 1, 5, 3}, {8, 0, 1, 5, 4},  {16, 1, 1, 5, 4}, {1, 1, 1, 0, 6},  {8, 0, 2, -1, 6}, {1, 1, 0, 0, 1},
              {8, 1, 0, 9, 2}, {16, 3, 0, 0, 2}, {1, 0, 0, 9, 5},  {8, -1, 0, 0, 5}, {2, 1, -1, 9, 1}};
  for (const Row& r : rows) {
    EXPECT_EQ(CBackupCallHistoryDB::GetItemType_IOS8(r.callType, r.answered, r.originated, r.duration), r.type)
        << r.callType << " " << r.answered << " " << r.originated << " " << r.duration;
  }
}

}  // namespace
