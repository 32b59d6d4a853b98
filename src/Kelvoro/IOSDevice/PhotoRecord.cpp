// The host's record of a photo-library entry.
#include "Kelvoro/IOSDevice/PhotoRecord.h"

#include <string>

#include "TimeCovert.h"
#include "Kelvoro/DatabaseParse/PhotoDB/PhotoRecords.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "filesystem/path_utility.h"

// Copies a library entry's fields into a new record the caller shares, then asks the phone's file
// system for what the entry cannot tell: a missing size and whether the file is there.
boost::shared_ptr<Tavro_PhotoInfo> MakePhotoRecord(const IOSPhotoItem& entry, CIOSFileSystem& files, int zoneOffset,
                                                   bool askSize) {
  boost::shared_ptr<Tavro_PhotoInfo> record(new Tavro_PhotoInfo);
  record->ID = std::to_string(entry.AssetID);
  record->Path = entry.Path;
  record->ShowName = zu::filesystem::path_utility::get_file_name(entry.Path.c_str());
  record->Width = entry.Width;
  record->Height = entry.Height;
  record->Orientation = entry.Orientation;
  // Seconds to milliseconds: 12 becomes 12000.
  record->Duration = entry.Duration * 1000;
  record->Size = entry.Size;
  // 0 counts as no size; when the query fails, the record keeps 0.
  if (record->Size == 0 && askSize) {
    Tavro_FileInfo info;
    if (files.GetFileInfo(entry.Path, info))
      record->Size = info.Size;
  }
  record->CreateTime = CTimeCovert::iTunesTimeSpanToString_2001(entry.DateCreated, zoneOffset);
  record->ModifyTime = CTimeCovert::iTunesTimeSpanToString_2001(entry.ModificationDate, zoneOffset);
  // Asked for every record, even when askSize is false.
  record->Exist = files.FileExist(entry.Path) ? 1 : 0;
  return record;
}
