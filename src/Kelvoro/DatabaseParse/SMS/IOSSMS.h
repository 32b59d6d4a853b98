// The phone's text messages, read from copies of its message database ("sms.db") and address book: the device
// form fetches both from the phone (the file relay, else a selective backup) and removes every copy; the file form
// reads one local message database with the names of a loaded address book.
// External synchronization required for a reader; the file form and readers of different phones may run at once.
#pragma once

#include <atomic>
#include <string>

#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Ostrana/ITavroDevice.h"
#include "Records/TavroPersonalItems.h"

class CBackupContactDB;
class CIOSDevice;

class CIOSSMS {
 public:
  static constexpr const char* kSmsDbPath = "/var/mobile/Library/SMS/sms.db";
  static constexpr const char* kAddressBookPath = "/var/mobile/Library/AddressBook/AddressBook.sqlitedb";
  static constexpr const char* kRelaySource = "UserDatabases";
  // The relay archive could not be unpacked, or lacked a database.
  static constexpr int kUnpackFailed = 4;
  // A database could not be read (busy past the connection's wait, an I/O error, damage): no messages.
  static constexpr int kReadFailed = ios_result::kFileFailed;
  // A date of smaller magnitude counts seconds since 2001, a larger one nanoseconds.
  static constexpr long long kSecondsDateBound = 100000000000LL;

  // Keeps the device's time-zone offset for this reader (and as the file form's default).
  explicit CIOSSMS(CIOSDevice* device);
  ~CIOSSMS();
  CIOSSMS(const CIOSSMS&) = delete;
  CIOSSMS& operator=(const CIOSSMS&) = delete;

  // Device form: 0 (the list may be empty), kUnpackFailed, kReadFailed, or the backup's failure code.
  int Parse(TavroProgress progress);
  // Reads the two local files into the list in this reader's offset; 0, or kReadFailed.
  int ParseSMSDB(const std::string& smsPath, const std::string& addressBookPath);
  // File form: appends the database's messages, newest first, with times in the given offset (seconds, cut to
  // whole ones); the form without one uses m_iTimeZone. 0 (also for a missing file or one that is no message
  // database), or kReadFailed with the list as it was.
  static int Parse(const std::string& path, CBackupContactDB& contacts, Tavro_SMSInfoList& list, double offset);
  static int Parse(const std::string& path, CBackupContactDB& contacts, Tavro_SMSInfoList& list);

  // The offset of the phone whose reader was made last: the default of the file form (0 before any).
  static std::atomic<double> m_iTimeZone;

  Tavro_SMSInfoList m_listSMS;

 private:
  // The relay road into the folder: true with both database paths when the archive unpacked and held both.
  bool InterUnpackRelay(const std::string& folder, std::string& smsPath, std::string& addressBookPath);

  CIOSDevice* m_pDevice;  // not owned
  double m_dTimeZone;     // this reader's phone offset
};
