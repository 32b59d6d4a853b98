// File access of the backup reader: the lines of the folder's text files, the "Info" summary, the walks of a
// folder's tree and whether a folder can be listed. Backup folders are outside data: only regular files are
// read, at most kBackupFileReadLimit bytes of each, and no walk leaves the folder it was asked to read.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "JsonCovert.h"
#include "Records/TavroRecords.h"

// Most bytes read of one file of a backup folder; the line that this bound cuts and the rest are left out.
constexpr std::size_t kBackupFileReadLimit = std::size_t(256) << 20;
// Folder levels the size walk enters below a backup folder.
constexpr int kBackupWalkDepthLimit = 128;

// Hands each "\n"-separated line of the first limit bytes of the file to read, in order (a last line without a
// line feed counts when the file ends there); a file that cannot be opened, or that is no regular file (a FIFO,
// a device), gives no line.
void ReadBackupLines(const std::string& path, const std::function<void(const std::string&)>& read,
                     std::size_t limit = kBackupFileReadLimit);
// Every line of a record file read as a JSON array of records marked Add, appended in order.
template <typename List>
void ReadRecordLines(const std::string& path, List& records) {
  ReadBackupLines(path,
                  [&](const std::string& line) { CJsonConvert::JsonConvert(line, records, Tavro_OperationType_Add); });
}
// The same for the contacts of an Android phone.
void ReadContactLines(const std::string& path, Tavro_ContactInfoList& contacts);
// False when something is at the path that, its links resolved, is no regular file inside the folder root (a link
// out of it, a dangling link, a folder, a device); true for a regular file inside it, and when nothing is there.
bool IsBackupRegularFileOrNone(const std::string& root, const std::string& path);
// True when the path names a folder whose entries can be read.
bool IsListableFolder(const std::string& path);
// The five text members of the first line of the "Info" file that parses as JSON; they stay as they were when
// no line does.
void ReadBackupInfoFile(const std::string& path, Tavro_BackupInfo& info);

// One entry of a backup walk: the listed folder's path and the name joined by "/", and the size in bytes of a
// regular file (0 for a folder).
struct BackupEntry {
  std::string path;
  bool folder = false;
  long long size = 0;
};
// The regular files and folders of folder and, down to limit levels (1: the folder's own entries only), of the
// folders below it, each folder before its contents, in listing order. A link is followed only when its target
// lies inside root (folder itself included), and each folder is entered once, so the walk never leaves root and
// never loops; other entries (devices, FIFOs, sockets, dangling links) are passed over.
void WalkBackupFolder(const std::string& root, const std::string& folder, int limit,
                      const std::function<void(const BackupEntry&)>& visit);
// The bytes of every regular file below the folder, down to kBackupWalkDepthLimit.
double BackupFolderSize(const std::string& folder);
