// The iOS 7 album reader and file-number scan.
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_7X.h"

namespace {

// The left joins keep an album without assets as one row with null asset columns; an album's rows
// stay together, newest asset first.
const char kAlbumsSql[] =
    "SELECT   A.Z_PK , A.ZKIND ,   A.ZTITLE ,   A.ZUUID ,   B.Z_17ASSETS ,   C.ZDATECREATED FROM   "
    "[ZGENERICALBUM] AS A LEFT JOIN   [Z_11ASSETS] AS B ON A.Z_PK = B.Z_11ALBUMS LEFT JOIN   [ZGENERICASSET] "
    "AS C ON C.Z_PK = B.Z_17ASSETS WHERE   A.ZKIND IN     (       2 ,       1000 ,       1504 ,       1550 , "
    "      1552 ,  1602,     1603 ,       1604     ) ORDER BY   A.Z_PK ASC ,   C.ZDATECREATED DESC ;";

// One row per folder; max compares names as text, so among equally long zero-padded names IMG_0100
// beats IMG_0099.
const char kIDsSql[] =
    "select ZDIRECTORY, max(ZFILENAME) as ZFILENAME from [ZGENERICASSET]  where ZFILENAME is not null and "
    "ZDIRECTORY is not null  group by ZDIRECTORY;";

}  // namespace

bool CSqlitePhotoDB_7X::LoadAlbums() { return InterLoadAlbumRows(kAlbumsSql, false); }

bool CSqlitePhotoDB_7X::LoadIDs() {
  HighestFileNumber = 0;
  return InterScanFileNumbers(kIDsSql, true);
}
