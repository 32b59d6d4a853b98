"""Writes the benchmark's phone: an iPhone on iOS 10.3 whose photo database (WAL mode, the newest tenth of the rows
only in the log) holds ASSETS assets in a camera roll, a synced library album and user albums.
Usage: make_library.py SCENARIO_FOLDER UDID ASSETS"""
import sys

from iossim import photodb, write_scenario


def main():
    folder, udid, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
    lib = photodb.Library("10.3")
    synced = []
    for pk in range(1, count + 1):
        saved = 256 if pk % 10 == 0 else 0
        directory = "PhotoData/Sync/%dSYNCD" % (100 + pk // 9990) if saved else "DCIM/%dAPPLE" % (100 + pk // 1000)
        lib.Asset(pk, saved=saved, created=5e8 + pk * 60.5, directory=directory,
                  filename="IMG_%04d.%s" % (pk % 9990 + 1, "MOV" if pk % 7 == 0 else "JPG"),
                  size=2_000_000 + pk, duration=9.5 if pk % 7 == 0 else 0.0, width=4032, height=3024,
                  burst="BURST-%d" % (pk // 20) if pk % 50 < 5 else None,
                  location=b"\x01" * 32 if pk % 3 == 0 else None, favorite=int(pk % 97 == 0),
                  exif="2017:07:14 02:40:00", camera=pk % 2, late=pk > count * 9 // 10)
        if saved:
            synced.append(pk)
    lib.Album(1, 1000, "Camera Roll", members=[pk for pk in range(1, count + 1) if pk % 10])
    lib.Album(2, 1552, "", members=synced)
    for n in range(3, 23):
        lib.Album(n, 1550 if n % 2 else 2, "Album %d" % n, members=range(n, count + 1, 37))
    files = lib.Files(wal=True)
    files.update(photodb.thumbnail_files(format=5005, caches=["3303", "3319", "4031"]))
    files.update(photodb.library_uuid_file("3C4F1B3E-1D8B-4E5E-9B61-0A5C2F1E7D90"))
    write_scenario(folder, udid, values={"ProductVersion": "10.3", "ProductType": "iPhone9,1"}, files=files,
                   flags={"Paired": True})


if __name__ == "__main__":
    main()
