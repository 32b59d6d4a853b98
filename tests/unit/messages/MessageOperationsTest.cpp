// The device form of the message reader and the device's message and call-history operations over scripted
// fetch roads: which road is taken, the codes that pass through, the lists handed over, and that every copy and
// folder a request made in the temporary area is gone afterwards.
#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include <boost/filesystem.hpp>

#include "FetchDevice.h"
#include "JsonText.h"
#include "Kelvoro/DatabaseParse/SMS/IOSSMS.h"
#include "MessageFixtures.h"
#include "SqlFixture.h"

namespace {

using namespace message_test;
namespace fs = boost::filesystem;

// Each test scripts a FetchDevice with codes and local files, runs a message or call-history
// request, and then looks at three things: the requests the device recorded, the JSON lists that
// reached ListKeeper, and whether the temporary folders are gone. Message requests try the relay
// first and turn to the backup when it fails, while call-history requests use the backup alone.
// The fixture builds fresh source databases for every test.
const char kCallHistory[] = "/var/mobile/Library/CallHistoryDB/CallHistory.storedata";
// FetchDevice records the keys of a std::map, which come in sorted order, so the expected list has
// to be sorted as well.
const std::vector<std::string> kSmsKeys = {CIOSSMS::kAddressBookPath, CIOSSMS::kSmsDbPath};

class MessageOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dates are 0 and 60000000000 nanoseconds, one minute apart, so message 2 is listed first.
    // The handle lacks the country code and dashes of the address book's number, so finding the
    // name needs a match across both spellings.
    sms = db.Make("sms.db", std::string(kSmsSchema) +
                                "INSERT INTO handle (ROWID, id) VALUES (1, '13800138000');"
                                "INSERT INTO message (ROWID, text, handle_id, date) VALUES (1, 'hi', 1, 0),"
                                " (2, 'later', 1, 60000000000);");
    book = db.Make("AddressBook.sqlitedb", kAddressBook);
    // The first caller is in the address book and the second is not, which covers both the name
    // found and the fallback to the number.
    calls = db.Make("CallHistory.storedata",
                    std::string(kCallRecordSchema) +
                        "INSERT INTO ZCALLRECORD (Z_PK, ZADDRESS, ZDATE, ZDURATION, ZCALLTYPE, ZANSWERED, ZORIGINATED)"
                        " VALUES (1, '+86 138-0013-8000', 0, 3, 1, 1, 0), (2, '999', 0, 0, 1, 0, 0);");
  }
  // The listed values of one key.
  static std::vector<std::string> Column(const std::string& json, const char* key) {
    // If the text does not parse, the value stays null, the loop has nothing to visit and the
    // result is empty.
    Json::Value list;
    EXPECT_TRUE(zu::ParseJson(json, list));
    std::vector<std::string> out;
    for (const Json::Value& item : list)
      out.push_back(item[key].asString());
    return out;
  }
  // True when the backup's folder (and the relay's) are gone.
  static bool LeftNothing(const FetchDevice& device) {
    // An empty path means that road made no folder to look for. For the relay the archive's parent
    // is checked, so deleting only the archive is not enough.
    return (device.backupFolder.empty() || !fs::exists(device.backupFolder)) &&
           (device.relayFile.empty() || !fs::exists(fs::path(device.relayFile).parent_path()));
  }

  SqlFixture db;
  std::string sms, book, calls;
};

TEST_F(MessageOperations, BackupRoadAfterTheRelay) {
  // Codes 2010 and 0 both let the read go on and end as 0; 2003 and 7 come back unchanged. A
  // missing address book is no failure: the messages are listed with empty names.
  struct Row {
    const char* name;
    int backupCode;
    bool withBook;
    int result;
    std::vector<std::string> names;
  } rows[] = {
      {"every file arrived", 2010, true, 0, {"ColeAnn", "ColeAnn"}},
      {"backup ran to its end", 0, true, 0, {"ColeAnn", "ColeAnn"}},
      {"no address book", 2010, false, 0, {"", ""}},
      {"backup failed", 2003, true, 2003, {}},
      {"backup not built", 7, true, 7, {}},
  };
  for (const Row& r : rows) {
    FetchDevice device;
    // relayCode keeps its default of 3000, so the relay gives no archive and the request moves on
    // to the backup.
    device.backupCode = r.backupCode;
    device.delivers = {{CIOSSMS::kSmsDbPath, sms}};
    if (r.withBook)
      device.delivers[CIOSSMS::kAddressBookPath] = book;
    boost::shared_ptr<ListKeeper> keeper(new ListKeeper);
    std::string user = "request";
    EXPECT_EQ(device.GetSMS(keeper, TavroProgress(), user), r.result) << r.name;
    EXPECT_EQ(device.relaySources, std::vector<std::string>{"UserDatabases"}) << r.name;
    // Exactly one backup request for both files together; stopping here also guards the index
    // below.
    ASSERT_EQ(device.backupKeys.size(), 1u) << r.name;
    EXPECT_EQ(device.backupKeys[0], kSmsKeys) << r.name;
    EXPECT_TRUE(LeftNothing(device)) << r.name;
    EXPECT_TRUE(fs::exists(sms)) << r.name;  // the local sources are not touched
    // A failed fetch must not call the callback at all, which lets a caller tell it from a phone
    // without messages, where the list is "[]".
    if (r.result != 0) {
      EXPECT_TRUE(keeper->lists.empty()) << r.name;
      continue;
    }
    ASSERT_EQ(keeper->lists.size(), 1u) << r.name;
    EXPECT_EQ(keeper->users[0], "request");
    EXPECT_EQ(Column(keeper->lists[0], "ID"), (std::vector<std::string>{"2", "1"})) << r.name;
    EXPECT_EQ(Column(keeper->lists[0], "ShowName"), r.names) << r.name;
  }
}

