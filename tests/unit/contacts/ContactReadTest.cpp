// The contacts module's read session over a scripted phone: message order, results, linking.
#include <gtest/gtest.h>

#include "ContactScript.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

using namespace contact_test;

using ContactRead = NoSyncStartPause;

// Each contact's name is derived from its id, so the tests need to name only the ids. Dict is an
// ordered map with text keys, which puts "10" before "9".
Dict Contacts(std::vector<std::string> ids) {
  Dict records;
  for (const std::string& id : ids)
    records[id] = Record("Contact", {{"first name", CVariant("name " + id)}});
  return records;
}

TEST_F(ContactRead, ThreeBatchesInOneSession) {
  auto& fake = InstallPhone();
  // The records are spread so that links cross batches and point both ways: an email that comes
  // before its contact, a group with members from two batches, and a phone number whose contacts
  // have both arrived earlier.
  Dict first = Contacts({"1", "9"});
  first["10"] = Item("Email Address", {"9"}, {{"value", CVariant("nine@example.com")}});  // sorts before "9"
  Dict second = Contacts({"2"});
  // No batch holds a contact 404, so this member tests a link that leads nowhere.
  second["20"] = Record("Group", {{"name", CVariant("Family")}, {"members", CVariant(Items{"2", "9", "404"})}});
  Dict third;
  third["30"] = Item("Phone Number", {"1", "2"}, {{"value", CVariant("555")}});
  QueueRead(fake, {first, second, third});
  CIOSDevice device(nullptr);
  CTavroIOSContact contacts(&device);
  EXPECT_EQ(contacts.Parse(), 0);
  // The order matters to the protocol: the data class is agreed on before the records are
  // requested, and each of the three batches is acknowledged once. The closing ready marker gets
  // no acknowledgement.
  EXPECT_EQ(SentNames(fake), (std::vector<std::string>{
                                 "DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice", "DLMessagePing",
                                 "SDMessageGetAllRecordsFromDevice", "SDMessageAcknowledgeChangesFromDevice",
                                 "SDMessageAcknowledgeChangesFromDevice", "SDMessageAcknowledgeChangesFromDevice"}));
  auto acknowledgement = fake.SentMessages().back();
  EXPECT_EQ(ItemsOf(acknowledgement).size(), 2u);
  EXPECT_EQ(ItemsOf(acknowledgement)[1].Get(), "com.apple.Contacts");
  EXPECT_TRUE(fake.incoming.empty());
  // The connection is released once for the whole session, not once for each batch.
  EXPECT_EQ(gPhone.invalidated, 1);
  ASSERT_EQ(contacts.m_mapContacts.size(), 3u);
  ASSERT_EQ(contacts.m_mapGroups.size(), 1u);
  const auto& nine = contacts.m_mapContacts.at("9");
  ASSERT_EQ(nine->Email.size(), 1u);  // joined although read before its contact
  EXPECT_EQ(nine->Email[0]->Name, "nine@example.com");
  // One phone record shared by the two contacts it names.
  ASSERT_EQ(contacts.m_mapContacts.at("1")->Phone.size(), 1u);
  // Equal pointers, not just equal content: a change to the number through one contact shows in
  // the other.
  EXPECT_EQ(contacts.m_mapContacts.at("1")->Phone[0], contacts.m_mapContacts.at("2")->Phone[0]);
  // The group joins its members; the unknown member links nothing.
  ASSERT_EQ(nine->Group.size(), 1u);
  EXPECT_EQ(nine->Group[0], contacts.m_mapGroups.at("20"));
  EXPECT_EQ(contacts.m_mapContacts.at("2")->Group.size(), 1u);
  EXPECT_TRUE(contacts.m_mapContacts.at("1")->Group.empty());
  // The group keeps the member list as the phone sent it, unknown id included, while only known
  // contacts get a link back.
  EXPECT_EQ(contacts.m_mapGroups.at("20")->Member, (std::list<std::string>{"2", "9", "404"}));
}

