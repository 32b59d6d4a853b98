// CJsonConvert: every device record and list to the host's JSON text, and host JSON back into records.
#pragma once

#include <string>

#include <boost/shared_ptr.hpp>
#include <json/json.h>

#include "Records/TavroRecords.h"

// Stateless; every conversion may run on any thread on its own records and texts.
// Writers replace the output text; list readers append to the caller's list. Every reader
// returns false, changing nothing, when the text is not JSON.
class CJsonConvert {
 public:
  CJsonConvert() = default;
  ~CJsonConvert() = default;

  // Request items.
  static bool JsonConvert(const std::string& text, CommonPathParamList& items);
  static void JsonConvert(const CommonPathParamList& items, std::string& out);

  // Albums.
  static void JsonConvert(const boost::shared_ptr<Tavro_PhotoAlbum>& album, std::string& out);
  static void JsonConvert(const Tavro_PhotoAlbumList& albums, std::string& out);
  // Photos.
  static void JsonConvert(const Tavro_PhotoInfoList& photos, std::string& out);
  static bool JsonConvert(const std::string& text, boost::shared_ptr<Tavro_PhotoInfo>& photo);
  // Ringtones.
  static void JsonConvert(const boost::shared_ptr<Tavro_RingtoneInfo>& ringtone, std::string& out);
  static void JsonConvert(const Tavro_RingtoneInfoList& ringtones, std::string& out);
  static bool JsonConvert(const std::string& text, boost::shared_ptr<Tavro_RingtoneInfo>& ringtone);
  // Music.
  static void JsonConvert(const Tavro_MusicInfoList& music, std::string& out);
  static bool JsonConvert(const std::string& text, boost::shared_ptr<Tavro_MusicInfo>& music);
  // Videos.
  static void JsonConvert(const Tavro_VideoInfoList& videos, std::string& out);
  static bool JsonConvert(const std::string& text, boost::shared_ptr<Tavro_VideoInfo>& video);
  // E-books.
  static void JsonConvert(const Tavro_EBookList& books, std::string& out);
  static bool JsonConvert(const std::string& text, boost::shared_ptr<Tavro_EBook>& book);
  // Files.
  static void JsonConvert(const boost::shared_ptr<Tavro_FileInfo>& file, std::string& out);
  static void JsonConvert(const Tavro_FileInfoList& files, std::string& out);
  static bool JsonConvert(const std::string& text, boost::shared_ptr<Tavro_FileInfo>& file);
  // Voice memos; timeOffset (seconds, cut to whole) shifts the written dates.
  static void JsonConvert(const TavroVoiceMemoList& memos, std::string& out, double timeOffset);
  static bool JsonConvert(const std::string& text, boost::shared_ptr<TavroVoiceMemo>& memo);

  // Contacts. The writers ignore the platform; forHost false gives the full form with
  // "Birthday" and "UpdateHead" and groups as objects. Writing sets the contact's Birthday
  // from a usable BirthdayTime, so one contact must not be written by two threads at once.
  static void JsonConvert_Contact(Tavro_DevicePlatform platform, boost::shared_ptr<Tavro_ContactInfo>& contact,
                                  Json::Value& out, bool forHost);
  static void JsonConvert_Contact(Tavro_DevicePlatform platform, Tavro_ContactInfoList& contacts, Json::Value& out,
                                  bool forHost);
  static void JsonConvert_Contact(Tavro_DevicePlatform platform, Tavro_ContactInfoList& contacts, std::string& out,
                                  bool forHost);
  static void JsonConvert(const Tavro_ContactGroupInfoList& groups, std::string& out);
  // Contact readers; an operation other than None overrides each contact's own "Operator".
  // For Android, a contact's "Group" entries are bare group numbers.
  static bool JsonConvert_Contact(Tavro_DevicePlatform platform, const std::string& text,
                                  boost::shared_ptr<Tavro_ContactInfo>& contact, Tavro_OperationType operation);
  static bool JsonConvert_Contact(Tavro_DevicePlatform platform, const std::string& text,
                                  Tavro_ContactInfoList& contacts, Tavro_OperationType operation);
  static bool JsonConvert(const std::string& text, Tavro_ContactGroupInfoList& groups);

  // Messages.
  static void JsonConvert(const Tavro_SMSInfoList& messages, std::string& out);
  static void JsonConvert(const Tavro_SMSInfoList& messages, Json::Value& out);
  static bool JsonConvert(const std::string& text, Tavro_SMSInfoList& messages, Tavro_OperationType operation);
  // Call history.
  static void JsonConvert(const Tavro_CallHistoryInfoList& calls, std::string& out);
  static void JsonConvert(const Tavro_CallHistoryInfoList& calls, Json::Value& out);
  static bool JsonConvert(const std::string& text, Tavro_CallHistoryInfoList& calls, Tavro_OperationType operation);
  // Notes (the reader takes each note's "Operator" from the text).
  static void JsonConvert(const Tavro_NotesList& notes, std::string& out);
  static bool JsonConvert(const std::string& text, Tavro_NotesList& notes);
  // Bookmarks.
  static void JsonConvert(const Tavro_BookMarkList& bookmarks, std::string& out);
  static void JsonConvert(const Tavro_BookMarkList& bookmarks, Json::Value& out);
  static bool JsonConvert(const std::string& text, Tavro_BookMarkList& bookmarks, Tavro_OperationType operation);

  // Apps.
  static void JsonConvert(const Tavro_APPInfoList& apps, std::string& out);
  static void JsonConvert(const Tavro_APPInfoList& apps, Json::Value& out);
  static bool JsonConvert(const std::string& text, Tavro_APPInfoList& apps);
  static void JsonConvert_2(const boost::shared_ptr<Tavro_APPInfo>& app, int msgType, std::string& out);
  // Reads one app object and appends it.
  static bool JsonConvert_2(const std::string& text, Tavro_APPInfoList& apps);
  // Device summary.
  static void JsonConvert(const Tavro_DeviceBasicInfo& info, std::string& out);
  static bool JsonConvert(const std::string& text, Tavro_DeviceBasicInfo& info);
  // Battery; a ratio whose divisor is 0 is written as 0.0.
  static void JsonConvert(const Tavro_BatterInfo& battery, std::string& out);
  // Backup summary.
  static void JsonConvert(const boost::shared_ptr<Tavro_BackupInfo>& backup, std::string& out);
  // File-system roots.
  static void JsonConvert(const Tavro_FileSystemInfoList& roots, std::string& out);
};
