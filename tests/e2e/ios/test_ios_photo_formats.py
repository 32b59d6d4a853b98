"""Thumbnail cache files of simulated iPhones and the lookup of unknown formats at a loopback stand-in for the
maker's service: names by release, the exact request, the replies that store rows and those that store none, one
lookup per id and process, and no thread after the monitor's UnInit."""
import json
import os
import sqlite3
import unittest

from format_lookup import FormatLookup
from photoscene import PhotoTestCase, photodb, standard_library

CACHES = ["120x120", "3303.ITHMB", "3303.jpg", "3319", "5005", "5005b", "abc", "100x100"]


class PhotoFormatTest(PhotoTestCase):
    def setUp(self):
        super().setUp()
        self.lookup = FormatLookup()
        self.addCleanup(self.lookup.close)

    def Phone(self, version, caches=CACHES, product_type="iPhone8,1"):
        files = standard_library(version).Files()
        files.update(photodb.thumbnail_files(format=3041, caches=caches))
        return self.PhotoPhone(version, files, product_type)

    def Settings(self):
        return self.WorkDir({"ThumbnailFormatBaseUrl": self.lookup.base + "/"})

    def Stored(self, workdir):
        with sqlite3.connect(os.path.join(workdir, "Kelvoro.db")) as db:
            return db.execute("select * from ThumbnailFormat").fetchall()

    def test_cache_files_by_release_and_one_lookup_of_the_unknown_ids(self):
        self.lookup.reply = {"status": 1, "data": [self.lookup.Row(5005), self.lookup.Row(120, 64, 64),
                                                   self.lookup.Row(7777)]}
        # (version, the listed cache files and their formats, the ids asked)
        known = [["/PhotoData/Thumbnails/3303.ITHMB", 3303], ["/PhotoData/Thumbnails/3319.ithmb", 3319]]
        cases = [("6.1.3", [["/PhotoData/Thumbnails/120x120.ithmb", 4031]], None),
                 ("7.1", known, "FormatID=100,120,5005,0,&IOSVer=7.1&Device=iPhone8,1"),
                 ("9.3", known, "FormatID=100,120,5005,0,&IOSVer=9.3&Device=iPhone8,1")]
        for version, listed, asked in cases:
            with self.subTest(version=version):
                workdir = self.Settings()
                probe, dump = self.Loaded(self.Phone(version), workdir)
                self.assertEqual(dump["thumbnails"], listed)
                self.assertEqual(probe("monitoruninit"), {"monitoruninit": True})
                requests = [r["body"] for r in self.lookup.requests]
                self.assertEqual(requests, [asked] if asked else [])
                if asked:
                    self.assertEqual(self.lookup.requests[0]["path"], "/getIOSThumbnailInfo.php")
                    self.assertEqual(self.lookup.requests[0]["type"], "application/x-www-form-urlencoded")
                    # Only the asked ids are stored, and the next load lists their files.
                    self.assertEqual(sorted(r[0] for r in self.Stored(workdir)), [120, 5005])
                    self.assertEqual(probe("formats")["rows"]["120"], [120, 64, 64, 0, 0, 8192, 64, 64])
                    self.assertEqual(probe("photoparse"), {"photoparse": True})
                    formats = [t[1] for t in probe("photodump")["thumbnails"]]
                    self.assertEqual(formats, [120, 3303, 3319, 5005, 5005])
                    self.assertEqual(probe("monitoruninit"), {"monitoruninit": True})
                    self.assertEqual(len(self.lookup.requests), 1)  # ids 100 and 0 were asked already
                probe.close()
                self.lookup.requests.clear()

    def test_replies_that_store_nothing(self):
        good = self.lookup.Row(5005)
        replies = [{"status": 0, "data": [good]}, {"data": [good]}, {"status": 1, "data": {"0": good}},
                   {"status": 1, "data": [dict(good, width="120")]},
                   {"status": 1, "data": [{k: v for k, v in good.items() if k != "thmbBlockSize"}]},
                   {"status": 1, "data": [dict(good, height=100000)]},
                   {"status": 1, "data": [dict(good, horizontalPadding=-2)]},
                   {"status": 1, "data": [dict(good, formatID=4444)]}, "not json", "[]"]
        workdir = self.Settings()
        probe = self.Started(self.Phone("9.3", caches=[]), workdir)
        for reply in replies:
            with self.subTest(reply=reply):
                self.lookup.reply = reply
                self.assertEqual(probe("cloude", "5005", "9.3.2", "iPhone8,1"), {"cloude": True})
                self.assertEqual(self.Stored(workdir), [])
        self.assertEqual(len(self.lookup.requests), len(replies))
        self.assertEqual(probe("formats")["count"], 46)
        self.lookup.reply = {"status": 1, "data": [good]}
        probe("cloude", "5005", "9.3.2", "iPhone8,1")
        self.assertEqual(self.Stored(workdir), [(5005, 120, 90, 120, 90, 0, 0, 21600)])
        self.assertEqual(probe("formats")["count"], 47)

    def test_device_texts_are_encoded(self):
        workdir = self.Settings()
        probe, dump = self.Loaded(self.Phone("9.3", caches=["5005"], product_type="iPhone8,1&IOSVer=1.0"), workdir)
        probe("monitoruninit")
        self.assertEqual([r["body"] for r in self.lookup.requests],
                         ["FormatID=5005,&IOSVer=9.3&Device=iPhone8,1%26IOSVer%3D1.0"])

    def test_no_lookup_without_setting_or_unknown_ids(self):
        for name, caches, settings in (("known formats", ["3303", "3319"], True), ("no setting", ["5005"], False)):
            with self.subTest(name):
                probe = self.Started(self.Phone("9.3", caches=caches),
                                     self.Settings() if settings else self.WorkDir())
                threads = probe("counts")["threads"]
                self.assertEqual(probe("photo"), {"photo": "8X", "loaded": True})
                self.assertEqual(probe("counts")["threads"], threads)
                probe("monitoruninit")
                self.assertEqual(self.lookup.requests, [])
                probe.close()

    def test_uninit_waits_for_the_lookup(self):
        self.lookup.delay = 1.5
        self.lookup.reply = {"status": 1, "data": [self.lookup.Row(5005)]}
        workdir = self.Settings()
        probe = self.Started(self.Phone("9.3", caches=["5005"]), workdir)
        threads = probe("counts")["threads"]
        self.assertEqual(probe("photo"), {"photo": "8X", "loaded": True})
        self.assertEqual(probe("monitoruninit"), {"monitoruninit": True})
        self.assertEqual(len(self.Stored(workdir)), 1)  # the lookup ended before UnInit returned
        self.assertEqual(probe("counts")["threads"], threads)


if __name__ == "__main__":
    unittest.main()