// Each script is one way a session can run. The iCloud flag turns no records, a refusal and a
// missing service into 8, but a connection that drops during the read stays 3002. The contact
// count is checked after failures too, because batches that arrived before the break remain in the
// maps.
TEST_F(ContactRead, Results) {
  enum Script {
    kNoRecords,
    kRecords,
    kRefused,
    kNoService,
    kDropAfterTwo,
    kRequestNotArray,
    kAcknowledgementNotArray,
    kLowerMarker,
    kMarkerWithRecords,
    kEmptyArray,
    kNoDictionary,
    kReadyAtOnce
  };
  struct Case {
    const char* name;
    Script script;
    bool iCloud;
    int result;
    size_t contacts;
    // One for each reply that is an array and not the ready marker. The empty array case gives 3:
    // the first batch, the empty array and the second batch.
    int acknowledgements;
  };
  const Case cases[] = {
      {"no records, iCloud", kNoRecords, true, 8, 0, 1},
      {"no records", kNoRecords, false, 0, 0, 1},
      {"records, iCloud", kRecords, true, 0, 2, 2},
      {"refused, iCloud", kRefused, true, 8, 0, 0},
      {"refused", kRefused, false, 3003, 0, 0},
      {"no service, iCloud", kNoService, true, 8, 0, 0},
      {"no service", kNoService, false, 3000, 0, 0},
      {"drop after batch 2, iCloud", kDropAfterTwo, true, 3002, 2, 2},
      {"reply to the request no array", kRequestNotArray, false, 9, 0, 0},
      {"reply to an acknowledgement no array", kAcknowledgementNotArray, false, 9, 1, 1},
      {"ready marker in small letters", kLowerMarker, false, 0, 1, 1},
      {"ready marker with records", kMarkerWithRecords, false, 0, 1, 1},
      {"empty array acknowledged again", kEmptyArray, false, 0, 2, 3},
      {"reply without records", kNoDictionary, false, 0, 1, 2},
      {"ready marker at once", kReadyAtOnce, false, 0, 0, 0},
  };
  for (const Case& c : cases) {
    // The phone is set up again for each case, and the checks rely on that: iCloud is only ever
    // switched on here, and the release count is compared with 1 every time.
    auto& fake = InstallPhone();
    if (c.iCloud)
      gPhone.dataSync = ICloudContacts();
    gPhone.serviceStarts = c.script != kNoService;
    switch (c.script) {
      case kNoRecords:
        QueueRead(fake, {Dict{}});
        break;
      case kRecords:
        QueueRead(fake, {Contacts({"1"}), Contacts({"2"})});
        break;
      case kRefused:
        fake.QueueMessage(CVariant(Items{"DLMessageDeviceReady"}), false);
        // The refusal comes in place of the agreement on the data class, so the request for all
        // records is never sent.
        fake.QueueMessage(CVariant(Items{"SDMessageRefuseToSyncDataClassWithComputer", "com.apple.Contacts"}), false);
        break;
      case kNoService:
        // No message is needed, because the session ends before anything is exchanged.
        break;
      case kDropAfterTwo:
        QueueStart(fake);
        fake.QueueMessage(Batch(Contacts({"1"})), false);
        fake.QueueMessage(Batch(Contacts({"2"})), false);
        break;
      case kRequestNotArray:
        QueueStart(fake);
        // The reply does hold a contact, but as a bare dictionary. It is rejected with 9 and the
        // contact is not taken in.
        fake.QueueMessage(CVariant(Dict{{"1", Record("Contact", {})}}), false);
        break;
      case kAcknowledgementNotArray:
        QueueStart(fake);
        fake.QueueMessage(Batch(Contacts({"1"})), false);
        // The right marker text, but not wrapped in an array, so it counts as a malformed reply
        // and not as the end of the data.
        fake.QueueMessage(CVariant("SDMessageDeviceReadyToReceiveChanges"), false);
        break;
      case kLowerMarker:
        QueueStart(fake);
        fake.QueueMessage(Batch(Contacts({"1"}), false), false);
        // The marker is matched without regard to case, so this ends the read normally.
        fake.QueueMessage(ReadyMarker("sdmessagedevicereadytoreceivechanges"), false);
        break;
      case kMarkerWithRecords:
        QueueStart(fake);
        fake.QueueMessage(Batch(Contacts({"1"}), false), false);
        // The marker ends the read before its remaining items are looked at, so contact 2 is not
        // added and the count stays at 1.
        fake.QueueMessage(
            CVariant(Items{"SDMessageDeviceReadyToReceiveChanges", "com.apple.Contacts", CVariant(Contacts({"2"}))}),
            false);
        break;
      case kEmptyArray:
        QueueStart(fake);
        fake.QueueMessage(Batch(Contacts({"1"})), false);
        // An empty array is neither the end nor an error: it is acknowledged and the read goes on
        // to the next batch.
        fake.QueueMessage(CVariant(Items{}), false);
        fake.QueueMessage(Batch(Contacts({"2"}), false), false);
        fake.QueueMessage(ReadyMarker(), false);
        break;
      case kNoDictionary:
        QueueStart(fake);
        fake.QueueMessage(Batch(Contacts({"1"})), false);
        // Text stands where the dictionary of records belongs. The reply adds nothing, yet it is
        // acknowledged and the session continues.
        fake.QueueMessage(CVariant(Items{"SDMessageProcessChanges", "com.apple.Contacts", "none", true}), false);
        fake.QueueMessage(ReadyMarker(), false);
        break;
      case kReadyAtOnce:
        QueueStart(fake);
        fake.QueueMessage(ReadyMarker(), false);
        break;
    }
    CIOSDevice device(nullptr);
    CTavroIOSContact contacts(&device);
    EXPECT_EQ(contacts.Parse(), c.result) << c.name;
    EXPECT_EQ(contacts.m_mapContacts.size(), c.contacts) << c.name;
    auto names = SentNames(fake);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SDMessageAcknowledgeChangesFromDevice"), c.acknowledgements)
        << c.name;
    // The request for all records goes out exactly once, unless the service did not start or the
    // phone refused.
    EXPECT_EQ(std::count(names.begin(), names.end(), "SDMessageGetAllRecordsFromDevice"),
              c.script == kNoService || c.script == kRefused ? 0 : 1)
        << c.name;
    EXPECT_EQ(std::count(names.begin(), names.end(), "SDMessageFinishSessionOnDevice"), 0) << c.name;
    // A service that never started has no connection to release; in the other cases it is released
    // once, failures included.
    EXPECT_EQ(gPhone.invalidated, c.script == kNoService ? 0 : 1) << c.name;
  }
}

// A phone that never sends the ready marker must not hold the reader forever. After
// kMaxReadReplies replies it gives up with 9, which leaves the 5 extra messages in the queue.
// Without the bound the script would run dry and the result would be 3002.
TEST_F(ContactRead, EndlessBatchesStopAtTheBound) {
  auto& fake = InstallPhone();
  QueueStart(fake);
  // The ids repeat as 0, 1, 2, so however many batches are read, the map ends with three contacts.
  for (int i = 0; i < CTavroIOSContact::kMaxReadReplies + 5; ++i)
    fake.QueueMessage(Batch(Contacts({std::to_string(i % 3)})), false);
  CIOSDevice device(nullptr);
  CTavroIOSContact contacts(&device);
  EXPECT_EQ(contacts.Parse(), 9);
  EXPECT_EQ(fake.incoming.size(), 5u);
  EXPECT_EQ(contacts.m_mapContacts.size(), 3u);
}

}  // namespace
