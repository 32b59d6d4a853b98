// MobileSync read messages of the device object and the read session base over a scripted phone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FakeServiceConnection.h"
#include "ScriptedPhone.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "Kelvoro/SyncModuleBase.h"

namespace {

// Plays the phone's part of a sync read: a test queues the answers, runs the code, then looks at
// the results and the recorded messages. The first group calls single steps of the device object:
// the sync request, one batch and the short class messages. The second runs whole reads through a
// small subclass: version exchange, sync request, record request, batches with their
// acknowledgements, finish and disconnect. Answers are taken in the order they were queued, so a
// script must follow the order of the reads. The fake is shared state and is installed anew for
// each scripted run.
constexpr long long kConn = ScriptedPhone::kConnection;
using Items = std::vector<CVariant>;

const Items& ItemsOf(const CVariant& value) { return *value.GetP<Items>(); }

// The kind of sync is element 4 and the version number element 5. Both are plain variants, so that
// a row can put a wrong type there on purpose.
CVariant SyncAnswer(const char* name, CVariant kind, CVariant number) {
  return CVariant(Items{name, "com.apple.Notes", "anchor", "next", kind, number});
}

// [name, class, records, more] with one record per identifier.
CVariant Batch(std::vector<std::string> ids, CVariant more) {
  // Starts as an empty dictionary, so a call without ids still carries one; a batch with no
  // dictionary at all has to be built by hand.
  CVariant records(std::map<std::string, CVariant>{});
  for (const std::string& id : ids) {
    CVariant record;
    record.Add("Title", CVariant("note " + id));
    records.Add(id, record);
  }
  return CVariant(Items{"SDMessageProcessChanges", "com.apple.Notes", records, more});
}

int FailingSend(AMDServiceConnectionRef, const void*, uint32_t) { return -1; }

TEST(MobileSync, SyncRequestShape) {
  auto& fake = FakeServiceConnection::Install();
  fake.QueueMessage(SyncAnswer("SDMessageSyncDataClassWithComputer", "SDSyncTypeSlow", 106), false);
  DeviceSyncType type = DeviceSyncType_Fast;
  int number = -1;
  ASSERT_TRUE(CIOSDevice::SendSyncDataClass(kConn, "com.apple.Notes", 106, type, number));
  auto sent = fake.SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  const Items& request = ItemsOf(sent[0]);
  ASSERT_EQ(request.size(), 6u);
  EXPECT_EQ(request[0].Get(), "SDMessageSyncDataClassWithDevice");
  EXPECT_EQ(request[1].Get(), "com.apple.Notes");
  EXPECT_EQ(request[2].Get(), "---");
  // The text of this element is free, so only its type and that it is not empty are checked.
  EXPECT_EQ(request[3].m_vType, VariantType_String);
  EXPECT_FALSE(request[3].Get().empty());
  EXPECT_EQ(request[4].ToInt(), 106);
  EXPECT_EQ(request[5].Get(), "___EmptyParameterString___");
}

TEST(MobileSync, SyncAnswers) {
  struct Case {
    const char* name;
    CVariant answer;
    bool result;
    // Compared only in rows that succeed; a failed call must give None and 0 whatever the row
    // says.
    DeviceSyncType type;
    int number;
  };
  // The kind is judged mildly: any letter case will do, and an unknown or non-text kind still
  // succeeds as None. The number is not: as text it fails the whole answer, and so does an array
  // without the sixth element.
  const Case cases[] = {
      {"slow", SyncAnswer("SDMessageSyncDataClassWithComputer", "SDSyncTypeSlow", 106), true, DeviceSyncType_Slow, 106},
      {"reset", SyncAnswer("SDMessageSyncDataClassWithComputer", "SDSyncTypeReset", 7), true, DeviceSyncType_Reset, 7},
      {"fast, any case", SyncAnswer("SDMessageSyncDataClassWithComputer", "sdsynctypefast", 1), true,
       DeviceSyncType_Fast, 1},
      {"unknown kind", SyncAnswer("SDMessageSyncDataClassWithComputer", "SDSyncTypeOther", 2), true,
       DeviceSyncType_None, 2},
      {"kind is no text", SyncAnswer("SDMessageSyncDataClassWithComputer", 1, 2), true, DeviceSyncType_None, 2},
      {"refused", SyncAnswer("SDMessageRefuseToSyncDataClassWithComputer", "SDSyncTypeSlow", 1), false,
       DeviceSyncType_None, 0},
      {"refused, other case", SyncAnswer("sdmessagerefusetosyncdataclasswithcomputer", "SDSyncTypeSlow", 1), false,
       DeviceSyncType_None, 0},
      {"cancelled", SyncAnswer("SDMessageCancelSession", "SDSyncTypeSlow", 1), false, DeviceSyncType_None, 0},
      {"short refusal", CVariant(Items{"SDMessageRefuseToSyncDataClassWithComputer", "com.apple.Notes"}), false,
       DeviceSyncType_None, 0},
      {"five elements", CVariant(Items{"SDMessageSyncDataClassWithComputer", "c", "a", "n", "SDSyncTypeSlow"}), false,
       DeviceSyncType_None, 0},
      {"number is text", SyncAnswer("SDMessageSyncDataClassWithComputer", "SDSyncTypeSlow", "106"), false,
       DeviceSyncType_None, 0},
      {"name is no text", CVariant(Items{5, "c", "a", "n", "SDSyncTypeSlow", 1}), false, DeviceSyncType_None, 0},
      {"no array", CVariant("SDMessageSyncDataClassWithComputer"), false, DeviceSyncType_None, 0},
  };
  for (const Case& c : cases) {
    auto& fake = FakeServiceConnection::Install();
    fake.QueueMessage(c.answer, true);
    // Both start away from None and 0, so a failure that leaves them unwritten shows.
    DeviceSyncType type = DeviceSyncType_Reset;
    int number = -1;
    bool ok = CIOSDevice::SendSyncDataClass(kConn, "com.apple.Notes", 106, type, number);
    EXPECT_EQ(ok, c.result) << c.name;
    if (c.result) {
      EXPECT_EQ(type, c.type) << c.name;
      EXPECT_EQ(number, c.number) << c.name;
    } else {
      EXPECT_EQ(type, DeviceSyncType_None) << c.name;
      EXPECT_EQ(number, 0) << c.name;
    }
  }
}

TEST(MobileSync, SyncRequestWithoutAnswerFails) {
  // Nothing is queued, so the read for the answer finds no data.
  FakeServiceConnection::Install();
  DeviceSyncType type;
  int number;
  EXPECT_FALSE(CIOSDevice::SendSyncDataClass(kConn, "com.apple.Notes", 106, type, number));
}

TEST(MobileSync, BatchAnswers) {
  struct Case {
    const char* name;
    CVariant batch;
    bool result;
    bool more;
  };
  // An absent flag, or one that is text, ends the series. 1LL << 40 has 32 zero low bits, so
  // cutting it to a 32-bit int would turn "more" into "last".
  const Case cases[] = {
      {"more as integer", Batch({"1"}, 1), true, true},
      {"last as integer", Batch({"1"}, 0), true, false},
      {"more as boolean", Batch({"1"}, true), true, true},
      {"last as boolean", Batch({"1"}, false), true, false},
      {"more as large integer", Batch({"1"}, 1LL << 40), true, true},
      {"flag is text", Batch({"1"}, "1"), true, false},
      {"no flag", CVariant(Items{"SDMessageProcessChanges", "com.apple.Notes", CVariant()}), true, false},
      {"name only", CVariant(Items{"SDMessageProcessChanges"}), true, false},
      {"cancelled", CVariant(Items{"SDMessageCancelSession", "c", "reason", 1}), false, false},
      {"cancelled, other case", CVariant(Items{"sdmessagecancelsession", "c", "reason", 1}), false, false},
      {"empty name", CVariant(Items{"", "c", CVariant(std::map<std::string, CVariant>{}), 1}), false, false},
      {"name is no text", CVariant(Items{3, "c", CVariant(std::map<std::string, CVariant>{}), 1}), false, false},
      {"empty array", CVariant(Items{}), false, false},
      {"dictionary", CVariant(std::map<std::string, CVariant>{{"a", CVariant(1)}}), false, false},
  };
  for (const Case& c : cases) {
    for (bool xml : {false, true}) {
      auto& fake = FakeServiceConnection::Install();
      fake.QueueMessage(c.batch, xml);
      CVariant entities;
      // Starts as the opposite of the expected value, so each row proves that the call wrote it,
      // on failure too.
      bool more = !c.more;
      EXPECT_EQ(CIOSDevice::ReceiveChangesEntitiesFromDevice(kConn, entities, more), c.result) << c.name;
      EXPECT_EQ(more, c.more) << c.name;
    }
  }
}

TEST(MobileSync, BatchReceiveFailures) {
  auto& fake = FakeServiceConnection::Install();
  CVariant entities;
  bool more = true;
  // Nothing is queued yet. The flag started as true, so the next check shows that a failed receive
  // clears it and a loop that depends on it ends.
  EXPECT_FALSE(CIOSDevice::ReceiveChangesEntitiesFromDevice(kConn, entities, more));
  EXPECT_FALSE(more);
  fake.QueueFrame("");  // a zero-length frame carries no batch
  EXPECT_FALSE(CIOSDevice::ReceiveChangesEntitiesFromDevice(kConn, entities, more));
  fake.QueueFrame("not a property list");
  EXPECT_FALSE(CIOSDevice::ReceiveChangesEntitiesFromDevice(kConn, entities, more));
  fake.incoming.push_back(BigEndian32(0x7FFFFFFF));  // a length beyond the frame bound
  EXPECT_FALSE(CIOSDevice::ReceiveChangesEntitiesFromDevice(kConn, entities, more));
}

TEST(MobileSync, ClassMessages) {
  auto& fake = FakeServiceConnection::Install();
  EXPECT_EQ(CIOSDevice::GetAllRecordsFromDevice(kConn, "com.apple.Bookmarks"), 0);
  EXPECT_EQ(CIOSDevice::GetChangesFromDevice(kConn, "com.apple.Bookmarks"), 0);
  EXPECT_TRUE(CIOSDevice::AcknowledgeChangesFromDevice(kConn, "com.apple.Bookmarks"));
  fake.QueueMessage(CVariant(Items{"SDMessageDeviceFinishedSession"}), false);
  CIOSDevice::InterEndMobileSync(kConn, "com.apple.Bookmarks");
  EXPECT_TRUE(fake.incoming.empty());  // the answer was read
  // In the order of the four calls above, as the sent messages are compared by position.
  const char* names[] = {"SDMessageGetAllRecordsFromDevice", "SDMessageGetChangesFromDevice",
                         "SDMessageAcknowledgeChangesFromDevice", "SDMessageFinishSessionOnDevice"};
  auto sent = fake.SentMessages();
  ASSERT_EQ(sent.size(), 4u);
  for (size_t i = 0; i < sent.size(); ++i) {
    const Items& message = ItemsOf(sent[i]);
    ASSERT_EQ(message.size(), 2u);
    EXPECT_EQ(message[0].Get(), names[i]);
    EXPECT_EQ(message[1].Get(), "com.apple.Bookmarks");
  }
}

TEST(MobileSync, FailedSends) {
  auto& fake = FakeServiceConnection::Install();
  CMobileExportFun::get_instance()->AMDServiceConnectionSend = &FailingSend;
  EXPECT_EQ(CIOSDevice::GetAllRecordsFromDevice(kConn, "c"), 3001);
  EXPECT_EQ(CIOSDevice::GetChangesFromDevice(kConn, "c"), 3001);
  // The acknowledgement reports true although its send failed, unlike the two requests, which give
  // 3001.
  EXPECT_TRUE(CIOSDevice::AcknowledgeChangesFromDevice(kConn, "c"));
  // Queued so that a read after the failed finish would have something to take and would be
  // counted.
  fake.QueueMessage(CVariant(Items{"answer"}), false);
  CIOSDevice::InterEndMobileSync(kConn, "c");
  EXPECT_EQ(fake.receiveCalls, 0);  // nothing is read after a failed finish
}

CVariant ICloudNotes() {
  CVariant notes;
  // In lower case, so a test that relies on this entry also shows that the match ignores case.
  notes.Add("Sources", CVariant(Items{"Local", "icloud"}));
  CVariant domain;
  domain.Add("Notes", notes);
  return domain;
}

// Counts the calls and gathers the ids separately, since an empty batch still makes a call but
// adds no id.
class TestNotes : public CSyncModuleBase {
 public:
  // 300 and 106 differ from the base's defaults of 100 and 102, so a request that carries them
  // shows that the subclass's values are used.
  explicit TestNotes(CIOSDevice* device) : CSyncModuleBase(device) {
    m_strDataClass = "com.apple.Notes";
    m_strDataSyncKey = "Notes";
    m_iDLMajorVersion = 300;
    m_iDataClassVersion = 106;
  }
  int ParseRecord(std::map<std::string, CVariant>* records) override {
    ++calls;
    for (const auto& record : *records)
      ids.push_back(record.first);
    return 0;
  }
  int calls = 0;
  std::vector<std::string> ids;
};

// The phone's side up to the batches: version offer, ready, sync answer of the given kind.
void QueueHandshake(FakeServiceConnection& fake, const char* kind = "SDSyncTypeSlow") {
  // These answer the version exchange and the sync request in this order, so whatever a test
  // queues next is read as the first batch.
  fake.QueueMessage(CVariant(Items{"DLMessageVersionExchange", 300, 100}), false);
  fake.QueueMessage(CVariant(Items{"DLMessageDeviceReady"}), false);
  fake.QueueMessage(SyncAnswer("SDMessageSyncDataClassWithComputer", kind, 106), false);
}

// One name per message in the order sent, which lets a whole conversation be compared as a list.
// Each message must be an array with its name in front.
std::vector<std::string> SentNames(const FakeServiceConnection& fake) {
  std::vector<std::string> names;
  for (const CVariant& message : fake.SentMessages())
    names.push_back(ItemsOf(message)[0].Get());
  return names;
}

TEST(SyncModuleBase, BaseVersions) {
  struct Bare : CSyncModuleBase {
    using CSyncModuleBase::CSyncModuleBase;
    int ParseRecord(std::map<std::string, CVariant>*) override { return 0; }
    bool Defaults() const { return m_iDLMajorVersion == 100 && m_iDLMinorVersion == 100 && m_iDataClassVersion == 102; }
  };
  CIOSDevice device(nullptr);
  EXPECT_TRUE(Bare(&device).Defaults());
}

TEST(SyncModuleBase, ReadsBatchesInOrder) {
  auto& fake = InstallPhone();
  gPhone.dataSync = ICloudNotes();  // records arrive, so iCloud does not matter
  QueueHandshake(fake);
  // The flag is 1, then true, then 0, which ends the series. The records reach ParseRecord batch
  // by batch, giving three calls and four ids.
  fake.QueueMessage(Batch({"1", "2"}, 1), false);
  fake.QueueMessage(Batch({"3"}, true), false);
  fake.QueueMessage(Batch({"4"}, 0), false);
  // The answer to the finish message. It has to be read as well, or the queue would not be empty
  // at the end.
  fake.QueueMessage(CVariant(Items{"SDMessageDeviceFinishedSession"}), false);
  CIOSDevice device(nullptr);
  TestNotes notes(&device);
  EXPECT_EQ(notes.Parse(true), 0);
  EXPECT_EQ(notes.calls, 3);
  EXPECT_EQ(notes.ids, (std::vector<std::string>{"1", "2", "3", "4"}));
  // Three batches bring three acknowledgements, the last batch included, before the finish.
  EXPECT_EQ(SentNames(fake),
            (std::vector<std::string>{"DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice",
                                      "SDMessageGetAllRecordsFromDevice", "SDMessageAcknowledgeChangesFromDevice",
                                      "SDMessageAcknowledgeChangesFromDevice", "SDMessageAcknowledgeChangesFromDevice",
                                      "SDMessageFinishSessionOnDevice", "DLMessageDisconnect"}));
  auto sent = fake.SentMessages();
  EXPECT_EQ(ItemsOf(sent[0])[2].ToInt(), 300);
  EXPECT_EQ(ItemsOf(sent[1])[4].ToInt(), 106);
  EXPECT_EQ(ItemsOf(sent.back())[1].Get(), "All done, thanks for the memories");
  EXPECT_TRUE(fake.incoming.empty());
  EXPECT_EQ(gPhone.invalidated, 1);
}

TEST(SyncModuleBase, RecordRequestBySyncType) {
  struct Case {
    // True asks for all records whatever kind the phone answers. False asks for changes only after
    // a fast answer; after slow or reset the full set is requested all the same.
    bool all;
    const char* kind;
    const char* request;
  };
  const Case cases[] = {
      {true, "SDSyncTypeFast", "SDMessageGetAllRecordsFromDevice"},
      {false, "SDSyncTypeFast", "SDMessageGetChangesFromDevice"},
      {false, "SDSyncTypeSlow", "SDMessageGetAllRecordsFromDevice"},
      {false, "SDSyncTypeReset", "SDMessageGetAllRecordsFromDevice"},
  };
  for (const Case& c : cases) {
    auto& fake = InstallPhone();
    QueueHandshake(fake, c.kind);
    // No answer to the finish message is queued in these runs, and the result is still 0.
    fake.QueueMessage(Batch({"1"}, 0), false);
    CIOSDevice device(nullptr);
    TestNotes notes(&device);
    EXPECT_EQ(notes.Parse(c.all), 0);
    EXPECT_EQ(SentNames(fake).at(2), c.request) << c.kind << c.all;
  }
}

TEST(SyncModuleBase, Results) {
  enum Script { kNoService, kBadOffer, kRefused, kEmptyBatches, kNoDictionary, kBrokenAfterRecords, kBrokenAtOnce };
  struct Case {
    const char* name;
    Script script;
    bool iCloud;
    // In these rows 8 takes the place of the result when iCloud is listed and no record came: for
    // 3000, for 3003 and for the 0 of empty batches. It does not replace the 3002 that follows a
    // parsed record.
    int result;
    int parseCalls;
  };
  const Case cases[] = {
      {"no service", kNoService, false, 3000, 0},
      {"no service, iCloud", kNoService, true, 8, 0},
      {"version offer malformed", kBadOffer, false, 3002, 0},
      {"refused", kRefused, false, 3003, 0},
      {"refused, iCloud", kRefused, true, 8, 0},
      {"only empty batches", kEmptyBatches, false, 0, 2},
      {"only empty batches, iCloud", kEmptyBatches, true, 8, 2},
      {"batch without a dictionary", kNoDictionary, false, 0, 1},
      {"reply broken after records, iCloud", kBrokenAfterRecords, true, 3002, 1},
      {"reply broken at once", kBrokenAtOnce, false, 3002, 0},
  };
  for (const Case& c : cases) {
    auto& fake = InstallPhone();
    if (c.iCloud)
      gPhone.dataSync = ICloudNotes();
    gPhone.serviceStarts = c.script != kNoService;
    switch (c.script) {
      case kNoService:
        break;
      case kBadOffer:
        // The major version is text instead of a number, which makes the offer malformed and gives
        // 3002.
        fake.QueueMessage(CVariant(Items{"DLMessageVersionExchange", "300", 100}), false);
        break;
      case kRefused:
        fake.QueueMessage(CVariant(Items{"DLMessageVersionExchange", 300, 100}), false);
        fake.QueueMessage(CVariant(Items{"DLMessageDeviceReady"}), false);
        fake.QueueMessage(CVariant(Items{"SDMessageRefuseToSyncDataClassWithComputer", "com.apple.Notes"}), false);
        break;
      case kEmptyBatches:
        QueueHandshake(fake);
        // An empty dictionary is still handed to ParseRecord, which gives two calls, but it does
        // not count as a record, so with iCloud the result is 8.
        fake.QueueMessage(Batch({}, 1), false);
        fake.QueueMessage(Batch({}, 0), false);
        break;
      case kNoDictionary:
        QueueHandshake(fake);
        // Text where the records belong does not end the read: the flag says more follow, and the
        // one expected call belongs to the next batch.
        fake.QueueMessage(CVariant(Items{"SDMessageProcessChanges", "com.apple.Notes", "none", 1}), false);
        fake.QueueMessage(Batch({"1"}, 0), false);
        break;
      case kBrokenAfterRecords:
        QueueHandshake(fake);
        fake.QueueMessage(Batch({"1"}, 1), false);
        // The first batch promises more, so the broken list is read as the second one, when record
        // 1 has already been parsed.
        fake.QueueFrame("<plist>broken");
        break;
      case kBrokenAtOnce:
        QueueHandshake(fake);
        // An array whose name is empty fails as a batch, so the read ends before any record.
        fake.QueueMessage(CVariant(Items{""}), false);
        break;
    }
    CIOSDevice device(nullptr);
    TestNotes notes(&device);
    EXPECT_EQ(notes.Parse(true), c.result) << c.name;
    EXPECT_EQ(notes.calls, c.parseCalls) << c.name;
    auto names = SentNames(fake);
    // Without a connection there is nowhere to send and nothing to close, so the session checks
    // below do not apply.
    if (c.script == kNoService) {
      EXPECT_TRUE(names.empty()) << c.name;
      EXPECT_EQ(gPhone.invalidated, 0) << c.name;
      continue;
    }
    // Every started session ends with the finish and disconnect messages and is closed.
    ASSERT_GE(names.size(), 2u) << c.name;
    EXPECT_EQ(names[names.size() - 2], "SDMessageFinishSessionOnDevice") << c.name;
    EXPECT_EQ(names.back(), "DLMessageDisconnect") << c.name;
    EXPECT_EQ(gPhone.invalidated, 1) << c.name;
  }
}

// A device that says more batches follow without end: the read stops at the bound; what came stays.
TEST(SyncModuleBase, EndlessBatchesStopAtTheBound) {
  auto& fake = InstallPhone();
  QueueHandshake(fake);
  // One batch more than the bound, all saying that more follow, so the stop comes from the bound
  // and not from an empty queue.
  for (int i = 0; i <= CSyncModuleBase::kMaxReadBatches; ++i)
    fake.QueueMessage(Batch({std::to_string(i)}, 1), false);
  CIOSDevice device(nullptr);
  TestNotes notes(&device);
  EXPECT_EQ(notes.Parse(true), 9);
  EXPECT_EQ(notes.calls, CSyncModuleBase::kMaxReadBatches);
  EXPECT_EQ(SentNames(fake).back(), "DLMessageDisconnect");
}

TEST(SyncModuleBase, ICloudSources) {
  struct Case {
    const char* name;
    CVariant domain;
    bool result;
  };
  // These four values each break one condition: Sources must be an array that lists iCloud, inside
  // a dictionary stored under the class asked for. The right word as plain text does not count.
  CVariant localOnly;
  localOnly.Add("Notes", CVariant(std::map<std::string, CVariant>{{"Sources", CVariant(Items{"Local"})}}));
  CVariant sourcesText;
  sourcesText.Add("Notes", CVariant(std::map<std::string, CVariant>{{"Sources", CVariant("iCloud")}}));
  CVariant entryText;
  entryText.Add("Notes", CVariant("iCloud"));
  CVariant otherClass;
  otherClass.Add("Bookmarks", CVariant(std::map<std::string, CVariant>{{"Sources", CVariant(Items{"iCloud"})}}));
  const Case cases[] = {
      {"listed, any case", ICloudNotes(), true}, {"local only", localOnly, false},
      {"sources are text", sourcesText, false},  {"entry is text", entryText, false},
      {"other class", otherClass, false},        {"domain is no dictionary", CVariant(Items{"iCloud"}), false},
      {"no domain", CVariant(), false},
  };
  for (const Case& c : cases) {
    InstallPhone();
    gPhone.dataSync = c.domain;
    CIOSDevice device(nullptr);
    EXPECT_EQ(device.CheckOpeniCloud("Notes"), c.result) << c.name;
  }
}

TEST(SyncModuleBaseDeath, EmptyDataClassStops) {
  // Sets no data class, unlike TestNotes, and that is the one condition under test.
  struct Unnamed : CSyncModuleBase {
    using CSyncModuleBase::CSyncModuleBase;
    int ParseRecord(std::map<std::string, CVariant>*) override { return 0; }
  };
  CIOSDevice device(nullptr);
  Unnamed module(&device);
  // EXPECT_DEATH runs the call in a child process and looks for this text in its error output, so
  // the message must go on naming the field.
  EXPECT_DEATH(module.Parse(true), "m_strDataClass");
}

}  // namespace
