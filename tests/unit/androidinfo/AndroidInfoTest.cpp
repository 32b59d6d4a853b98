// Package and component names, the battery reply, the contact-group members both ways, and what the information,
// control and personal-data operations answer when the companion app cannot be reached.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <json/json.h>

#include "JsonCovert.h"
#include "JsonText.h"
#include "Vestrel/AndroidDevice/AndroidNames.h"
#include "Vestrel/AndroidDevice/BatteryReply.h"
#include "Vestrel/AndroidDevice/ContactGroupMap.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "XNetCore/XNetCore.h"

namespace {

// curl refuses the URL of a device without a port (-1): its code plus 5000.
constexpr int kNoPort = 5003;

// Package names are non-empty parts of ASCII letters, digits and underscores joined by dots; a
// single part will do. A component adds exactly one slash and a class name, which may start with
// one dot and may contain a dollar sign. A trailing space or newline is refused as well, so a
// checked name has nothing left to trim.
TEST(AndroidNamesTest, PackagesAndComponents) {
  for (const char* name : {"com.zentrova.orlinde", "a", "a1.b_2.C3"})
    EXPECT_TRUE(IsPackageName(name)) << name;
  for (const char* name : {"", ".a", "a.", "a..b", "a b", "a/b", "a;b", "a$b", "a-b", "\xc3\xa9t\xc3\xa9"})
    EXPECT_FALSE(IsPackageName(name)) << name;
  for (const char* name : {"com.x/.Main", "com.x/com.x.Main", "com.x/.a.B$C", "a/B"})
    EXPECT_TRUE(IsComponentName(name)) << name;
  for (const char* name : {"com.x", "com.x/", "/.Main", "com.x/.", "com.x/..Main", "com.x/.Main/B", "com x/.Main",
                           "com.x/.Main;id", "com.x/$(id)", "com.x/.Main ", "com.x/.Main\n"})
    EXPECT_FALSE(IsComponentName(name)) << name;
}

// The battery JSON of a reply (members as integers).
Json::Value Battery(const std::string& reply) {
  Json::Value root;
  EXPECT_TRUE(zu::ParseJson(reply, root));
  Tavro_BatterInfo battery;
  // Goes the whole way from the reply through the record to JSON and back, so the cases check the
  // member names that callers receive as well as the numbers.
  ReadAndroidBattery(root, battery);
  std::string text;
  CJsonConvert::JsonConvert(battery, text);
  Json::Value out;
  // If this failed, the members would read as 0 and could match cases that expect zeros; the
  // UpdateTime check below would still catch it.
  zu::ParseJson(text, out);
  return out;
}

TEST(AndroidBatteryTest, RepliesAndTheirDivisors) {
  // Left without a closing brace so that a case can add members. The second case adds another
  // "status", and the later value, 5, is the one that counts.
  const std::string base = R"("level":50,"total-capacity":3000,"status":2,"temperature":315,"voltage":4200)";
  struct Case {
    std::string reply;
    // The first case shows the sums: no charge is reported left, so it is 3000 * 50 / 100 = 1500;
    // the temperature is 315 / 10 = 31.5 and the voltage 4200 / 1000 = 4.2. A reported charge,
    // such as 7, is used as it stands. A scale of 0 gives 0 for the values that would be divided
    // by it, while Power keeps the level of 50.
    std::vector<std::pair<const char*, double>> shown;
  } cases[] = {
      {"{" + base + R"(,"scale":100,"left-capacity":0})",
       {{"CurrentCapacity", 1500},
        {"MaxCapacity", 3000},
        {"DesignCapacity", 3000},
        {"Power", 50},
        {"RawPower", 50},
        {"ChargeState", 1},
        {"Temperature", 31.5},
        {"Voltage", 4.2},
        {"BootVoltage", 0},
        {"LifeTime", 0}}},
      {"{" + base + R"(,"scale":100,"left-capacity":7,"status":5})", {{"CurrentCapacity", 7}, {"ChargeState", 0}}},
      {"{" + base + R"(,"scale":0,"left-capacity":0})", {{"CurrentCapacity", 0}, {"RawPower", 0}, {"Power", 50}}},
      {R"({"level":50,"scale":100,"total-capacity":0})", {{"CurrentCapacity", 0}, {"MaxCapacity", 0}, {"LifeTime", 0}}},
      {R"([1,2])", {{"Power", 0}, {"RawPower", 0}, {"CurrentCapacity", 0}}},
  };
  for (const Case& c : cases) {
    const Json::Value battery = Battery(c.reply);
    for (const auto& member : c.shown)
      EXPECT_DOUBLE_EQ(battery[member.first].asDouble(), member.second) << c.reply << " " << member.first;
    // The value comes from the clock, so only a lower bound can be tested.
    EXPECT_GT(battery["UpdateTime"].asDouble(), 7e8) << c.reply;
  }
}

// Towards the app, AlbumName and AlbumID become GroupName and ID, and Operator is kept. Towards
// the host the names go back and Operator is dropped. Unknown members vanish, absent ones turn
// into null on the way to the app, and entries that are not objects are left out. Text that is not
// a JSON array comes back unchanged.
TEST(ContactGroupMapTest, MembersBothWays) {
  struct Case {
    ContactGroupDirection direction;
    std::string in, out;
  } cases[] = {
      {kGroupsToApp, R"([{"AlbumName":"Family","AlbumID":"g1","Operator":2,"Extra":1}])",
       R"([{"GroupName":"Family","ID":"g1","Operator":2}])"},
      {kGroupsToApp, R"([{"AlbumName":"New"},7,"x",null])", R"([{"GroupName":"New","ID":null,"Operator":null}])"},
      {kGroupsToHost, R"([{"GroupName":"Work","ID":5,"Operator":1}])", R"([{"AlbumID":5,"AlbumName":"Work"}])"},
      {kGroupsToHost, "[]", "[]"},
      {kGroupsToHost, "not json", "not json"},
      {kGroupsToHost, R"({"GroupName":"Work"})", R"({"GroupName":"Work"})"},
      {kGroupsToApp, "", ""},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    // Rewrites the text in place. The comparison below is by characters, so the order of members
    // and the lack of spaces count too.
    MapContactGroups(text, c.direction);
    EXPECT_EQ(text, c.out) << c.in;
  }
}

class Recorder : public IGetInfoListCallback, public IProgressCallback {
 public:
  int OnGetInfoList(std::string& json, std::string&) override {
    lists.push_back(json);
    return 0;
  }
  int OnProgress(int kind, int index, const char* text, float first, float second) override {
    // to_string prints floats with six decimals, so a zero appears as "0.000000" in the expected
    // text.
    reports.push_back(std::to_string(kind) + "," + std::to_string(index) + "," + text + "," + std::to_string(first) +
                      "," + std::to_string(second));
    return 0;
  }
  std::vector<std::string> lists, reports;
};

// The device is never connected and its record has no address, so calls that need the app end in
// the transfer code. What the tests pin down is which outputs are then kept, cleared or given a
// default.
class NoAppTest : public ::testing::Test {
 protected:
  void SetUp() override {
    NetCore_Init();
    record_ = boost::make_shared<USBDevice>();
    record_->InstanceID = "14100000";
    device_ = MakeAndroidDevice(record_);
  }
  boost::shared_ptr<USBDevice> record_;
  boost::shared_ptr<CTavroAndroidDevice> device_;
  boost::shared_ptr<Recorder> recorder_{new Recorder};
};

TEST_F(NoAppTest, InformationAndControl) {
  std::string name = "old", json = "kept";
  EXPECT_EQ(device_->GetDeviceName(name), kNoPort);
  // The name falls back to a fixed text on failure, so a caller that ignores the code still has
  // something to show.
  EXPECT_EQ(name, "android");
  EXPECT_EQ(device_->GetRootDirectory(json), kNoPort);
  EXPECT_EQ(json, "kept");
  EXPECT_EQ(device_->GetDeviceInfo(1, json), kNoPort);
  EXPECT_EQ(json, "kept");
  Tavro_DeviceInfo info;
  info.SerialNum = "mine";
  EXPECT_EQ(device_->GetDeviceInfo(true, info), kNoPort);
  EXPECT_EQ(info.SerialNum, "mine");
  EXPECT_EQ(device_->GetBatteryState(json), kNoPort);
  // The battery text is cleared on failure, whereas the two JSON queries before it leave the
  // caller's text alone.
  EXPECT_EQ(json, "");
  std::string first = ::testing::TempDir() + "androidinfo-frame.png", second = "kept";
  EXPECT_EQ(device_->GetMirrorScreenShort(first, second, 121), kNoPort);
  EXPECT_EQ(second, "");
  EXPECT_EQ(device_->GetMirrorScreenShort(first, second, 122), kNoPort);
  // Neither of the two failed screen shots may leave a file at the first path.
  EXPECT_FALSE(std::ifstream(first).good());
  std::string empty;
  // From here on the answers are fixed and do not depend on a connection.
  EXPECT_EQ(device_->SetiTunesAutoStart(true), 0);
  EXPECT_EQ(device_->ZipDirToOneFile(empty, empty), 0);
  EXPECT_EQ(device_->GetIos11NoteData(empty, nullptr, 0), 7);
  EXPECT_EQ(device_->GetBackSqlite(empty, empty, empty, empty, empty, empty, empty, empty, empty), 0);
  // Yields a null pointer, so callers have to test it before use.
  EXPECT_FALSE(device_->GetBackupInstance());
}

// Text that is not JSON, the empty string included, gives 2. Readable JSON gives 7 when it names
// no request that can be carried out; an array, or a "Msg" that is a number, takes the same way
// and must not throw.
TEST_F(NoAppTest, DeviceInvokeRequests) {
  const struct {
    const char* request;
    int code;
  } cases[] = {{"not json", 2},
               {"", 2},
               {R"({"Msg":"ShutdownDevice"})", 7},
               {"{}", 7},
               {"[1]", 7},
               {R"({"Msg":1})", 7},
               {R"({"Msg":"RestartDevice"})", 7}};  // no adb serial: adb cannot reach it
  for (const auto& c : cases) {
    std::string request = c.request, result = "old";
    EXPECT_EQ(device_->DeviceInvoke(request, result), c.code) << c.request;
    // The result is cleared even when the request is refused, so an earlier answer cannot be
    // mistaken for this one.
    EXPECT_EQ(result, "") << c.request;
  }
}

TEST_F(NoAppTest, PersonalDataFailsWithTheChannelsCodeAndCallsNoList) {
  TavroListCallback list = recorder_;
  std::string user, text = "$Contacts$", result = "old";
  EXPECT_EQ(device_->GetSMS(list, nullptr, user), kNoPort);
  EXPECT_EQ(device_->GetCallhistroy(list, user), kNoPort);
  EXPECT_EQ(device_->GetContact(list, user), kNoPort);
  EXPECT_EQ(device_->GetBookmark(list, user), kNoPort);
  EXPECT_EQ(device_->GetVoiceMemo(list, user), kNoPort);
  // Notes answer 0 without asking the app, yet the list callback is not called for them either.
  EXPECT_EQ(device_->GetNotes(list, nullptr, user), 0);
  // A failed query must not reach the callback, or the caller would take an empty list for the
  // phone's real content.
  EXPECT_TRUE(recorder_->lists.empty());
  std::string contacts = "[{},{},{},{},{}]";
  EXPECT_EQ(device_->UpdateContact(contacts, recorder_, text, result), kNoPort);
  EXPECT_EQ(result, "");
  // The report goes out although the transfer then fails, so a progress report does not mean that
  // contacts were written.
  EXPECT_EQ(recorder_->reports, std::vector<std::string>{"5,5,$Contacts$,0.000000,0.000000"});
  std::string items = R"([{"ID":"7"}])";
  EXPECT_EQ(device_->DeleteSMS(items), kNoPort);
  std::string groups = "kept";
  EXPECT_EQ(device_->GetContactGroup(groups), kNoPort);
  // The group text is cleared, not kept, when the query fails.
  EXPECT_EQ(groups, "");
}

}  // namespace
