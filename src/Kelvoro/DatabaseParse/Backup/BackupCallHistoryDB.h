// Reader of local copies of the phone's call history: the table call of "call_history.db" (seconds since
// 1970) and the table ZCALLRECORD of "CallHistory.storedata" (seconds since 2001), into call records whose
// times are the computer's local time at each call's date. Names are not set here: callers look the
// numbers up in an address book.
// External synchronization required: one thread loads a reader; the static functions are stateless.
#pragma once

#include <string>

#include "Records/TavroPersonalItems.h"

class CBackupCallHistoryDB {
 public:
  CBackupCallHistoryDB();
  ~CBackupCallHistoryDB();
  CBackupCallHistoryDB(const CBackupCallHistoryDB&) = delete;
  CBackupCallHistoryDB& operator=(const CBackupCallHistoryDB&) = delete;

  // Appends the calls of the call-table database, then those of the call-record database; an empty path
  // is skipped. A file that is missing, not a database or lacks its table gives no calls. False, with the
  // list as it was, when a database could not be read (busy past the wait, an I/O error, damage).
  bool LoadDB(const std::string& callTablePath, const std::string& callRecordPath);

  // The call's kind from the call table's flags; 0 for flags outside the table.
  static int GetItemType(int flags, int duration);
  // The call's kind from a ZCALLRECORD row.
  static int GetItemType_IOS8(int callType, int answered, int originated, int duration);

  Tavro_CallHistoryInfoList m_listCalls;  // call-table rows first, each source in SQLite's order
};
