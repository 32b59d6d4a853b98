// Messages reader: the two fetch roads of the device form and the message query of the file form.
#include "Kelvoro/DatabaseParse/SMS/IOSSMS.h"

#include <sys/stat.h>

#include "AppUtility.h"
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/IOSDevice/BackupFetch.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "TimeCovert.h"
#include "WriteLog.h"
#include "filesystem/file_utility.h"
#include "filesystem/path_utility.h"
#include "filesystem/scoped_tmp.h"

namespace {

using zu::db::RowInteger;
using zu::db::RowText;

// The reading loop takes the columns strictly in this order, so both must change together. The
// left join yields a row of nulls for a handle without messages; the rowid test drops it, since a
// comparison with null is not true.
const char kMessagesSql[] =
    "select m.rowid, h.id,m.text,m.is_from_me,m.is_sent, m.date,m.is_read from handle h left join message m on "
    "m.handle_id=h.ROWID where m.rowid !=0 order by m.date desc";
// The whole list is sorted by date: a page cache of 64 MiB and the sort in memory.
const char* const kReadPragmas[] = {"PRAGMA cache_size=-65536", "PRAGMA temp_store=MEMORY"};
constexpr long long kNanosecondsPerSecond = 1000000000LL;

// The seconds since 2001 of a message date in either unit.
long long InterDateSeconds(long long date) {
  // The bound itself is excluded. A date of 600000000 is returned as it is, while
  // 600000000000000000 is divided down to the same 600000000; fractions of a second are cut off.
  const bool seconds = date > -CIOSSMS::kSecondsDateBound && date < CIOSSMS::kSecondsDateBound;
  return seconds ? date : date / kNanosecondsPerSecond;
}

// Incoming messages give 1 whatever the sent flag holds. Outgoing ones give 4 when it is 1, and 5
// for any other value.
int InterMsgType(long long fromMe, long long sent) {
  if (fromMe != 1)
    return 1;
  return sent == 1 ? 4 : 5;
}

// The device path below the unpacking folder (the archive mirrors the phone's folders).
std::string InterBelow(const std::string& folder, const char* devicePath) {
  // Skips the leading "/", so devicePath must begin with one: "/var/mobile/Library/SMS/sms.db"
  // ends up as "var/mobile/Library/SMS/sms.db" below the folder.
  return zu::filesystem::path_utility::combine(folder.c_str(), devicePath + 1, "/");
}

}  // namespace

// Atomic because readers for different phones may be constructed, and file forms run, at the same
// time.
std::atomic<double> CIOSSMS::m_iTimeZone(0.0);

CIOSSMS::CIOSSMS(CIOSDevice* device) : m_pDevice(device), m_dTimeZone(device->TimeZoneOffset()) {
  m_iTimeZone = m_dTimeZone;
}

CIOSSMS::~CIOSSMS() = default;

int CIOSSMS::Parse(TavroProgress progress) {
  // This folder and the backup object are declared outside the branches so that the fetched copies
  // still exist when ParseSMSDB reads them at the end.
  zu::filesystem::scoped_tmp_dir work;  // the relay archive and its unpacked forms
  CBackupFetch backup({kSmsDbPath, kAddressBookPath});
  std::string smsPath, addressBookPath;
  const std::string archive = work.path() + "UserDatabases.gzip";
  // Only a failed relay fetch leads to the backup. An archive that arrived but does not unpack
  // ends the parse with its own code.
  if (!work.path().empty() && m_pDevice->GetFileReplay(kRelaySource, archive) == 0) {
    if (!InterUnpackRelay(work.path(), smsPath, addressBookPath))
      return kUnpackFailed;
  } else {
    const int code = m_pDevice->GetFilByBackup(backup.Files(), progress);
    if (!CBackupFetch::Succeeded(code))
      return code;
    smsPath = backup.Path(kSmsDbPath);
    addressBookPath = backup.Path(kAddressBookPath);
  }
  CWriteLog::Get()->WriteIOSLog(addressBookPath.c_str());
  CWriteLog::Get()->WriteIOSLog(smsPath.c_str());
  return ParseSMSDB(smsPath, addressBookPath);
}

bool CIOSSMS::InterUnpackRelay(const std::string& folder, std::string& smsPath, std::string& addressBookPath) {
  const std::string archive = folder + "UserDatabases.gzip";
  const std::string cpio = folder + "UserDatabases.cpio";
  const std::string unpacked = folder + "files/";
  if (!CAppUtil::UnZipOneFile(archive, std::string(), cpio, std::string()) ||
      !CAppUtil::UnZip(cpio, unpacked, std::string())) {
    return false;
  }
  smsPath = InterBelow(unpacked, kSmsDbPath);
  addressBookPath = InterBelow(unpacked, kAddressBookPath);
  using zu::filesystem::file_utility::is_file;
  // Both files are checked here so that an incomplete archive is reported as an unpacking failure
  // and not mistaken for a phone without messages.
  return is_file(smsPath.c_str()) && is_file(addressBookPath.c_str());
}

int CIOSSMS::ParseSMSDB(const std::string& smsPath, const std::string& addressBookPath) {
  CBackupContactDB contacts;
  // An empty path means no address book, and the messages are read without its names. A book that
  // fails to load stops the call before the list changes.
  if (!addressBookPath.empty() && !contacts.LoadDB(addressBookPath))
    return kReadFailed;
  return Parse(smsPath, contacts, m_listSMS, m_dTimeZone);
}

int CIOSSMS::Parse(const std::string& path, CBackupContactDB& contacts, Tavro_SMSInfoList& list) {
  return Parse(path, contacts, list, m_iTimeZone.load());
}

int CIOSSMS::Parse(const std::string& path, CBackupContactDB& contacts, Tavro_SMSInfoList& list, double offset) {
  if (path.empty())
    return 0;
  const int shift = CTimeCovert::PhoneOffset(offset);
  CSqliteDb db;
  db.OpenReadOnly(path.c_str());
  for (const char* pragma : kReadPragmas) {
    CSqliteOperator tuning(db);
    tuning.PrepareSQL(pragma);
    tuning.Execute();
    if (zu::db::ReadFailed(tuning, "messages"))
      return kReadFailed;
  }
  CSqliteOperator rows(db);
  rows.PrepareSQL(kMessagesSql);
  // The caller's list may already hold messages, so its length is kept: with 10 before and an
  // error after 3 new rows, it is cut back to 10.
  const size_t before = list.size();
  while (rows.Next()) {
    boost::shared_ptr<Tavro_SMSInfo> message(new Tavro_SMSInfo);
    message->ID = std::to_string(RowInteger(rows));
    message->Phone = RowText(rows);
    message->Content = RowText(rows);
    // Each call reads the next column. Two named values are needed because C++ leaves the
    // evaluation order of function arguments open, and nested calls could swap the flags.
    const long long fromMe = RowInteger(rows);
    const long long sent = RowInteger(rows);
    message->MsgType = InterMsgType(fromMe, sent);
    message->Date =
        CTimeCovert::iTunesTimeSpanToString_2001(static_cast<double>(InterDateSeconds(RowInteger(rows))), shift);
    message->Read = static_cast<int>(RowInteger(rows));
    contacts.QueryNameByNumber(message->Phone, message->ShowName);
    list.push_back(message);
  }
  // The loop ends in the same way after the last row and after an error; only this check tells
  // them apart.
  if (zu::db::ReadFailed(rows, "messages")) {
    list.resize(before);
    return kReadFailed;
  }
  return 0;
}
