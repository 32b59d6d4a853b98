// SQL of the phone databases the message and call-history tests read: schemas and a few rows.
#pragma once

namespace message_test {

// sms.db: handle(ROWID, id) and message(ROWID, handle_id, text, is_from_me, is_sent, date, is_read).
constexpr const char* kSmsSchema =
    "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, service TEXT);"
    "CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT, text TEXT, handle_id INTEGER DEFAULT 0,"
    " is_from_me INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0, date INTEGER, is_read INTEGER DEFAULT 0);";
// call_history.db: table call, dates in seconds since 1970.
constexpr const char* kCallTableSchema =
    "CREATE TABLE call (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, address TEXT, date INTEGER, duration INTEGER,"
    " flags INTEGER, id INTEGER);";
// CallHistory.storedata: ZCALLRECORD, dates in seconds since 2001.
constexpr const char* kCallRecordSchema =
    "CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZANSWERED INTEGER, ZCALLTYPE INTEGER,"
    " ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR);";
// An address book with one person ("Cole" "Ann") holding "+86 138-0013-8000".
constexpr const char* kAddressBook =
    "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT,"
    " Organization TEXT, Department TEXT, JobTitle TEXT, Note TEXT);"
    "CREATE TABLE ABGroup (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);"
    "CREATE TABLE ABGroupMembers (UID INTEGER PRIMARY KEY, group_id INTEGER, member_type INTEGER, member_id INTEGER);"
    "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER,"
    " label INTEGER, value TEXT);"
    "CREATE TABLE ABMultiValueLabel (value TEXT);"
    "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT);"
    "CREATE TABLE ABMultiValueEntryKey (value TEXT);"
    "INSERT INTO ABPerson (ROWID, First, Last) VALUES (1, 'Ann', 'Cole');"
    "INSERT INTO ABMultiValue VALUES (10, 1, 3, 0, NULL, '+86 138-0013-8000');";

}  // namespace message_test
