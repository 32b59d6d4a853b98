"""The message read of bench/sms_read in Python's sqlite3: the address book loaded as bench/addressbook_read's peer
does, the same message query, number look-ups, date texts and JSON (sorted keys, compact) on the same files.
Usage: peer.py SMS_DB ADDRESS_BOOK OFFSET; prints the seconds it took, the messages and the length of the JSON."""
import json
import os
import sqlite3
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "addressbook_read"))
from peer import load, normalize  # noqa: E402

EPOCH_2001 = 978307200
SECONDS_BOUND = 100000000000
QUERY = ("select m.rowid, h.id,m.text,m.is_from_me,m.is_sent, m.date,m.is_read from handle h left join message m on "
         "m.handle_id=h.ROWID where m.rowid !=0 order by m.date desc")


def seconds_of(date):
    if -SECONDS_BOUND < date < SECONDS_BOUND:
        return date
    whole = abs(date) // 1000000000
    return whole if date >= 0 else -whole


def main():
    start = time.perf_counter()
    offset = int(sys.argv[3])
    _, index = load(sys.argv[2])
    db = sqlite3.connect("file:%s?mode=ro" % sys.argv[1], uri=True)
    messages = []
    for rowid, phone, text, from_me, sent, date, read in db.execute(QUERY):
        phone = phone or ""
        messages.append({
            "ID": str(rowid), "Phone": phone, "Content": text or "",
            "MsgType": 1 if from_me != 1 else (4 if sent == 1 else 5),
            "Date": time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(EPOCH_2001 + seconds_of(date or 0) + offset)),
            "Read": read or 0, "ShowName": index.get(normalize(phone), ""), "Operator": 0,
        })
    db.close()
    text = json.dumps(messages, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
    elapsed = time.perf_counter() - start
    print("%.6f %d %d" % (elapsed, len(messages), len(text.encode())))


if __name__ == "__main__":
    main()
