"""Writes the photo case's phone: an iPhone on iOS 10.3 whose camera roll holds COUNT photos and videos (every
tenth file on the phone), and the listing's fields of each asset for the peer, one tab-separated line each, newest
first: id, path, size, created, modified, duration, width, height, orientation.
Usage: photo_roll.py SCENARIO_FOLDER UDID COUNT RECORDS_FILE"""
import sys

from iossim import photodb, write_scenario


def main():
    folder, udid, count, records = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4]
    lib = photodb.Library("10.3")
    for pk in range(1, count + 1):
        video = pk % 7 == 0
        lib.Asset(pk, created=5e8 + pk * 60.5, modified=5e8 + pk * 61.0, directory="DCIM/%dAPPLE" % (100 + pk // 1000),
                  filename="IMG_%04d.%s" % (pk % 9990 + 1, "MOV" if video else "JPG"), size=2_000_000 + pk,
                  duration=9.5 if video else 0.0, width=4032, height=3024, orientation=6 if pk % 3 else 1,
                  content=b"p" if pk % 10 == 0 else None)
    lib.Album(1, 1000, "Camera Roll", members=range(1, count + 1))
    write_scenario(folder, udid, values={"ProductVersion": "10.3", "ProductType": "iPhone9,1"}, files=lib.Files(),
                   flags={"Paired": True})
    with open(records, "w") as f:
        for pk in range(count, 0, -1):
            a = lib.assets[pk]
            f.write("%d\t/%s/%s\t%d\t%r\t%r\t%r\t%d\t%d\t%d\n" % (
                pk, a["directory"], a["filename"], a["size"], a["created"], a["modified"], a["duration"], a["width"],
                a["height"], a["orientation"]))


if __name__ == "__main__":
    main()
