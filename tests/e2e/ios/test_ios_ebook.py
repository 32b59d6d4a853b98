"""E-books through the device probe: both book lists read (ids, kinds, sizes), books added and deleted and synced
with the iTunes database and the lists rewritten (read back with plistlib and the reference database reader),
"Path" values that name places outside the book folders, a refused EPUB, a database changed between the parse and
the sync, a list that could not be read, and the books' size in the device information."""
import os
import plistlib
import shutil
import unittest

import catalogscene as scene
import itdb_ref
from iosprobe import HOST, Host

DB = "/iTunes_Control/iTunes/iTunesCDB"
DEFAULT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "sim", "ios", "scenarios", "default")
KEY = "00112233445566778899aabbccddeeff"
RESOURCES = os.environ.get("TAVRO_BUNDLE_RESOURCES", "")
SIX_KEYS = {"Name", "Path", "Persistent ID", "Genre", "Artist", "Album"}


class EBookTest(scene.CatalogueTestCase):
    MEDIA = ["book.epub", "paper.pdf", "slip.epub", "My.Song.mp3"]

    def Started(self, files=None, flags=None, n=0):
        files = dict({"/iTunes_Control/iTunes/": None, "/Books/": None}, **(files or {}))
        phone, probe = self.Connected(files, dict({"DatabaseSigningKey": KEY}, **(flags or {})), n=n)
        self.MonitorInit(probe, self.Udid(n), {"DatabaseSigningKey": KEY})
        return phone, probe

    @staticmethod
    def Lists(phone):
        """Both lists as written: (is XML, {"Books": [...]}) each, None for a list the phone lacks."""
        out = []
        for path in (scene.BOOKS, scene.PURCHASES):
            full = os.path.join(phone.root, path.lstrip("/"))
            if not os.path.exists(full):
                out.append(None)
                continue
            with open(full, "rb") as f:
                data = f.read()
            out.append((data.startswith(b"<?xml"), plistlib.loads(data)))
        return out

    @staticmethod
    def Tracks(phone):
        with open(os.path.join(phone.root, DB.lstrip("/")), "rb") as f:
            return itdb_ref.table(itdb_ref.parse_file(f.read()).sets)["tracks"]

    def test_lists_read_and_written_back(self):
        books = [scene.book("Hex lower", "a.epub", pid="00ab00cd00ef0011", Extra="dropped"),
                 scene.book("Hex upper", "b.pdf", pid="00AB00CD00EF0011"),  # the same id: replaces the first
                 scene.book("Numbered", "12345.epub", artist="Ann", genre="Poems"),
                 scene.book("Number typed", "777.PDF", pid=99),  # a number is no id: the name's number counts
                 scene.book("Nameless", "Book.epub"), scene.book("Nameless too", "Other.txt"),
                 scene.book("Bought twice", "dup.epub", pid="42"), "not a dictionary"]
        files = {scene.BOOKS: scene.book_list(books, binary=True),
                 scene.PURCHASES: scene.book_list([scene.book("Bought", "p.pdf", pid="42")]),
                 "/Books/b.pdf": b"x" * 10, "/Books/12345.epub/mimetype": b"m" * 5, "/Books/12345.epub/OPS/a": b"a" * 7,
                 "/Books/777.PDF": b"p" * 3, "/Books/Purchases/p.pdf": b"q" * 11}
        phone, probe = self.Started(files)
        parsed = probe("ebook", "parse")["books"]
        by_title = {b["Title"]: b for b in parsed}
        self.assertEqual({"Hex upper", "Numbered", "Number typed", "Nameless", "Nameless too", "Bought"}, set(by_title))
        self.assertEqual(6, len(parsed))
        upper = by_title["Hex upper"]
        self.assertEqual((0x00AB00CD00EF0011, "/Books/b.pdf", 10, 0x800000, 0x800000), (
            upper["SyncID"], upper["Location"], upper["Size"], upper["MediaKind"], upper["MediaType"]))
        numbered = by_title["Numbered"]
        self.assertEqual((12345, 12, 0x400000, 0x10000, "Ann", "Poems"), (
            numbered["SyncID"], numbered["Size"], numbered["MediaKind"], numbered["MediaType"], numbered["Artist"],
            numbered["Genre"]))
        self.assertEqual((777, 3), (by_title["Number typed"]["SyncID"], by_title["Number typed"]["Size"]))
        # Without a number, each entry gets an id of its own; a .txt book is an EPUB folder (none here: size 0).
        self.assertNotIn(by_title["Nameless"]["SyncID"], (0, by_title["Nameless too"]["SyncID"]))
        self.assertEqual((0x400000, 0), (by_title["Nameless too"]["MediaKind"], by_title["Nameless too"]["Size"]))
        bought = by_title["Bought"]
        self.assertEqual((0x42, "/Books/Purchases/p.pdf", 11), (bought["SyncID"], bought["Location"], bought["Size"]))

        self.assertEqual(1, probe("ebook", "sync", 0)["synced"])
        (books_xml, books_list), (purchases_xml, purchases_list) = self.Lists(phone)
        self.assertTrue(books_xml and purchases_xml)
        written = {b["Name"]: b for b in books_list["Books"]}
        self.assertEqual({"Hex upper", "Numbered", "Number typed", "Nameless", "Nameless too"}, set(written))
        for entry in written.values():
            self.assertEqual(SIX_KEYS, set(entry))
        self.assertEqual({"Name": "Hex upper", "Path": "b.pdf", "Persistent ID": "00AB00CD00EF0011", "Genre": "",
                          "Artist": "", "Album": ""}, written["Hex upper"])
        self.assertEqual("0000000000003039", written["Numbered"]["Persistent ID"])
        self.assertEqual([{"Name": "Bought", "Path": "p.pdf", "Persistent ID": "0000000000000042", "Genre": "",
                           "Artist": "", "Album": ""}], purchases_list["Books"])
        # Read again, every book keeps its id.
        again = {b["Title"]: b["SyncID"] for b in probe("ebook", "parse")["books"]}
        self.assertEqual({t: b["SyncID"] for t, b in by_title.items()}, again)

    def test_added_books_reach_the_phone_and_leave_it(self):
        phone, probe = self.Started()
        self.assertEqual([], probe("ebook", "parse")["books"])
        epub = probe("ebook", "add", self.Media("book.epub"))["book"]
        pdf = probe("ebook", "add", self.Media("paper.pdf"))["book"]
        self.assertEqual(("The Book", "Writer", 0x400000, 1), (epub["Title"], epub["Artist"], epub["MediaKind"],
                                                               epub["Operator"]))
        self.assertTrue(epub["Location"].startswith("/Books/") and epub["Location"].endswith(".epub"), epub)
        self.assertEqual(0x800000, pdf["MediaKind"])
        answer = probe("ebook", "sync", 0)
        self.assertEqual(1, answer["synced"], answer)
        self.assertEqual([0, 0], [b["Operator"] for b in answer["books"]])
        folder = os.path.join(phone.root, epub["Location"].lstrip("/"))
        with open(os.path.join(folder, "mimetype"), "rb") as f:
            self.assertEqual(b"application/epub+zip", f.read())
        self.assertTrue(os.path.isfile(os.path.join(folder, "OEBPS", "content.opf")))
        with open(self.Media("paper.pdf"), "rb") as f, open(os.path.join(phone.root, pdf["Location"].lstrip("/")),
                                                             "rb") as g:
            self.assertEqual(f.read(), g.read())
        (_, books), (_, purchases) = self.Lists(phone)
        self.assertEqual([], purchases["Books"])
        listed = {b["Persistent ID"]: b for b in books["Books"]}
        self.assertEqual({"%016X" % (epub["SyncID"] % 2 ** 64), "%016X" % (pdf["SyncID"] % 2 ** 64)}, set(listed))
        entry = listed["%016X" % (epub["SyncID"] % 2 ** 64)]
        self.assertEqual(("The Book", os.path.basename(epub["Location"]), "Writer"),
                         (entry["Name"], entry["Path"], entry["Artist"]))
        self.assertEqual("signed", phone.Requests("itunescdb")[-1]["Verdict"])
        locations = {t["Location"] for t in self.Tracks(phone)}
        self.assertEqual({epub["Location"].replace("/", ":"), pdf["Location"].replace("/", ":")}, locations)
        self.assertEqual(os.path.getsize(self.Media("paper.pdf")),
                         probe("infojson", 1)["json"]["EBookSize"] - self.FolderSize(folder))

        for book in (epub, pdf):
            self.assertEqual(1, probe("ebook", "delete", book["SyncID"])["deleted"])
        self.assertEqual(1, probe("ebook", "sync", 0)["synced"])
        self.assertFalse(os.path.exists(folder))
        self.assertFalse(os.path.exists(os.path.join(phone.root, pdf["Location"].lstrip("/"))))
        self.assertEqual([[], []], [listed[1]["Books"] for listed in self.Lists(phone)])
        self.assertEqual([], self.Tracks(phone))
        self.assertEqual(0, probe("infojson", 1)["json"]["EBookSize"])

    @staticmethod
    def FolderSize(folder):
        return sum(os.path.getsize(os.path.join(base, name)) for base, _, names in os.walk(folder) for name in names)

    def test_added_then_deleted_uploads_nothing(self):
        phone, probe = self.Started()
        probe("ebook", "parse")
        book = probe("ebook", "add", self.Media("book.epub"))["book"]
        self.assertEqual(1, probe("ebook", "delete", book["SyncID"])["deleted"])
        self.assertEqual(1, probe("ebook", "sync", 0)["synced"])
        written = [r["Path"] for r in phone.Requests("com.apple.afc") if r["Op"] in ("write", "mkdir")
                   and r["Path"].startswith("/Books/") and not r["Path"].endswith(".orlinde-new")]
        self.assertEqual([], written)
        self.assertEqual(["Books.plist", "Purchases"], sorted(os.listdir(os.path.join(phone.root, "Books"))))
        self.assertEqual([], self.Tracks(phone))

    def test_paths_leaving_the_book_folders_remove_nothing(self):
        books = [scene.book("Up", "../iTunes_Control", pid="1"), scene.book("Empty", "", pid="2"),
                 scene.book("Nested", "sub/x.epub", pid="3"), scene.book("Fine", "fine.pdf", pid="4")]
        entry_without_path = {"Name": "No path", "Persistent ID": "5"}
        files = {scene.BOOKS: scene.book_list(books + [entry_without_path]), "/Books/other.epub/mimetype": b"m",
                 "/Books/sub/x.epub/mimetype": b"m", "/Books/fine.pdf": b"f"}
        phone, probe = self.Started(files)
        probe("ebook", "parse")
        self.assertEqual([0, 0, 0, 0, 1], [probe("ebook", "delete", i)["deleted"] for i in (1, 2, 3, 5, 4)])
        self.assertEqual(1, probe("ebook", "sync", 0)["synced"])
        for path in ("iTunes_Control/iTunes/iTunesCDB", "Books/other.epub/mimetype", "Books/sub/x.epub/mimetype"):
            self.assertTrue(os.path.exists(os.path.join(phone.root, path)), path)
        self.assertFalse(os.path.exists(os.path.join(phone.root, "Books", "fine.pdf")))
        written = {b["Name"]: b for b in self.Lists(phone)[0][1]["Books"]}
        self.assertEqual({"Up", "Empty", "Nested", "No path"}, set(written))
        self.assertEqual(("../iTunes_Control", "", "sub/x.epub"), tuple(written[n]["Path"] for n in
                                                                         ("Up", "Empty", "Nested")))
        self.assertNotIn("Path", written["No path"])

    def test_refused_epub_is_left_out(self):
        phone, probe = self.Started()
        probe("ebook", "parse")
        slip = probe("ebook", "add", self.Media("slip.epub"))["book"]
        pdf = probe("ebook", "add", self.Media("paper.pdf"))["book"]
        answer = probe("ebook", "sync", 0)
        self.assertEqual(0, answer["synced"])
        self.assertEqual([pdf["SyncID"]], [b["SyncID"] for b in answer["books"]])
        self.assertFalse(os.path.exists(os.path.join(phone.root, slip["Location"].lstrip("/"))))
        self.assertFalse(os.path.exists(os.path.join(phone.root, "escaped.txt")))
        self.assertEqual([pdf["Location"].replace("/", ":")], [t["Location"] for t in self.Tracks(phone)])
        self.assertEqual([os.path.basename(pdf["Location"])], [b["Path"] for b in self.Lists(phone)[0][1]["Books"]])

    def test_cancelled_upload_is_left_out(self):
        phone, probe = self.Started()
        probe("ebook", "parse")
        book = probe("ebook", "add", self.Media("book.epub"))["book"]
        self.assertEqual(0, probe("ebook", "sync", 1)["synced"])
        self.assertFalse(os.path.exists(os.path.join(phone.root, book["Location"].lstrip("/"))))
        self.assertEqual([], self.Lists(phone)[0][1]["Books"])
        self.assertEqual([], self.Tracks(phone))

    def test_database_changed_since_the_parse_keeps_its_track(self):
        phone, probe = self.Started()
        probe("ebook", "parse")
        book = probe("ebook", "add", self.Media("paper.pdf"))["book"]
        imported = probe("mediadb", "import", self.Media("My.Song.mp3"), 8, -1)
        self.assertEqual(0, imported["database"], imported)
        self.assertEqual(1, probe("ebook", "sync", 0)["synced"])
        tracks = {t["Location"]: t for t in self.Tracks(phone)}
        self.assertEqual({imported["track"]["Location"], book["Location"].replace("/", ":")}, set(tracks))
        self.assertEqual(book["SyncID"] % 2 ** 64, tracks[book["Location"].replace("/", ":")]["SyncID"] % 2 ** 64)

    def test_failures_keep_the_phone_lists(self):
        books = scene.book_list([scene.book("Mine", "mine.pdf", pid="7")])
        purchases = scene.book_list([scene.book("Bought", "p.pdf", pid="8")], binary=True)
        files = {scene.BOOKS: books, scene.PURCHASES: purchases, "/Books/mine.pdf": b"m",
                 "/Books/Purchases/p.pdf": b"p"}
        # A list that could not be read keeps its entries; the other one is written.
        phone, probe = self.Started(files, {"AFCFailInfo": {scene.PURCHASES: 10}})
        self.assertEqual(["Mine"], [b["Title"] for b in probe("ebook", "parse")["books"]])
        probe("ebook", "add", self.Media("paper.pdf"))
        self.assertEqual(1, probe("ebook", "sync", 0)["synced"])
        self.assertEqual(purchases, scene.read_plist(phone.root, scene.PURCHASES))
        self.assertEqual(2, len(self.Lists(phone)[0][1]["Books"]))
        # A database that could not be replaced: the new book goes again and no list changes.
        with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
            files[DB] = f.read()  # the phone has one, so that the connect places none
        phone, probe = self.Started(files, {"AFCFailRename": {DB: 10}}, n=1)
        probe("ebook", "parse")
        book = probe("ebook", "add", self.Media("paper.pdf"))["book"]
        probe("ebook", "delete", 7)
        self.assertEqual(0, probe("ebook", "sync", 0)["synced"])
        self.assertEqual((books, purchases), (scene.read_plist(phone.root, scene.BOOKS),
                                              scene.read_plist(phone.root, scene.PURCHASES)))
        self.assertFalse(os.path.exists(os.path.join(phone.root, book["Location"].lstrip("/"))))
        self.assertTrue(os.path.exists(os.path.join(phone.root, "Books", "mine.pdf")))

    def test_database_without_room_for_a_signature_is_not_uploaded(self):
        with open(os.path.join(RESOURCES, "iTunesCDB"), "rb") as f:
            db = itdb_ref.parse_file(f.read())
        header = bytearray(db.header[:200])
        header[4:8] = (200).to_bytes(4, "little")
        db.header = bytes(header)
        phone_db = itdb_ref.write_file(db)
        phone, probe = self.Started({DB: phone_db})
        probe("ebook", "parse")
        book = probe("ebook", "add", self.Media("paper.pdf"))["book"]
        self.assertEqual(0, probe("ebook", "sync", 0)["synced"])
        self.assertEqual([], phone.Requests("itunescdb"))
        with open(os.path.join(phone.root, DB.lstrip("/")), "rb") as f:
            self.assertEqual(phone_db, f.read())
        self.assertFalse(os.path.exists(os.path.join(phone.root, book["Location"].lstrip("/"))))

    def test_sample_host_reports_the_default_phone_books(self):
        if not HOST:
            self.skipTest("TAVRO_HOST is not set")
        folder = os.path.join(self.tmp, "phone")
        shutil.copytree(DEFAULT, folder)
        host = Host.Connecting(self, 'GetDeviceInfo={"more":1}')
        self.sim.AddPhone(folder)
        self.assertEqual(0, host.Next({"call": "ConnectToDevice"})["code"])
        info = host.Next({"call": "GetDeviceInfo"})
        self.assertEqual(0, info["code"])
        books = os.path.join(folder, "fs", "Books")
        self.assertEqual(self.FolderSize(os.path.join(books, "Sample.epub")) + os.path.getsize(
            os.path.join(books, "Guide.pdf")), info["result"]["EBookSize"])


if __name__ == "__main__":
    unittest.main()
