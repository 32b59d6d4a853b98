// MobileSync change-session helpers of the device object over a scripted phone: session start, version
// acknowledgement, the process-changes message.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "ScriptedPhone.h"

namespace {

using Items = std::vector<CVariant>;
using Dict = std::map<std::string, CVariant>;
constexpr long long kConn = ScriptedPhone::kConnection;

const Items& ItemsOf(const CVariant& value) { return *value.GetP<Items>(); }

std::vector<std::string> SentNames(const FakeServiceConnection& fake) {
  std::vector<std::string> names;
  for (const CVariant& message : fake.SentMessages())
    names.push_back(ItemsOf(message)[0].Get());
  return names;
}

using SyncSession = NoSyncStartPause;

int FailingSend(AMDServiceConnectionRef, const void*, uint32_t) { return -1; }

// The phone's side of a good start: its version offer, ready, the class accepted.
void QueueStart(FakeServiceConnection& fake, CVariant classAnswer) {
  fake.QueueMessage(CVariant(Items{"DLMessageVersionExchange", 300, 100}), false);
  fake.QueueMessage(CVariant(Items{"DLMessageDeviceReady"}), false);
  fake.QueueMessage(classAnswer, false);
}

CVariant Accepted() {
  return CVariant(Items{"SDMessageSyncDataClassWithComputer", "com.apple.Contacts", "---", "a", "SDSyncTypeSlow", 106});
}

TEST_F(SyncSession, StartMessages) {
  auto& fake = InstallPhone();
  QueueStart(fake, Accepted());
  CIOSDevice device(nullptr);
  long long connection = 0;
  EXPECT_EQ(device.InterBeginMobileSync("com.apple.Contacts", &connection), 0);
  EXPECT_EQ(connection, kConn);
  EXPECT_TRUE(fake.incoming.empty());
  auto sent = fake.SentMessages();
  ASSERT_EQ(sent.size(), 3u);
  const Items& version = ItemsOf(sent[0]);
  ASSERT_EQ(version.size(), 3u);
  EXPECT_EQ(version[0].Get(), "DLMessageVersionExchange");
  EXPECT_EQ(version[1].Get(), "DLVersionsOk");
  EXPECT_EQ(version[2].ToInt(), 100);
  const Items& request = ItemsOf(sent[1]);
  ASSERT_EQ(request.size(), 6u);
  EXPECT_EQ(request[0].Get(), "SDMessageSyncDataClassWithDevice");
  EXPECT_EQ(request[1].Get(), "com.apple.Contacts");
  EXPECT_EQ(request[2].Get(), "---");
  EXPECT_EQ(request[3].m_vType, VariantType_String);
  EXPECT_EQ(request[3].Get(), "");
  EXPECT_EQ(request[4].ToInt(), 106);
  EXPECT_EQ(request[5].Get(), "___EmptyParameterString___");
  const Items& ping = ItemsOf(sent[2]);
  ASSERT_EQ(ping.size(), 2u);
  EXPECT_EQ(ping[0].Get(), "DLMessagePing");
  EXPECT_EQ(ping[1].Get(), "com.apple.Contacts");
  EXPECT_EQ(gPhone.invalidated, 0);  // the connection is the caller's
}

TEST_F(SyncSession, StartResults) {
  enum Script {
    kNoService,
    kRefused,
    kRefusedOtherCase,
    kCancelled,
    kNoClassAnswer,
    kSendFails,
    kVersionUnanswered,
    kNeverReady
  };
  struct Case {
    const char* name;
    Script script;
    int result;
    std::vector<std::string> sent;
    bool connection;
  };
  const Case cases[] = {
      {"no service", kNoService, 3000, {}, false},
      {"refused", kRefused, 3003, {"DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice"}, true},
      {"refused, other case",
       kRefusedOtherCase,
       3003,
       {"DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice"},
       true},
      {"cancelled", kCancelled, 3003, {"DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice"}, true},
      {"class request unanswered",
       kNoClassAnswer,
       3002,
       {"DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice"},
       true},
      {"sends fail", kSendFails, 3001, {}, true},
      // A failed version answer is not looked at: the class request fails then.
      {"version unanswered",
       kVersionUnanswered,
       3002,
       {"DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice"},
       true},
      {"never ready", kNeverReady, 9, {"DLMessageVersionExchange"}, true},
  };
  for (const Case& c : cases) {
    auto& fake = InstallPhone();
    gPhone.serviceStarts = c.script != kNoService;
    switch (c.script) {
      case kRefused:
        QueueStart(fake, CVariant(Items{"SDMessageRefuseToSyncDataClassWithComputer", "com.apple.Contacts", "No"}));
        break;
      case kRefusedOtherCase:
        QueueStart(fake, CVariant(Items{"sdmessagerefusetosyncdataclasswithcomputer"}));
        break;
      case kCancelled:
        QueueStart(fake, CVariant(Items{"SDMessageCancelSession", "com.apple.Contacts", "reason"}));
        break;
      case kNoClassAnswer:
        fake.QueueMessage(CVariant(Items{"DLMessageDeviceReady"}), false);
        break;
      case kSendFails:
        CMobileExportFun::get_instance()->AMDServiceConnectionSend = &FailingSend;
        break;
      case kNeverReady:
        for (int i = 0; i <= CIOSDevice::kMaxDeviceLinkWait; ++i)
          fake.QueueMessage(CVariant(Items{"DLMessageVersionExchange", 300, 100}), false);
        break;
      default:
        break;
    }
    CIOSDevice device(nullptr);
    long long connection = 0;
    EXPECT_EQ(device.InterBeginMobileSync("com.apple.Contacts", &connection), c.result) << c.name;
    EXPECT_EQ(connection != 0, c.connection) << c.name;
    EXPECT_EQ(SentNames(fake), c.sent) << c.name;
    if (c.script == kNoService) {
      EXPECT_EQ(gPhone.starts, CIOSDevice::kSyncStartAttempts) << c.name;
    }
  }
}

TEST_F(SyncSession, StartTriesAgainAfterAFailedStart) {
  struct FlakyStart {
    static int Start(am_device*, CFStringRef, CFDictionaryRef, AMDServiceConnectionRef* connection) {
      if (++gPhone.starts < CIOSDevice::kSyncStartAttempts)
        return 0xE8000022;
      *connection = kConn;
      return 0;
    }
  };
  auto& fake = InstallPhone();
  CMobileExportFun::get_instance()->AMDeviceSecureStartService = &FlakyStart::Start;
  QueueStart(fake, Accepted());
  CIOSDevice device(nullptr);
  long long connection = 0;
  EXPECT_EQ(device.InterBeginMobileSync("com.apple.Contacts", &connection), 0);
  EXPECT_EQ(gPhone.starts, CIOSDevice::kSyncStartAttempts);
}

TEST_F(SyncSession, VersionAcknowledgement) {
  struct Case {
    const char* name;
    std::vector<CVariant> replies;
    bool result;
    size_t left;  // replies not read
  };
  std::vector<CVariant> chatty(CIOSDevice::kMaxDeviceLinkWait, CVariant(Items{"DLMessageVersionExchange", 300}));
  std::vector<CVariant> justInTime = chatty;
  justInTime.back() = CVariant(Items{"DLMessageDeviceReady"});
  chatty.push_back(CVariant(Items{"DLMessageDeviceReady"}));
  const Case cases[] = {
      {"own version first, then ready",
       {CVariant(Items{"DLMessageVersionExchange", 300, 100}), CVariant(Items{"DLMessageDeviceReady"})},
       true,
       0},
      {"ready in another element, any case", {CVariant(Items{1, "dlmessagedeviceready"})}, true, 0},
      {"no array", {CVariant(Dict{{"DLMessageDeviceReady", CVariant(1)}})}, false, 0},
      {"nothing", {}, false, 0},
      {"ready as the last message allowed", justInTime, true, 0},
      {"too many messages before ready", chatty, false, 1},
  };
  for (const Case& c : cases) {
    auto& fake = InstallPhone();
    for (const CVariant& reply : c.replies)
      fake.QueueMessage(reply, false);
    EXPECT_EQ(CIOSDevice::SendDLVersionsOK(kConn), c.result) << c.name;
    EXPECT_EQ(fake.incoming.size(), c.left) << c.name;
  }
  InstallPhone();
  CMobileExportFun::get_instance()->AMDServiceConnectionSend = &FailingSend;
  EXPECT_FALSE(CIOSDevice::SendDLVersionsOK(kConn));
}

TEST_F(SyncSession, RecordRequestWithReply) {
  auto& fake = InstallPhone();
  fake.QueueMessage(CVariant(Items{"SDMessageProcessChanges", "com.apple.Contacts"}), false);
  CVariant reply;
  EXPECT_EQ(CIOSDevice::GetAllRecordsFromDevice(kConn, "com.apple.Contacts", reply), 0);
  EXPECT_EQ(ItemsOf(reply)[0].Get(), "SDMessageProcessChanges");
  EXPECT_EQ(CIOSDevice::GetAllRecordsFromDevice(kConn, "com.apple.Contacts", reply), 3002);
  auto sent = fake.SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(ItemsOf(sent[0]).size(), 2u);
  EXPECT_EQ(ItemsOf(sent[0])[0].Get(), "SDMessageGetAllRecordsFromDevice");
  CMobileExportFun::get_instance()->AMDServiceConnectionSend = &FailingSend;
  EXPECT_EQ(CIOSDevice::GetAllRecordsFromDevice(kConn, "com.apple.Contacts", reply), 3001);
  EXPECT_EQ(CIOSDevice::SendDLMessagePing(kConn, "com.apple.Contacts"), 0);
}

TEST_F(SyncSession, ProcessChangesMessage) {
  CVariant records;
  records.Add("A", CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant("com.apple.contacts.Contact")}}));
  CVariant message;
  CIOSDevice::CreateMessage({"com.apple.contacts.Contact"}, "com.apple.Contacts", records, message);
  // Sent and read back as the phone sees it.
  auto& fake = InstallPhone();
  ASSERT_TRUE(CIOSDevice::AMDSendMessage(kConn, message));
  CVariant empty;
  CIOSDevice::CreateMessage({"com.apple.contacts.Group", "x"}, "com.apple.Contacts", empty, message = CVariant());
  ASSERT_TRUE(CIOSDevice::AMDSendMessage(kConn, message));
  auto sent = fake.SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  const Items& full = ItemsOf(sent[0]);
  ASSERT_EQ(full.size(), 5u);
  EXPECT_EQ(full[0].Get(), "SDMessageProcessChanges");
  EXPECT_EQ(full[1].Get(), "com.apple.Contacts");
  EXPECT_EQ(full[2].m_vType, VariantType_Dict);
  EXPECT_EQ(full[2].GetP<Dict>()->count("A"), 1u);
  EXPECT_NE(full[3].m_vType, VariantType_Bool);  // the 1s are integers
  EXPECT_EQ(full[3].ToInt(), 1);
  const Dict& options = *full[4].GetP<Dict>();
  ASSERT_EQ(options.size(), 2u);
  EXPECT_EQ(ItemsOf(options.at("SyncDeviceLinkEntityNamesKey")).size(), 1u);
  EXPECT_EQ(ItemsOf(options.at("SyncDeviceLinkEntityNamesKey"))[0].Get(), "com.apple.contacts.Contact");
  EXPECT_NE(options.at("SyncDeviceLinkAllRecordsOfPulledEntityTypeSentKey").m_vType, VariantType_Bool);
  EXPECT_EQ(options.at("SyncDeviceLinkAllRecordsOfPulledEntityTypeSentKey").ToInt(), 1);
  const Items& bare = ItemsOf(sent[1]);
  ASSERT_EQ(bare.size(), 4u);  // no records: no batch element
  EXPECT_EQ(bare[2].ToInt(), 1);
  EXPECT_EQ(ItemsOf(bare[3].GetP<Dict>()->at("SyncDeviceLinkEntityNamesKey"))[1].Get(), "x");
}

}  // namespace
