"""Phone databases for the message and call-history tests, made by SQL: sms.db, AddressBook.sqlitedb and
CallHistory.storedata as the bytes of their files, and the files of a phone that holds them."""
import os
import sqlite3
import tempfile

SMS_DB = "/var/mobile/Library/SMS/sms.db"
ADDRESS_BOOK = "/var/mobile/Library/AddressBook/AddressBook.sqlitedb"
CALL_HISTORY = "/var/mobile/Library/CallHistoryDB/CallHistory.storedata"
EPOCH_2001 = 978307200

SMS_SCHEMA = """
CREATE TABLE handle (ROWID INTEGER PRIMARY KEY AUTOINCREMENT UNIQUE, id TEXT NOT NULL, country TEXT, service TEXT);
CREATE TABLE message (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, guid TEXT UNIQUE, text TEXT, handle_id INTEGER DEFAULT 0,
  service TEXT, date INTEGER, is_read INTEGER DEFAULT 0, is_from_me INTEGER DEFAULT 0, is_sent INTEGER DEFAULT 0);
"""
ADDRESS_BOOK_SCHEMA = """
CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT, Organization TEXT,
  Department TEXT, JobTitle TEXT, Note TEXT);
CREATE TABLE ABGroup (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);
CREATE TABLE ABGroupMembers (UID INTEGER PRIMARY KEY, group_id INTEGER, member_type INTEGER, member_id INTEGER);
CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER,
  label INTEGER, value TEXT);
CREATE TABLE ABMultiValueLabel (value TEXT);
CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT);
CREATE TABLE ABMultiValueEntryKey (value TEXT);
"""
CALL_RECORD_SCHEMA = """
CREATE TABLE ZCALLRECORD (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, Z_OPT INTEGER, ZANSWERED INTEGER,
  ZCALLTYPE INTEGER, ZORIGINATED INTEGER, ZDATE TIMESTAMP, ZDURATION FLOAT, ZADDRESS VARCHAR);
"""


def database(sql, rows):
    """The bytes of a database made by the schema and (statement, parameters) rows."""
    fd, path = tempfile.mkstemp(suffix=".db")
    os.close(fd)
    os.unlink(path)
    try:
        db = sqlite3.connect(path)
        db.executescript(sql)
        for statement, params in rows:
            db.execute(statement, params)
        db.commit()
        db.close()
        with open(path, "rb") as f:
            return f.read()
    finally:
        os.unlink(path)


def sms_db(handles, messages):
    """handles: (rowid, id); messages: (rowid, handle_id, text, is_from_me, is_sent, date, is_read)."""
    rows = [("INSERT INTO handle (ROWID, id) VALUES (?, ?)", h) for h in handles]
    rows += [("INSERT INTO message (ROWID, handle_id, text, is_from_me, is_sent, date, is_read) VALUES"
              " (?, ?, ?, ?, ?, ?, ?)", m) for m in messages]
    return database(SMS_SCHEMA, rows)


def address_book(people):
    """people: (first, last, [phone numbers])."""
    rows, uid = [], 0
    for rowid, (first, last, numbers) in enumerate(people, 1):
        rows.append(("INSERT INTO ABPerson (ROWID, First, Last) VALUES (?, ?, ?)", (rowid, first, last)))
        for number in numbers:
            uid += 1
            rows.append(("INSERT INTO ABMultiValue VALUES (?, ?, 3, 0, NULL, ?)", (uid, rowid, number)))
    return database(ADDRESS_BOOK_SCHEMA, rows)


def call_history(calls):
    """calls: (pk, address, date since 2001, duration, call type, answered, originated)."""
    return database(CALL_RECORD_SCHEMA, [
        ("INSERT INTO ZCALLRECORD (Z_PK, ZADDRESS, ZDATE, ZDURATION, ZCALLTYPE, ZANSWERED, ZORIGINATED)"
         " VALUES (?, ?, ?, ?, ?, ?, ?)", c) for c in calls])
