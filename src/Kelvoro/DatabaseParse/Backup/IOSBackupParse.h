// Reader of backup folders on the computer: the list of backups in a folder, one backup's summary and file
// view, and the messages, contacts, calls, bookmarks and voice memos of its stored databases, as JSON texts.
// No shared state: each request makes its own reader, which belongs to one thread.
#pragma once

#include <list>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Records/TavroDeviceItems.h"
#include "filesystem/XFileSystem.h"

class CIOSBackupParse {
 public:
  CIOSBackupParse() = default;

  // The summary of one backup folder into the member record; false when nothing is at the folder or its
  // Info.Plist is no dictionary (the member then stays as it was).
  bool LoadBackup(const std::string& folder);
  // The JSON array of the backups directly under the folder; false, json untouched, when nothing is there.
  bool GetAllBackupsFromDir(const std::string& folder, std::string& json);
  // The backup's files and the places of its data; false, json untouched, when the folder, its Info.Plist or
  // its manifest cannot be read.
  bool LoadBackupView(const std::string& folder, std::string& json);

  // Extractions from stored databases given by their local paths; false (json as it was) when a database
  // could not be read (busy past the wait, an I/O error, damage), true otherwise.
  bool GetSMSInfo(const std::string& contactPath, const std::string& smsPath, std::string& json);
  bool GetContactInfo(const std::string& contactPath, std::string& json);
  // An empty text when there is no call.
  bool GetCallHistoryInfo(const std::string& contactPath, const std::string& callPath, std::string& json);
  bool GetBookmarkInfo(const std::string& path, std::string& json);
  // Notes are not extracted from backups: json keeps what it held.
  bool GetNoteInfo(const std::string& path, std::string& json);
  bool GetVoiceMemoInfo(const std::string& path, std::string& json);

  const boost::shared_ptr<Tavro_BackupInfo>& Info() const { return m_pBackupInfo; }

 private:
  // A new member record with the five texts of the folder's Info.Plist; false when it is no dictionary.
  bool InterLoadInfoPlist(const std::string& folder);

  boost::shared_ptr<Tavro_BackupInfo> m_pBackupInfo;
};

// The folder walk of CFileEnum::RecurseEnumFilePathEx, folders listed by full path; it never enters a folder
// that is one of its own ancestors.
void RecurseEnumFilePathEx2(EnumType flags, std::string folder, int depth, int limit,
                            std::list<boost::shared_ptr<FileEnumInfo>>& entries, long long* total);
