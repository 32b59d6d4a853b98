"""The fixed phone of the backup tests: its information, record stores and apps. The folder
fixtures/backup holds what a backup of it must write (with "BackupDate" as BACKUP_DATE)."""

INFO = {"Brand": "Acme", "Model": "X1", "SDKVersionName": "13", "SerialNum": "R58M"}
STORES = {
    "contacts": [{"FirstName": "Ada", "ID": "k1", "LastName": "Lovelace",
                  "Phone": [{"ID": "p1", "Label": "mobile", "Name": "+1555"}]},
                 {"FirstName": "Grace", "ID": "k2", "LastName": "Hopper"}],
    "sms": [{"Content": "hi", "Date": "2024/05/06 07:08:09", "ID": "7", "MsgType": 1, "Phone": "+1555", "Read": 1},
            {"Content": "yo \u00e9", "Date": "2024/05/06 07:09:00", "ID": "8", "MsgType": 2, "Phone": "+1666",
             "Read": 0}],
    "calls": [{"Date": "2024/05/06 07:00:00", "Duration": 30, "ID": "c1", "Number": "+1555", "Type": 1}],
    "bookmarks": [{"ID": "b1", "Title": "News", "WebSite": "https://example.com"}],
}
BACKUP_DATE = "YYYY/MM/DD hh:mm:ss"
