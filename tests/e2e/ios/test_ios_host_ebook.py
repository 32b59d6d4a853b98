"""The sample host's e-book calls against a simulated iPhone: both albums with their counts, the books of an album
(ids of two pieces only, a book whose folder is gone), a deletion, imports of an EPUB and a PDF with the folder sizes
on the phone and their progress, a total that fills the phone, a missing file and a refused database that leave
every list and the iTunes database as they were, a request that is not JSON; two imports on two threads of one
device."""
import json
import os
import plistlib
import unittest
import zipfile

import catalogscene as scene
from iosprobe import Host, NeedsHost

DB = "/iTunes_Control/iTunes/iTunesCDB"
KEY = "00112233445566778899aabbccddeeff"


def Call(name, **args):
    return "%s=%s" % (name, json.dumps(args, separators=(",", ":")))


class HostEBookTest(NeedsHost, scene.CatalogueTestCase):
    MEDIA = ["book.epub", "paper.pdf"]
    BOOKS = [scene.book("Poems", "12345.epub", pid="0000000000003039"),
             scene.book("Gone", "777.epub", pid="0000000000000309"),
             scene.book("Paper", "55.pdf", pid="0000000000000037")]
    FILES = {scene.BOOKS: scene.book_list(BOOKS), "/Books/12345.epub/mimetype": b"m" * 5,
             "/Books/12345.epub/OPS/a": b"a" * 7, "/Books/55.pdf": b"p" * 3}

    def Phone(self, files=None, flags=None):
        files = dict({"/iTunes_Control/iTunes/": None, "/Books/": None}, **(files or {}))
        flags = dict({"Paired": True, "DatabaseSigningKey": KEY}, **(flags or {}))
        return self.AddPhone(self.Udid(0), files=files, flags=flags)

    def Host(self, *calls, work="work"):
        """The host started on a work folder whose settings hold the database key, connected."""
        folder = os.path.join(self.tmp, work)
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "Tavro.ini"), "w") as f:
            f.write("[Tavro]\nDatabaseSigningKey=%s\n" % KEY)
        host = Host.Connecting(self, *calls, work=work)
        return host

    @staticmethod
    def Imported(host):
        """The result line of the next import, after its progress lines."""
        while True:
            line = host.Next({"call": "ImportEBook"}, timeout=60)
            if "code" in line:
                return line

    @staticmethod
    def Listed(host, user):
        """The list a GetEBook call handed over, after checking its code."""
        line = host.Next({"call": "GetEBook", "user": user})
        code = host.Next({"call": "GetEBook"})
        assert code["code"] == 0, code
        return line["list"]

    def test_albums_and_books(self):
        phone = self.Phone(self.FILES)
        host = self.Host(Call("GetEBookAlbum"), Call("GetEBook", album="ID_EPUB", user="epub"),
                         Call("GetEBook", album="ID_PDF", user="pdf"), Call("GetEBook", album="ID__EPUB", user="two"),
                         Call("GetEBook", album="ID_Other", user="other"),
                         *[Call("GetEBook", album=bad, user="bad") for bad in ("IDEPUB", "ID_EPUB_X", "")],
                         Call("DeleteEBook", items=[{"ID": "55"}, {"ID": "999"}]),
                         Call("GetEBook", album="ID_PDF", user="deleted"))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        albums = host.Next({"call": "GetEBookAlbum"})
        self.assertEqual(0, albums["code"])
        self.assertEqual([("ID_PDF", "$PDF$", 1, 1, 1), ("ID_EPUB", "$EPUB$", 1, 1, 2)],
                         [(a["AlbumID"], a["AlbumName"], a["CanImport"], a["CanDeleteChild"], a["Count"])
                          for a in albums["result"]])
        epub = {b["ID"]: b for b in self.Listed(host, "epub")}
        self.assertEqual({"12345", "777"}, set(epub))
        self.assertEqual(("Poems.epub", "/Books/12345.epub", 12, 1), (
            epub["12345"]["ShowName"], epub["12345"]["Path"], epub["12345"]["Size"], epub["12345"]["Exist"]))
        self.assertEqual(0, epub["777"]["Exist"])  # its folder is gone: still listed
        self.assertEqual("USER", epub["12345"]["RootDirectoryType"])
        pdf = self.Listed(host, "pdf")
        self.assertEqual([("55", "Paper.pdf", 3, 1)], [(b["ID"], b["ShowName"], b["Size"], b["Exist"]) for b in pdf])
        self.assertEqual(sorted(epub), sorted(b["ID"] for b in self.Listed(host, "two")))  # the empty piece drops
        self.assertEqual(pdf, self.Listed(host, "other"))
        for _ in range(3):
            self.assertEqual(2, host.Next({"call": "GetEBook"})["code"])
        self.assertEqual(0, host.Next({"call": "DeleteEBook"}, timeout=60)["code"])  # an unknown id is skipped
        self.assertEqual([], self.Listed(host, "deleted"))
        self.assertFalse(os.path.exists(os.path.join(phone.root, "Books", "55.pdf")))
        self.assertEqual(["Gone", "Poems"], sorted(b["Name"] for b in self.Books(phone)))
        self.assertTrue(host.Quiet({"call": "GetEBook", "user": "bad"}, 1))  # no list for the bad ids

    def test_imports_reach_the_phone(self):
        epub, pdf = self.Media("book.epub"), self.Media("paper.pdf")
        phone = self.Phone()
        host = self.Host(Call("GetEBookAlbum"), Call("GetEBook", album="ID_PDF", user="none"),
                         Call("ImportEBook", items=[{"Path": epub, "Param": "one"}, {"Path": pdf}], album="ID_PDF"),
                         Call("GetEBook", album="ID_PDF", user="pdf"), Call("GetEBook", album="ID_EPUB", user="epub"),
                         Call("ImportEBook", items=[{"Path": epub}], album="ID_EPUB"),
                         Call("ImportEBook", items="not json", album="ID_EPUB"),
                         Call("ImportEBook", items=[{"Path": pdf}], album="PDF"))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        self.assertEqual([0, 0], [a["Count"] for a in host.Next({"call": "GetEBookAlbum"})["result"]])
        self.assertEqual([], self.Listed(host, "none"))  # one callback with the empty list
        first = host.Next({"call": "ImportEBook", "code": 0}, timeout=60)
        imported = {os.path.splitext(b["ShowName"])[1]: b for b in first["result"]}
        self.assertEqual({".epub", ".pdf"}, set(imported))
        # Outside "ID_EPUB" the sizes are the local files'.
        self.assertEqual(os.path.getsize(epub), imported[".epub"]["Size"])
        self.assertEqual(os.path.getsize(pdf), imported[".pdf"]["Size"])
        self.assertEqual([imported[".pdf"]["ID"]], [b["ID"] for b in self.Listed(host, "pdf")])
        self.assertEqual([imported[".epub"]["ID"]], [b["ID"] for b in self.Listed(host, "epub")])
        second = self.Imported(host)
        self.assertEqual(0, second["code"], second)
        (book,) = second["result"]
        folder = os.path.join(phone.root, book["Path"].lstrip("/"))
        self.assertTrue(os.path.isdir(folder))
        self.assertEqual(sum(os.path.getsize(os.path.join(base, name)) for base, _, names in os.walk(folder)
                             for name in names), book["Size"])
        self.assertEqual(2, self.Imported(host)["code"])
        self.assertEqual(2, self.Imported(host)["code"])
        self.assertEqual(3, len(self.Books(phone)))

    def test_imports_report_progress(self):
        epub, pdf = self.Media("book.epub"), self.Media("paper.pdf")
        with zipfile.ZipFile(epub) as archive:
            unpacked = sum(entry.file_size for entry in archive.infolist() if not entry.is_dir())
        self.Phone()
        host = self.Host(Call("GetEBookAlbum"),
                         Call("ImportEBook", items=[{"Path": epub, "Param": "one"}, {"Path": pdf, "Param": "two"}],
                              album="ID_EPUB"))
        reports = []
        while True:
            line = host.Next({"call": "ImportEBook"}, timeout=60)
            if "progress" not in line:
                break
            reports.append(line["progress"])
        self.assertEqual(0, line["code"], line)
        # Each book reports under its own number of the two: the folder copy of the unpacked EPUB over its bytes,
        # the PDF over its file's.
        steps = [r["step"] for r in reports]
        self.assertEqual(sorted(steps), steps)
        for text, whole in (("one", unpacked), ("two", os.path.getsize(pdf))):
            with self.subTest(text):
                own = [r for r in reports if r["text"] == text]
                self.assertTrue(own)
                self.assertEqual({(2, whole)}, {(r["kind"], r["first"]) for r in own})
                self.assertEqual(1, len({r["step"] for r in own}))
                self.assertEqual([r["second"] for r in own], sorted(r["second"] for r in own))
                self.assertEqual(whole, own[-1]["second"])
        self.assertEqual({1, 2}, set(steps))

    @staticmethod
    def Books(phone):
        """The entries of the phone's Books.plist."""
        with open(os.path.join(phone.root, scene.BOOKS.lstrip("/")), "rb") as f:
            return plistlib.loads(f.read())["Books"]

    def Snapshot(self, phone):
        """Every file below /Books/ and the iTunes database, with their bytes."""
        tree = {}
        for top in ("Books", "iTunes_Control"):
            for base, _, names in os.walk(os.path.join(phone.root, top)):
                for name in names:
                    path = os.path.join(base, name)
                    with open(path, "rb") as f:
                        tree[os.path.relpath(path, phone.root)] = f.read()
        return tree

    def Settled(self, phone):
        """The phone's books and database once a first connect has placed the blank database: what a failed call
        must leave byte for byte."""
        first = self.Host(work="connect")
        self.assertEqual(first.Next({"call": "ConnectToDevice"})["code"], 0)
        first.close()
        before = self.Snapshot(phone)
        self.assertIn(DB.lstrip("/"), before)
        return before

    def test_failed_imports_change_nothing(self):
        epub, pdf = self.Media("book.epub"), self.Media("paper.pdf")
        total = os.path.getsize(epub) + os.path.getsize(pdf)
        phone = self.Phone(self.FILES, flags={"FSFreeBytes": total})
        before = self.Settled(phone)
        host = self.Host(Call("ImportEBook", items=[{"Path": epub}, {"Path": pdf}], album="ID_PDF"),
                         Call("ImportEBook", items=[{"Path": pdf}, {"Path": self.Local("missing.pdf")}],
                              album="ID_PDF"),
                         Call("GetEBook", album="ID_PDF", user="pdf"))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        full = self.Imported(host)
        self.assertEqual((6002, ""), (full["code"], full.get("result", "")))
        missing = self.Imported(host)
        self.assertEqual(100000, missing["code"], missing)
        self.assertEqual("", missing.get("result", ""))
        self.assertEqual(["55"], [b["ID"] for b in self.Listed(host, "pdf")])  # the withdrawn book is not listed
        self.assertEqual(before, self.Snapshot(phone))


    def test_refused_database_answers_no_book(self):
        pdf = self.Media("paper.pdf")
        phone = self.Phone(self.FILES)
        before = self.Settled(phone)
        phone.flags["AFCFailWrite"] = {DB + ".orlinde-new": 18}  # the book goes up, the database does not
        host = self.Host(Call("ImportEBook", items=[{"Path": pdf}], album="ID_PDF"))
        self.assertEqual(host.Next({"call": "ConnectToDevice"})["code"], 0)
        failed = self.Imported(host)
        self.assertEqual((100000, []), (failed["code"], failed["result"]))  # no book reached the phone
        written = [r["Path"] for r in phone.Requests("com.apple.afc") if r.get("Op") == "write"]
        self.assertTrue(any(p.startswith("/Books/") and p.endswith(".pdf") for p in written), written)
        self.assertEqual(before, self.Snapshot(phone))  # the uploaded book went again


class TwoImportsTest(scene.CatalogueTestCase):
    MEDIA = ["book.epub", "paper.pdf"]

    def test_two_threads_import_at_once(self):
        files = {"/iTunes_Control/iTunes/": None, "/Books/": None}
        phone, probe = self.Connected(files, {"DatabaseSigningKey": KEY})
        self.MonitorInit(probe, self.Udid(0), {"DatabaseSigningKey": KEY})
        items = [json.dumps([{"Path": self.Media(name)}], separators=(",", ":")) for name in ("book.epub", "paper.pdf")]
        for round_ in range(3):
            answer = probe("together", "importebook", "ID_PDF", *items)
            self.assertEqual([0, 0], answer["codes"], answer)
            ids = {b["ID"] for text in answer["results"] for b in json.loads(text)}
            self.assertEqual(2, len(ids))
            listed = {int(b["Persistent ID"], 16) for b in HostEBookTest.Books(phone)}
            self.assertEqual(2 * (round_ + 1), len(listed))
            self.assertTrue({int(i) % 2 ** 64 for i in ids} <= listed)


if __name__ == "__main__":
    unittest.main()
