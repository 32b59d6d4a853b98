// Backup folder reader: messages, contacts, calls, bookmarks and voice memos of a backup's stored databases.
#include "Kelvoro/DatabaseParse/Backup/IOSBackupParse.h"

#include <map>

#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/Backup/BackupCallHistoryDB.h"
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/DatabaseParse/SMS/IOSSMS.h"
#include "TimeCovert.h"

namespace {

// Turns a backup's stored databases into JSON texts. Each method loads its rows into local lists,
// fails before converting if a database cannot be read, and otherwise hands the list to
// CJsonConvert. Messages and calls also need the contact database, loaded first so that numbers
// can be matched to names. Bookmarks and voice memos run their own SQL through ForEachRow, with a
// lambda building one record per row. None of these methods touches the reader's m_pBackupInfo.
constexpr char kBookmarkSql[] = "select title, url from bookmarks;";
constexpr char kVoiceMemoSql[] =
    "select Z_PK,Z_ENT,Z_OPT,ZDATE,ZDURATION,ZCUSTOMLABEL,ZPATH from [ZRECORDING] order by ZDATE desc;";

}  // namespace

bool CIOSBackupParse::GetSMSInfo(const std::string& contactPath, const std::string& smsPath, std::string& json) {
  CBackupContactDB contacts;
  Tavro_SMSInfoList messages;
  // The contacts must load first, since the message parser takes them as input; if they fail, the
  // message database is not opened here.
  if (!contacts.LoadDB(contactPath) || CIOSSMS::Parse(smsPath, contacts, messages) != 0)
    return false;
  CJsonConvert::JsonConvert(messages, json);
  return true;
}

bool CIOSBackupParse::GetContactInfo(const std::string& contactPath, std::string& json) {
  CBackupContactDB contacts;
  if (!contacts.LoadDB(contactPath))
    return false;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts.m_listContacts, json, true);
  return true;
}

bool CIOSBackupParse::GetCallHistoryInfo(const std::string& contactPath, const std::string& callPath,
                                         std::string& json) {
  CBackupContactDB contacts;
  CBackupCallHistoryDB calls;
  if (!contacts.LoadDB(contactPath) || !calls.LoadDB(std::string(), callPath))
    return false;
  // Calls are matched by number, and the name found goes directly into the call's ShowName, so
  // this has to run before the conversion to JSON.
  for (const auto& call : calls.m_listCalls)
    contacts.QueryNameByNumber(call->Number, call->ShowName);
  if (calls.m_listCalls.empty())
    json.clear();
  else
    CJsonConvert::JsonConvert(calls.m_listCalls, json);
  return true;
}

bool CIOSBackupParse::GetBookmarkInfo(const std::string& path, std::string& json) {
  Tavro_BookMarkList bookmarks;
  const bool read = zu::db::ForEachRow(path, kBookmarkSql, "bookmarks", [&bookmarks](CSqliteOperator& row) {
    boost::shared_ptr<Tavro_BookMark> bookmark(new Tavro_BookMark());
    std::string title, url;
    row >> title >> url;
    // This return leaves only the lambda: a row without a URL is dropped and the reading goes on
    // with the next row.
    if (url.empty())
      return;
    bookmark->ShowName = title;
    bookmark->WebSite = url;
    bookmarks.push_back(bookmark);
  });
  // Rows gathered before a failure are discarded with the local list, so a partial result never
  // reaches json.
  if (!read)
    return false;
  CJsonConvert::JsonConvert(bookmarks, json);
  return true;
}

// Reports success without touching json, so a request that starts with an empty answer ends with
// an empty text and no error.
bool CIOSBackupParse::GetNoteInfo(const std::string& /*path*/, std::string& /*json*/) { return true; }

bool CIOSBackupParse::GetVoiceMemoInfo(const std::string& path, std::string& json) {
  std::map<std::string, boost::shared_ptr<TavroVoiceMemo>> byId;
  const bool read = zu::db::ForEachRow(path, kVoiceMemoSql, "voice memos", [&byId](CSqliteOperator& row) {
    boost::shared_ptr<TavroVoiceMemo> memo(new TavroVoiceMemo());
    int key = 0;
    // The reads must follow the column order of kVoiceMemoSql: Z_PK goes to key, Z_ENT to Entity,
    // Z_OPT to Version, and so on to ZPATH. Changing one side means changing the other.
    row >> key >> memo->Entity >> memo->Version >> memo->Date >> memo->Duration >> memo->ShowName >> memo->Path;
    memo->ID = std::to_string(key);
    // Scaled by a thousand: a stored 2.5 becomes 2500.
    memo->Duration *= 1000.0;
    // Keyed by the primary key as text, so a repeated key would replace the earlier memo instead
    // of adding a second one.
    byId[memo->ID] = memo;
  });
  if (!read)
    return false;
  TavroVoiceMemoList memos;
  for (const auto& entry : byId)
    memos.push_back(entry.second);
  CJsonConvert::JsonConvert(memos, json, CTimeCovert::GetTimeZone());
  return true;
}
