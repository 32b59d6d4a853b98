// The message reader's file form on sms.db made by SQL: order, kinds, names from the address book, both date
// units, each reader's own phone offset, and files that give no messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "Kelvoro/DatabaseParse/SMS/IOSSMS.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "MessageFixtures.h"
#include "ScriptedPhone.h"
#include "SqlFixture.h"

namespace {

using namespace message_test;

// The message reader runs on databases built by SQL, and Of turns its lists into Message values
// that gtest can compare and print. Rows and Expected belong together: six rows go in and four
// messages come out, newest first, so a change to one needs a change to the other. The last test
// replaces a function in the shared CMobileExportFun object to give two devices different offsets,
// and calls InstallPhone again at its end so that later tests do not meet the replacement.
struct Message {
  std::string id, phone, name, content, date;
  int type, read;
  bool operator==(const Message& o) const {
    return id == o.id && phone == o.phone && name == o.name && content == o.content && date == o.date &&
           type == o.type && read == o.read;
  }
};

std::ostream& operator<<(std::ostream& out, const Message& m) {
  return out << "{" << m.id << " " << m.phone << " " << m.name << " " << m.content << " " << m.date << " " << m.type
             << " " << m.read << "}";
}

// The values fill Message by position, so their order must follow its fields: five texts, then
// type and read.
std::vector<Message> Of(const Tavro_SMSInfoList& list) {
  std::vector<Message> out;
  for (const auto& m : list)
    out.push_back({m->ID, m->Phone, m->ShowName, m->Content, m->Date, m->MsgType, m->Read});
  return out;
}

// 2019-01-18 12:00:00 UTC is 569505600 s after 2001. Message 4 has no peer, 5 a peer that is gone, handle 3 no
// messages; 6 holds invalid UTF-8.
std::string Rows(const char* unit) {
  // The unit is text put behind each date: nine zeros turn 569505600 seconds into
  // 569505600000000000 nanoseconds, and an empty unit leaves seconds. Message 3 has date 0, which
  // is the same in both units.
  const std::string u = unit;
  return "INSERT INTO handle (ROWID, id) VALUES (1, '13800138000'), (2, '+1 555 0100'), (3, 'nobody');"
         "INSERT INTO message (ROWID, text, handle_id, is_from_me, is_sent, date, is_read) VALUES"
         " (1, 'hello', 1, 0, 1, 569505600" +
         u + ", 1), (2, NULL, 2, 1, 1, 569505660" + u +
         ", 0),"
         " (3, 'not sent', 1, 1, 0, 0, 0), (4, 'no peer', 0, 0, 0, 569505700" +
         u +
         ", 0),"
         " (5, 'lost peer', 99, 0, 0, 569505701" +
         u + ", 0), (6, X'68C3FF21', 2, 2, 1, 569505720" + u + ", 7);";
}

// Dates: message 1, 2 (a minute later), 6 (two minutes later) and 3 (date 0).
std::vector<Message> Expected(const char* first, const char* second, const char* sixth, const char* zero) {
  // Messages 4 and 5 drop out because no handle row matches them. The kind comes from is_from_me
  // and is_sent: 1 and 1 give 4, 1 and 0 give 5, and a sender value of 0 or 2 gives 1, so only
  // exactly 1 counts as sent from the phone. A NULL text becomes empty, each of the two bad bytes
  // becomes one replacement character, and the read value 7 passes through unchanged.
  return {{"6", "+1 555 0100", "", "h\xEF\xBF\xBD\xEF\xBF\xBD!", sixth, 1, 7},
          {"2", "+1 555 0100", "", "", second, 4, 0},
          {"1", "13800138000", "ColeAnn", "hello", first, 1, 1},
          {"3", "13800138000", "ColeAnn", "not sent", zero, 5, 0}};
}

TEST(SmsRead, NanosecondsAndSecondsInThePhonesOffset) {
  SqlFixture db;
  const std::string book = db.Make("AddressBook.sqlitedb", kAddressBook);
  CBackupContactDB contacts;
  contacts.LoadDB(book);
  // Date 0 is midnight UTC at the start of 2001, so an offset of -18000 puts it on the evening
  // before, at 19:00. The offset 19800.9 gives 05:30:00, so its fraction is dropped.
  struct Row {
    const char* unit;
    double offset;
    const char *first, *second, *sixth, *zero;
  } rows[] = {
      {"000000000", -18000, "2019/01/18 07:00:00", "2019/01/18 07:01:00", "2019/01/18 07:02:00", "2000/12/31 19:00:00"},
      {"", -18000, "2019/01/18 07:00:00", "2019/01/18 07:01:00", "2019/01/18 07:02:00", "2000/12/31 19:00:00"},
      {"000000000", 19800.9, "2019/01/18 17:30:00", "2019/01/18 17:31:00", "2019/01/18 17:32:00",
       "2001/01/01 05:30:00"},
      {"", 0, "2019/01/18 12:00:00", "2019/01/18 12:01:00", "2019/01/18 12:02:00", "2001/01/01 00:00:00"},
  };
  for (const Row& r : rows) {
    const std::string path = db.Make(std::string("sms") + r.unit + ".db", std::string(kSmsSchema) + Rows(r.unit));
    Tavro_SMSInfoList list;
    EXPECT_EQ(CIOSSMS::Parse(path, contacts, list, r.offset), 0);
    EXPECT_EQ(Of(list), Expected(r.first, r.second, r.sixth, r.zero)) << r.unit << " " << r.offset;
    // Rows with the same unit share a file name, so the file has to go before the next row builds
    // its tables anew.
    boost::filesystem::remove(path);
  }
}

TEST(SmsRead, FilesThatGiveNoMessages) {
  SqlFixture db;
  CBackupContactDB contacts;
  const std::string noMessages = db.Make("a.db",
                                         "CREATE TABLE handle (ROWID INTEGER PRIMARY KEY, id TEXT);"
                                         "INSERT INTO handle VALUES (1, 'x');");
  const std::string text = db.Write("b.db", "text that is not a database but long enough to look at it");
  const std::string missing = db.Path("missing.db");
  // These all answer 0 with an empty list, unlike a locked database, which answers kReadFailed.
  for (const std::string& path : {noMessages, text, missing, db.folder(), std::string()}) {
    Tavro_SMSInfoList list;
    EXPECT_EQ(CIOSSMS::Parse(path, contacts, list, 0), 0) << path;
    EXPECT_TRUE(list.empty()) << path;
  }
  // SQLite's plain open call creates a file that does not exist; reading must not do that.
  EXPECT_FALSE(boost::filesystem::exists(missing));
}

// Lockdown answers each device's offset by its handle.
CFTypeRef OffsetByDevice(am_device* device, CFStringRef, CFStringRef key) {
  CVariant name;
  CCoreFoundation::ManagedTypeFromCFType(key, &name);
  // Every other key gets null, meaning no value, so the devices learn nothing but their offset
  // from this function.
  if (name.Get() != "TimeZoneOffsetFromUTC")
    return nullptr;
  // The handle is only a number here and is never followed as a pointer: 1 gets -18000 and any
  // other gets 19800.
  CVariant offset(reinterpret_cast<intptr_t>(device) == 1 ? -18000.0 : 19800.0);
  return CCoreFoundation::CFTypeFromManagedType(offset);
}

// Readers made for two phones before either reads keep their own phone's offset; the file form without one
// takes the last reader's.
TEST(SmsRead, TwoPhonesKeepTheirOwnOffsets) {
  InstallPhone();
  // Must be in place before GetDeviceBasicInfo is called, or the devices would not get these
  // offsets.
  CMobileExportFun::get_instance()->AMDeviceCopyValue = &OffsetByDevice;
  SqlFixture db;
  const std::string sms = db.Make("sms.db", std::string(kSmsSchema) + Rows(""));
  CIOSDevice west(reinterpret_cast<am_device*>(1)), east(reinterpret_cast<am_device*>(2));
  west.GetDeviceBasicInfo();
  east.GetDeviceBasicInfo();
  // Both readers exist before either reads, so an offset kept in one common place would give both
  // phones the same times.
  CIOSSMS westReader(&west), eastReader(&east);
  EXPECT_EQ(westReader.ParseSMSDB(sms, std::string()), 0);
  EXPECT_EQ(eastReader.ParseSMSDB(sms, std::string()), 0);
  // back() on an empty list is undefined, so the test stops here if the messages are missing.
  ASSERT_EQ(westReader.m_listSMS.size(), 4u);
  ASSERT_EQ(eastReader.m_listSMS.size(), 4u);
  // The last entry is the oldest, message 3 with date 0, where the two offsets even lead to
  // different years.
  EXPECT_EQ(westReader.m_listSMS.back()->Date, "2000/12/31 19:00:00");
  EXPECT_EQ(eastReader.m_listSMS.back()->Date, "2001/01/01 05:30:00");
  EXPECT_EQ(westReader.m_listSMS.back()->ShowName, "");  // no address book
  CBackupContactDB contacts;
  Tavro_SMSInfoList list;
  // No offset is passed, so the time follows eastReader, the reader made last: 05:30 and not
  // 19:00.
  CIOSSMS::Parse(sms, contacts, list);
  EXPECT_EQ(list.back()->Date, "2001/01/01 05:30:00");
  InstallPhone();
}

}  // namespace
