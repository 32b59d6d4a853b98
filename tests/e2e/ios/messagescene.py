"""Phone databases for the message, call-history and notes tests, made by SQL: sms.db, AddressBook.sqlitedb,
CallHistory.storedata and NoteStore.sqlite (with note bodies as the phone stores them) as the bytes of their
files."""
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


NOTE_STORE_SCHEMA = """
CREATE TABLE ZICNOTEDATA (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZNOTE INTEGER, ZDATA BLOB);
CREATE TABLE ZICCLOUDSYNCINGOBJECT (Z_PK INTEGER PRIMARY KEY, Z_ENT INTEGER, ZNOTEDATA INTEGER, ZCREATIONDATE TIMESTAMP,
  ZMODIFICATIONDATE1 TIMESTAMP, ZFOLDER INTEGER, ZFOLDERTYPE INTEGER, ZNOTE INTEGER, ZIDENTIFIER VARCHAR,
  ZTYPEUTI VARCHAR, ZTITLE1 VARCHAR);
INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZFOLDERTYPE, ZTITLE1) VALUES (100, 0, 'Notes'), (101, 1, 'Recently Deleted');
"""


def _varint(value):
    out = b""
    while True:
        byte, value = value & 0x7F, value >> 7
        out += bytes([byte | 0x80 if value else byte])
        if not value:
            return out


def note_body(text):
    """A note body as the phone stores it: a gzip of the message that holds the text at its fixed places."""
    import gzip
    data = text.encode()
    inner = b"\x12" + _varint(len(data)) + data
    rest = b"\x08\x00\x10\x00\x1a" + _varint(len(inner)) + inner
    return gzip.compress(b"\x08\x00\x12" + _varint(len(rest)) + rest, mtime=0)


def note_store(notes):
    """notes: (key, text, created, modified since 2001, folder, [(identifier, type)] of attachments)."""
    rows = []
    for key, text, created, modified, folder, attachments in notes:
        rows.append(("INSERT INTO ZICNOTEDATA (Z_PK, ZNOTE, ZDATA) VALUES (?, ?, ?)", (1000 + key, key,
                                                                                    note_body(text))))
        rows.append(("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZNOTEDATA, ZCREATIONDATE, ZMODIFICATIONDATE1, ZFOLDER)"
                     " VALUES (?, ?, ?, ?, ?)", (key, 1000 + key, created, modified, folder)))
        for n, (identifier, kind) in enumerate(attachments, 1):
            rows.append(("INSERT INTO ZICCLOUDSYNCINGOBJECT (Z_PK, ZNOTE, ZIDENTIFIER, ZTYPEUTI) VALUES (?, ?, ?, ?)",
                         (key * 100 + n, key, identifier, kind)))
    return database(NOTE_STORE_SCHEMA, rows)
