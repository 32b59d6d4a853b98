// Reader of the Android backup folders on the computer: one backup's summary and records, the backups below a
// folder, the browsing view of one backup and its record files as the host's JSON.
// A reader serves one request on its caller's thread; readers share nothing.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>

#include "Records/TavroRecords.h"

class CAndroidBackupParse {
 public:
  // The record files of a backup folder, and the list of its apps with the folder of their packages.
  static constexpr const char* kInfoFile = "Info";
  static constexpr const char* kContactFile = "Contact";
  static constexpr const char* kMessageFile = "Message";
  static constexpr const char* kCallHistoryFile = "CallHistory";
  static constexpr const char* kBookMarkFile = "BookMark";
  static constexpr const char* kAppListFile = "APK";
  static constexpr const char* kPackageFolder = "APKs";

  // Replaces m_pBackupInfo by a new record filled from the folder: "Info", the size of every file below it, and
  // the records of the four record files and "APK" (records marked Add). False, with the new record left empty,
  // when the folder cannot be listed; files that are missing or do not parse only add nothing.
  bool LoadBackup(const std::string& folder);
  // The JSON array of the backups directly below the folder (each a sub-folder with an "Info" file): date, device
  // name, path, size, OS version. False, with the result untouched, when the folder cannot be listed.
  bool GetAllBackupsFromDir(const std::string& folder, std::string& result);
  // The backup as a tree: the root, the four record files and one entry per package file directly in "APKs",
  // named after the first app of "APK" whose package name its path contains, with the two function nodes.
  // False, with the result untouched, when the folder cannot be listed or a record file is missing or no regular
  // file.
  bool LoadBackupView(const std::string& folder, std::string& result);
  // The records of one record file as a JSON array ("[]" for a file that cannot be read); always true.
  bool GetContactInfo(const std::string& path, std::string& result);
  bool GetSMSInfo(const std::string& path, std::string& result);
  bool GetCallHistoryInfo(const std::string& path, std::string& result);

  boost::shared_ptr<Tavro_BackupInfo> m_pBackupInfo;
};
