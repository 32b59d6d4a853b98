// File access of the backup reader: the lines of the folder's text files, the "Info" summary, the size of a
// folder's tree and whether a folder can be listed.
#pragma once

#include <functional>
#include <string>

#include "JsonCovert.h"
#include "Records/TavroRecords.h"

// Hands each "\n"-separated line of the file to read, in order (a last line without a line feed counts);
// a file that cannot be opened or read gives no line.
void ReadBackupLines(const std::string& path, const std::function<void(const std::string&)>& read);
// Every line of a record file read as a JSON array of records marked Add, appended in order.
template <typename List>
void ReadRecordLines(const std::string& path, List& records) {
  ReadBackupLines(path,
                  [&](const std::string& line) { CJsonConvert::JsonConvert(line, records, Tavro_OperationType_Add); });
}
// The same for the contacts of an Android phone.
void ReadContactLines(const std::string& path, Tavro_ContactInfoList& contacts);
// True when the path names a folder whose entries can be read.
bool IsListableFolder(const std::string& path);
// The five text members of the first line of the "Info" file that parses as JSON; they stay as they were when
// no line does.
void ReadBackupInfoFile(const std::string& path, Tavro_BackupInfo& info);
// The bytes of every regular file below the folder, down to the walk's depth limit.
double BackupFolderSize(const std::string& folder);
