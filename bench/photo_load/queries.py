"""The peer of the benchmark: Python's sqlite3 running on a copied database the statements the photo library runs
for iOS 10.3 (assets, albums, file numbers), every row fetched. Prints the seconds from opening to the last row.
Usage: queries.py FOLDER_WITH_Photos.sqlite"""
import os
import sqlite3
import sys
import time

ASSETS = (
    "SELECT   A.Z_PK ,   A.ZSAVEDASSETTYPE ,  A.ZDATECREATED , A.ZMODIFICATIONDATE ,   A.ZDIRECTORY ,  A.ZFILENAME ,"
    "  A.ZTHUMBNAILINDEX ,  A.ZUUID ,A.ZTRASHEDSTATE ,A.ZDURATION, B.ZORIGINALFILESIZE, C.ZKIND, A.ZAVALANCHEUUID, "
    "A.ZWIDTH, A.ZHEIGHT, B.ZORIGINALORIENTATION,A.ZKINDSUBTYPE,A.ZVISIBILITYSTATE,B.ZCAMERACAPTUREDEVICE,"
    "A.ZLOCATIONDATA,A.ZFAVORITE,B.ZEXIFTIMESTAMPSTRING FROM  [ZGENERICASSET] AS A LEFT JOIN  "
    "[ZADDITIONALASSETATTRIBUTES] AS B ON A.ZADDITIONALATTRIBUTES = B.Z_PK AND (  A.ZSAVEDASSETTYPE = 0 OR "
    "A.ZSAVEDASSETTYPE = 3 OR A.ZSAVEDASSETTYPE = 256 ) LEFT JOIN [ZGENERICALBUM] AS C ON A.ZKINDSUBTYPE = C.Z_PK "
    "WHERE  A.ZTHUMBNAILINDEX >= 0 ORDER BY   A.Z_PK;")
ALBUMS = (
    "SELECT   A.Z_PK ,  A.ZKIND ,   A.ZTITLE ,   A.ZUUID ,   B.Z_27ASSETS ,   C.ZDATECREATED FROM   [ZGENERICALBUM] "
    "AS A LEFT JOIN   [Z_20ASSETS] AS B ON A.Z_PK = B.Z_20ALBUMS LEFT JOIN   [ZGENERICASSET] AS C ON C.Z_PK = "
    "B.Z_27ASSETS WHERE   A.ZKIND IN (       2 ,       1000 ,       1504 ,       1550 ,       1552 ,1602,       1603 ,"
    "       1604, 1615    , 4001, 3572) and A.ZTRASHEDSTATE =0 ORDER BY   A.Z_PK ASC ,   C.ZDATECREATED DESC ;")
FILE_NUMBERS = (
    "select ZDIRECTORY, max(ZFILENAME) as ZFILENAME from [ZGENERICASSET]  where ZFILENAME is not null and "
    "ZDIRECTORY is not null  group by ZDIRECTORY;")


def main():
    start = time.perf_counter()
    db = sqlite3.connect("file:%s?mode=ro" % os.path.join(sys.argv[1], "Photos.sqlite"), uri=True)
    rows = sum(len(db.execute(sql).fetchall()) for sql in (ASSETS, ALBUMS, FILE_NUMBERS))
    db.close()
    print("%.6f %d" % (time.perf_counter() - start, rows))


if __name__ == "__main__":
    main()
