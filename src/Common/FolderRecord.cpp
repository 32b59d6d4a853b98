// The record of a folder just made on a phone.
#include "FolderRecord.h"

#include "JsonCovert.h"
#include "TimeCovert.h"
#include "filesystem/path_utility.h"

void WriteNewFolderRecord(const std::string& path, std::string& answer) {
  boost::shared_ptr<Tavro_FileInfo> record(new Tavro_FileInfo);
  record->FileType = Tavro_FileType_Directory;
  record->Path = path;
  record->ShowName = zu::filesystem::path_utility::get_file_name(path.c_str());
  record->ModifyTime = CTimeCovert::LocalTimeSpanToString();
  CJsonConvert::JsonConvert(record, answer);
}