TEST_F(MessageOperations, MissingDatabaseAndNoCallback) {
  FetchDevice device;  // the backup delivers nothing
  std::string user;
  boost::shared_ptr<ListKeeper> keeper(new ListKeeper);
  EXPECT_EQ(device.GetSMS(keeper, TavroProgress(), user), 0);
  ASSERT_EQ(keeper->lists.size(), 1u);
  EXPECT_EQ(keeper->lists[0], "[]");
  // Without a callback there is nobody to hand the list to, yet the request still ends as 0 and
  // has to clear its folder.
  EXPECT_EQ(device.GetSMS(TavroListCallback(), TavroProgress(), user), 0);
  EXPECT_TRUE(LeftNothing(device));
}

TEST_F(MessageOperations, RelayArchiveThatDoesNotUnpack) {
  // Two archives that cannot be unpacked: an empty file and plain text.
  for (const char* bytes : {"", "not a gzip archive at all"}) {
    FetchDevice device;
    device.relayCode = 0;
    device.relayBytes = bytes;
    // The backup could deliver the messages, so the empty backupKeys below shows that it was
    // passed over by choice and not for lack of a file.
    device.delivers = {{CIOSSMS::kSmsDbPath, sms}};
    CIOSSMS reader(&device);
    EXPECT_EQ(reader.Parse(TavroProgress()), CIOSSMS::kUnpackFailed);
    EXPECT_TRUE(device.backupKeys.empty());  // the backup is not tried then
    EXPECT_TRUE(reader.m_listSMS.empty());
    // Makes the LeftNothing check count, since that check passes at once for an empty path.
    EXPECT_FALSE(device.relayFile.empty());
    EXPECT_TRUE(LeftNothing(device));
  }
}

// Code 6 stands apart from the other codes: the request answers 0, but no list is handed over. 7
// and 2003 are returned as they are, and 2010 and 0 lead to a list.
TEST_F(MessageOperations, CallHistoryCodes) {
  struct Row {
    const char* name;
    int backupCode;
    int result;
    bool listed;
  } rows[] = {
      {"every file arrived", 2010, 0, true}, {"backup ran to its end", 0, 0, true}, {"backup code 6", 6, 0, false},
      {"backup not built", 7, 7, false},     {"backup failed", 2003, 2003, false},
  };
  for (const Row& r : rows) {
    FetchDevice device;
    device.backupCode = r.backupCode;
    device.delivers = {{kCallHistory, calls}, {CIOSSMS::kAddressBookPath, book}};
    boost::shared_ptr<ListKeeper> keeper(new ListKeeper);
    std::string user = "calls";
    EXPECT_EQ(device.GetCallhistroy(keeper, user), r.result) << r.name;
    EXPECT_TRUE(device.relaySources.empty());
    ASSERT_EQ(device.backupKeys.size(), 1u);
    EXPECT_EQ(device.backupKeys[0], (std::vector<std::string>{CIOSSMS::kAddressBookPath, kCallHistory}));
    // GetCallhistroy takes no progress argument, so the backup receives an empty one.
    EXPECT_FALSE(device.backupProgress);
    EXPECT_TRUE(LeftNothing(device)) << r.name;
    ASSERT_EQ(keeper->lists.size(), r.listed ? 1u : 0u) << r.name;
    if (r.listed) {
      EXPECT_EQ(keeper->users[0], "calls");
      EXPECT_EQ(Column(keeper->lists[0], "ShowName"), (std::vector<std::string>{"ColeAnn", "999"}));
      // The number keeps the spelling of the database even where a name was found for it.
      EXPECT_EQ(Column(keeper->lists[0], "Number"), (std::vector<std::string>{"+86 138-0013-8000", "999"}));
    }
  }
  // With the default code 2010 and nothing delivered, the callback still gets one call with an
  // empty list, unlike code 6 above.
  FetchDevice nothing;  // no file arrived: the empty list
  boost::shared_ptr<ListKeeper> keeper(new ListKeeper);
  std::string user;
  EXPECT_EQ(nothing.GetCallhistroy(keeper, user), 0);
  EXPECT_EQ(keeper->lists, std::vector<std::string>{"[]"});
}

}  // namespace
