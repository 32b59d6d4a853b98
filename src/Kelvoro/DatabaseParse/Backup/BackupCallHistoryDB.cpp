// Call-history reader: both call schemas, read-only, with the kinds of their flags.
#include "Kelvoro/DatabaseParse/Backup/BackupCallHistoryDB.h"

#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "TimeCovert.h"

namespace {

using zu::db::ForEachRow;
using zu::db::RowInteger;
using zu::db::RowReal;
using zu::db::RowText;

const char kCallTableSql[] = "select rowid,address,date,duration,flags from call";
const char kCallRecordSql[] = "select Z_PK,ZADDRESS,ZDATE,ZDURATION,ZCALLTYPE,ZANSWERED,ZORIGINATED from ZCALLRECORD";

// Call types of FaceTime calls in ZCALLRECORD.
bool IsFaceTime(int callType) { return callType == 8 || callType == 16; }

}  // namespace

CBackupCallHistoryDB::CBackupCallHistoryDB() = default;

CBackupCallHistoryDB::~CBackupCallHistoryDB() = default;

// Appends the calls of both databases to m_listCalls, or none: both queries run, and one failure
// undoes the rows of both. The row lambdas read columns one after another, so their reads must
// keep the order of the select lists.
bool CBackupCallHistoryDB::LoadDB(const std::string& callTablePath, const std::string& callRecordPath) {
  const size_t before = m_listCalls.size();
  const bool table = ForEachRow(callTablePath, kCallTableSql, "calls", [this](CSqliteOperator& row) {
    boost::shared_ptr<Tavro_CallHistoryInfo> call(new Tavro_CallHistoryInfo);
    call->ID = std::to_string(RowInteger(row));
    call->Number = RowText(row);
    call->Date = CTimeCovert::LocalTimeAtToString_1970(RowReal(row));
    row >> call->Duration;
    int flags = 0;
    row >> flags;
    // The duration must already be read here, as it helps decide the type.
    call->Type = GetItemType(flags, call->Duration);
    call->ShowName = call->Number;
    m_listCalls.push_back(call);
  });
  const bool records = ForEachRow(callRecordPath, kCallRecordSql, "calls", [this](CSqliteOperator& row) {
    boost::shared_ptr<Tavro_CallHistoryInfo> call(new Tavro_CallHistoryInfo);
    call->ID = std::to_string(RowInteger(row));
    call->Number = RowText(row);
    // Dates here go through the conversion based on 2001, those of the call table through the one
    // based on 1970.
    call->Date = CTimeCovert::LocalTimeAtToString_2001(RowReal(row));
    row >> call->Duration;
    int callType = 0, answered = 0, originated = 0;
    row >> callType >> answered >> originated;
    call->Type = GetItemType_IOS8(callType, answered, originated, call->Duration);
    call->ShowName = call->Number;
    m_listCalls.push_back(call);
  });
  if (table && records)
    return true;
  // Cuts back to the earlier count: with 10 calls before and 3 added, 10 remain.
  m_listCalls.resize(before);
  return false;
}

// Gives the same codes as GetItemType_IOS8, so calls of both schemas compare alike. Duration
// matters only for the first two groups: flags 5 with 0 seconds gives 6, with 30 seconds 3.
// Unlisted flags give 0.
int CBackupCallHistoryDB::GetItemType(int flags, int duration) {
  switch (flags) {
    case 0:
    case 4:
      return duration == 0 ? 5 : 1;
    case 5:
    case 9:
      return duration == 0 ? 6 : 3;
    case 16:
    case 20:
      return 2;
    case 17:
    case 21:
      return 4;
    default:
      return 0;
  }
}

int CBackupCallHistoryDB::GetItemType_IOS8(int callType, int answered, int originated, int duration) {
  // Originated is tested first, so answered counts only for calls not originated here. Call type
  // 8, originated, gives 4 after 30 seconds but 6 after none; codes 5 and 6 do not tell FaceTime
  // apart.
  if (originated > 0) {
    if (duration > 0)
      return IsFaceTime(callType) ? 4 : 3;
    return 6;
  }
  if (answered > 0)
    return IsFaceTime(callType) ? 2 : 1;
  return 5;
}
