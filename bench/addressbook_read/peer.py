"""The address-book read of bench/addressbook_read in Python's sqlite3: the same statements, the same records
and number normalisation. Usage: peer.py DATABASE NUMBERS; prints the seconds the load and the look-ups took."""
import sqlite3
import sys
import time

STRIP = ["-", " ", "+86", "+886", "+1", "+33", "+349", "+39", "+34", "+351", "+81", "+31"]
LABELS = {"_$!<Home>!$_": 0, "home": 0, "_$!<Work>!$_": 1, "work": 1, "_$!<Mobile>!$_": 2, "mobile": 2,
          "_$!<Other>!$_": 99, "other": 99}
ENTRY_KEYS = {"country": "Country", "state": "State", "city": "City", "street": "Street",
              "countrycode": "CountryCode", "zip": "PostalCode"}


def normalize(number):
    for strip in STRIP:
        number = number.replace(strip, "", 1000)
    return number


def item(label):
    return {"Name": "", "Label": label or "", "LabelType": LABELS.get(label or "", 99)}


def load(path):
    db = sqlite3.connect("file:%s?mode=ro" % path, uri=True)
    contacts, index = [], {}
    names, person_groups = {}, {}
    for group_id, name, member in db.execute(
            "SELECT A.ROWID,A.Name,B.member_id FROM ABGroup A Left Join ABGroupMembers B ON A.ROWID=B.group_id"):
        if not member:
            continue
        names.setdefault(str(group_id), name or "")
        person_groups.setdefault(str(member), []).append(str(group_id))
    for row in db.execute("select ROWID,First,Last,Middle,Organization,Department,JobTitle,Note from ABPerson"):
        c = {"ID": str(row[0]), "FirstName": row[1] or "", "LastName": row[2] or "", "MiddleName": row[3] or "",
             "Company": row[4] or "", "Department": row[5] or "", "Job": row[6] or "", "Note": row[7] or "",
             "Phone": [], "Email": [], "Address": [], "IM": [], "Group": []}
        for group_id in person_groups.get(c["ID"], []):
            c["Group"].append({"ID": group_id, "Label": names.get(group_id, "")})
        for uid, _, prop, _, _, value, label in db.execute(
                "SELECT A.UID,A.record_id, A.property, A.identifier, A.label,A.value, B.value labelName From "
                "ABMultiValue A Left Join ABMultiValueLabel B ON A.label=B.ROWID WHERE A.property in (3,4) AND "
                "A.record_id=?", (c["ID"],)):
            if prop in (3, 4):
                entry = item(label)
                entry["Name"] = value or ""
                c["Phone" if prop == 3 else "Email"].append(entry)
        for uid, _, prop, _, _, value, label in db.execute(
                "SELECT A.UID,A.record_id, A.property, A.identifier, A.label,A.value, B.value labelName FROM "
                "ABMultiValue A Left Join ABMultiValueLabel B ON A.label=B.ROWID WHERE A.property in (5,13) AND "
                "A.record_id=?", (c["ID"],)):
            if prop not in (5, 13):
                continue
            entry = item(label)
            for _, _, text, key in db.execute(
                    "SELECT A.parent_id,A.key,A.value,B.value keyvalue FROM ABMultiValueEntry A Left Join "
                    "ABMultiValueEntryKey B ON A.key=B.ROWID WHERE parent_id=?", (uid,)):
                field = ENTRY_KEYS.get((key or "").lower()) if prop == 5 else None
                if field:
                    entry[field] = text or ""
                elif prop == 13 and (key or "").lower() == "username":
                    entry["Name"] = text or ""
            c["Address" if prop == 5 else "IM"].append(entry)
        contacts.append(c)
        display = c["LastName"] + c["MiddleName"] + c["FirstName"]
        for phone in c["Phone"]:
            index[normalize(phone["Name"])] = display
    db.close()
    return contacts, index


def main():
    with open(sys.argv[2]) as f:
        numbers = f.read().split("\n")
    start = time.perf_counter()
    contacts, index = load(sys.argv[1])
    found = 0
    for number in numbers:
        name = index.get(normalize(number))
        if name is not None:
            found += 1
    elapsed = time.perf_counter() - start
    print("%.6f %d %d" % (elapsed, len(contacts), found))


if __name__ == "__main__":
    main()
