// The notes module over a scripted phone: records read (kinds, times in the phone's offset), the change session
// (ids, normalised times, now from the test's clock, answers), the deletion session, under a zone of the computer
// that must play no part.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Kelvoro/DatabaseParse/Notes/IOSNotes.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ScopedZone.h"
#include "SyncScript.h"

namespace {

using namespace sync_test;

// Runs the read, change and delete sessions of the notes module against a scripted phone and looks
// at both ends: the lists handed back to the caller and the messages the phone received. For
// reading, QueueRead lines up batches of records. For writing, WritePhone answers the session, and
// its Changes and Records helpers take the sent messages apart. Note times are texts in the
// phone's offset on the caller's side and seconds since 2001 in the records, so a mix-up of zones
// shows as a wrong hour.
const char kNotes[] = "com.apple.Notes";
// 2019-01-18 12:00:00 UTC in seconds since 2001; the test's now is an hour later.
constexpr double kJanuary = 569505600;
double TestNow() { return kJanuary + 3600; }

// Takes the keys by value and adds the entity name, so a test lists only the fields it cares
// about.
CVariant Note(Dict keys) {
  keys["com.apple.syncservices.RecordEntityName"] = CVariant("com.apple.notes.Note");
  return CVariant(keys);
}

class NotesTest : public ::testing::Test {
 protected:
  // A device whose phone is `offset` seconds from UTC, the computer in Adelaide (+10:30 in January).
  void SetUp() override {
    fake = &InstallPhone();
    gPhone.timeZoneOffset = CVariant(offset);
    device.GetDeviceBasicInfo();
    // The clock is a static pointer shared by the whole program, so TearDown has to put the
    // earlier one back for the tests that follow.
    CIOSNotes::s_pfnNow = &TestNow;
  }
  void TearDown() override { CIOSNotes::s_pfnNow = saved; }

  // Declared first, so it is in force before the device is built and is destroyed after it.
  ScopedZone adelaide{"Australia/Adelaide"};
  double offset = 3600;
  FakeServiceConnection* fake = nullptr;
  CIOSDevice device{nullptr};
  // Initialised when the fixture object is built, which is before SetUp replaces the pointer.
  double (*saved)() = CIOSNotes::s_pfnNow;
};

boost::shared_ptr<Tavro_Notes> MakeNote(int operation, const std::string& id, const std::string& created,
                                        const std::string& modified) {
  boost::shared_ptr<Tavro_Notes> note(new Tavro_Notes);
  // The tests show how the numbers act: 1 adds under a new key, 2 changes the note with the given
  // id, and notes with 0 or 3 are not sent.
  note->Operator = static_cast<Tavro_OperationType>(operation);
  note->ID = id;
  note->Subject = "subject " + id;
  note->Content = "content " + id;
  note->CreateTime = created;
  note->ModifyTime = modified;
  return note;
}

TEST_F(NotesTest, RecordsReadInThePhonesOffset) {
  // Record 3 gives one date as a date value and one as a plain number, and both are read; its
  // fraction .9 is dropped, so 60.9 shows as 13:01:00. A subject that is a number and a date that
  // is text read as empty.
  Dict batch{
      {"3", Note({{"author", CVariant("Ann")},
                  {"content", CVariant("<b>hi</b>")},
                  {"contentType", CVariant("html")},
                  {"subject", CVariant(5)},
                  {"dateCreated", Date(kJanuary)},
                  {"dateModified", CVariant(kJanuary + 60.9)}})},
      {"1", Note({{"dateCreated", CVariant("2019/01/18")}})},
      {"2", CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant(7)}})},
      {"4", CVariant(Dict{{"subject", CVariant("no entity")}})},
      {"5", CVariant("not a record")},
      {"6", CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant("com.apple.other")}})},
  };
  QueueRead(*fake, kNotes, {batch, Dict{{"0", Note({})}}});
  CIOSNotes notes(&device);
  EXPECT_EQ(notes.Parse(true), 0);
  std::vector<std::vector<std::string>> got;
  for (const auto& n : notes.m_listNotes)
    got.push_back({n->ID, n->Author, n->Content, n->ContentType, n->Subject, n->CreateTime, n->ModifyTime});
  // Records 2, 4 and 5 are missing because they have no entity name in text form. Record 6 stays
  // although it names another entity. The order is by key within a batch, then batch by batch,
  // which puts "0" last.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{
                     {"1", "", "", "", "", "", ""},
                     {"3", "Ann", "<b>hi</b>", "html", "", "2019/01/18 13:00:00", "2019/01/18 13:01:00"},
                     {"6", "", "", "", "", "", ""},
                     {"0", "", "", "", "", "", ""}}));
  EXPECT_EQ(SentNames(*fake)[0], "DLMessageVersionExchange");
  EXPECT_EQ(ItemsOf(fake->SentMessages()[0])[2].ToInt(), 300);
  EXPECT_EQ(ItemsOf(fake->SentMessages()[1])[4].ToInt(), 106);
}

TEST_F(NotesTest, ReadWithoutNotesOnICloudIs8) {
  gPhone.dataSync = ICloud("Notes");
  // The read itself succeeds with an empty batch. Code 8 comes from the combination of no notes
  // and the Notes setting of iCloud on the phone.
  QueueRead(*fake, kNotes, {Dict{}});
  CIOSNotes notes(&device);
  EXPECT_EQ(notes.Parse(true), 8);
}

TEST_F(NotesTest, ChangesWithIdsAndNormalisedTimes) {
  WritePhone phone(kNotes);
  phone.Install(*fake);
  Tavro_NotesList list{MakeNote(1, "host-1", "2019/1/18 13:00:00", "2019/01/18 13:30:00"),
                       MakeNote(1, "host-2", "", "not a time"),
                       MakeNote(2, "7", "2018/12/31 23:00:00", "2000/01/01 00:00:00"),
                       MakeNote(2, "8", "", ""),
                       MakeNote(0, "9", "", ""),
                       MakeNote(3, "10", "", "")};
  CIOSNotes notes(&device);
  EXPECT_EQ(notes.UpdateNotes(list), 0);
  auto changes = WritePhone::Changes(*fake);
  // Additions and changes travel together in one message.
  ASSERT_EQ(changes.size(), 1u);
  const Items& message = ItemsOf(changes[0]);
  EXPECT_EQ(message[1].Get(), kNotes);
  EXPECT_EQ(message[3].ToInt(), 1);
  EXPECT_EQ(Texts(message[4].GetP<Dict>()->at("SyncDeviceLinkEntityNamesKey")),
            std::vector<std::string>{"com.apple.notes.Note"});
  const Dict& records = WritePhone::Records(changes[0]);
  // Six notes went in, but those with operation 0 and 3 produce no record.
  ASSERT_EQ(records.size(), 4u);
  // Added notes went under new keys and came back with the phone's ids.
  std::vector<std::string> keys;
  // New keys cannot be predicted, so each is replaced by "new", and sorting makes the comparison
  // independent of where they fall in the map.
  for (const auto& r : records)
    keys.push_back(IsNewKey(r.first) ? "new" : r.first);
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (std::vector<std::string>{"7", "8", "new", "new"}));
  auto it = list.begin();
  const Tavro_Notes& first = **it++;
  const Tavro_Notes& second = **it++;
  const Tavro_Notes& changed = **it++;
  const Tavro_Notes& emptyTimes = **it++;
  // Ids starting with P are the ones the scripted phone assigns. UpdateNotes writes them into the
  // caller's own list, in place of "host-1" and "host-2".
  EXPECT_EQ(first.ID.substr(0, 1), "P");
  EXPECT_EQ(second.ID.substr(0, 1), "P");
  EXPECT_NE(first.ID, second.ID);
  EXPECT_EQ((*it++)->ID, "9");
  EXPECT_EQ((*it)->ID, "10");
  // Times: the phone's offset (+1 h) both ways; an empty or malformed text is now; a change is modified now.
  EXPECT_EQ(first.CreateTime, "2019/01/18 13:00:00");
  EXPECT_EQ(first.ModifyTime, "2019/01/18 13:30:00");
  // Now is 13:00 UTC, which is 14:00 in the phone's offset.
  EXPECT_EQ(second.CreateTime, "2019/01/18 14:00:00");
  EXPECT_EQ(second.ModifyTime, "2019/01/18 14:00:00");
  EXPECT_EQ(changed.CreateTime, "2018/12/31 23:00:00");
  // The modification time given for a changed note, in the year 2000, is ignored.
  EXPECT_EQ(changed.ModifyTime, "2019/01/18 14:00:00");
  // For a changed note the caller's empty creation time stays empty, even though the record sent
  // for it carries now, as the check on record 8 shows.
  EXPECT_EQ(emptyTimes.CreateTime, "");
  const Dict& seven = *records.at("7").GetP<Dict>();
  EXPECT_EQ(seven.at("dateCreated").m_vType, VariantType_Date);
  // 23:00 on the phone less its one hour is 22:00 UTC.
  EXPECT_DOUBLE_EQ(seven.at("dateCreated").Get<double>(), 567986400);  // 2018-12-31 22:00:00 UTC
  EXPECT_DOUBLE_EQ(seven.at("dateModified").Get<double>(), TestNow());
  EXPECT_DOUBLE_EQ(records.at("8").GetP<Dict>()->at("dateCreated").Get<double>(), TestNow());
  EXPECT_EQ(seven.at("subject").Get(), "subject 7");
  EXPECT_EQ(seven.at("author").Get(), "");
  EXPECT_EQ(seven.at("com.apple.syncservices.RecordEntityName").Get(), "com.apple.notes.Note");
  EXPECT_EQ(SentNames(*fake).back(), "SDMessageFinishSessionOnDevice");
  EXPECT_EQ(gPhone.invalidated, 1);
}

// A phone on universal time: a note written and read back shows the same times, whatever the computer's zone.
TEST_F(NotesTest, OffsetZeroIsUniversalTimeBothWays) {
  gPhone.timeZoneOffset = CVariant(0.0);
  // SetUp has already read an offset of one hour, so the device must read its information again to
  // see 0.
  device.GetDeviceBasicInfo();
  WritePhone phone(kNotes);
  phone.Install(*fake);
  // One time in January and one in July: Adelaide changes its clocks between them, so use of the
  // computer's zone could not cancel out for both.
  Tavro_NotesList list{MakeNote(1, "a", "2019/01/18 12:00:00", "2019/07/18 12:00:00")};
  CIOSNotes writer(&device);
  ASSERT_EQ(writer.UpdateNotes(list), 0);
  const std::vector<CVariant> changes = WritePhone::Changes(*fake);
  // The record sits under a generated key, so it is taken as the only entry of the map.
  const Dict& record = *WritePhone::Records(changes.at(0)).begin()->second.GetP<Dict>();
  EXPECT_DOUBLE_EQ(record.at("dateCreated").Get<double>(), kJanuary);
  auto& again = InstallPhone();
  gPhone.timeZoneOffset = CVariant(0.0);
  // The very date values that were written are served as a read, which closes the round trip.
  QueueRead(
      again, kNotes,
      {Dict{{"1", Note({{"dateCreated", record.at("dateCreated")}, {"dateModified", record.at("dateModified")}})}}});
  CIOSNotes reader(&device);
  ASSERT_EQ(reader.Parse(true), 0);
  EXPECT_EQ(reader.m_listNotes.front()->CreateTime, "2019/01/18 12:00:00");
  EXPECT_EQ(reader.m_listNotes.front()->ModifyTime, "2019/07/18 12:00:00");
}

TEST_F(NotesTest, ChangeAnswersAndStarts) {
  struct Row {
    const char* name;
    bool refuse;
    // Replaces the phone's answer to the change message by returning true; null leaves the normal
    // answer.
    std::function<bool(int, const CVariant&, CVariant&)> fault;
    int result;
    bool finished;
  } rows[] = {
      {"accepted", false, nullptr, 0, true},
      {"start refused", true, nullptr, 3003, false},
      {"two elements", false,
       [](int, const CVariant&, CVariant& a) {
         a = CVariant(Items{"x", kNotes});
         return true;
       },
       9, false},
      {"four elements", false,
       [](int, const CVariant&, CVariant& a) {
         a = CVariant(Items{"x", kNotes, CVariant(Dict{}), "y"});
         return true;
       },
       9, false},
      {"cancel", false,
       [](int, const CVariant&, CVariant& a) {
         a = CVariant(Items{"SDMessageCancelSession", kNotes, "no"});
         return true;
       },
       9, false},
      {"no answer", false,
       [](int, const CVariant&, CVariant& a) {
         a = CVariant();
         return true;
       },
       3002, false},
      {"ids no map", false,
       [](int, const CVariant&, CVariant& a) {
         a = CVariant(Items{"x", kNotes, "none"});
         return true;
       },
       0, true},
  };
  // Only an answer of three elements that is not a cancel is accepted; two, four or a cancel give
  // 9. No answer at all gives 3002 and a refused start 3003. The finishing message is expected
  // after success alone, but the connection is invalidated once in every row.
  for (const Row& r : rows) {
    // A new phone for each row, so the sent messages and the count of invalidations start afresh.
    auto& fake = InstallPhone();
    WritePhone phone(kNotes);
    phone.refuse = r.refuse;
    phone.fault = r.fault;
    phone.Install(fake);
    Tavro_NotesList list{MakeNote(1, "host", "", ""), MakeNote(2, "5", "", "")};
    CIOSNotes notes(&device);
    EXPECT_EQ(notes.UpdateNotes(list), r.result) << r.name;
    EXPECT_EQ(SentNames(fake).back() == "SDMessageFinishSessionOnDevice", r.finished) << r.name;
    EXPECT_EQ(gPhone.invalidated, 1) << r.name;
    if (std::string(r.name) == "ids no map") {
      EXPECT_TRUE(IsNewKey(list.front()->ID)) << list.front()->ID;  // keeps the key it was sent with
    }
  }
}

TEST_F(NotesTest, DeletionsAndEmptyLists) {
  WritePhone phone(kNotes);
  phone.Install(*fake);
  CommonPathParamList items;
  // The repeated 4 must collapse into one record, which leaves two for three items.
  for (const char* id : {"4", "9", "4"}) {
    boost::shared_ptr<CommonPathParam> item(new CommonPathParam);
    item->ID = id;
    items.push_back(item);
  }
  CIOSNotes notes(&device);
  EXPECT_EQ(notes.DeleteNotes(items), 0);
  // An empty list still runs a whole session and returns 0. That is why three change messages are
  // counted below, one for each call.
  CommonPathParamList none;
  EXPECT_EQ(notes.DeleteNotes(none), 0);
  // A list whose only note has operation 0 ends up like an empty one.
  Tavro_NotesList noNotes{MakeNote(0, "1", "", "")};
  EXPECT_EQ(notes.UpdateNotes(noNotes), 0);
  auto changes = WritePhone::Changes(*fake);
  ASSERT_EQ(changes.size(), 3u);
  const Dict& deleted = WritePhone::Records(changes[0]);
  ASSERT_EQ(deleted.size(), 2u);
  // A deletion record is just the id given as both key and value.
  EXPECT_EQ(deleted.at("4").Get(), "4");
  EXPECT_EQ(deleted.at("9").Get(), "9");
  EXPECT_EQ(ItemsOf(changes[1]).size(), 4u);  // no records: four elements
  EXPECT_EQ(ItemsOf(changes[2]).size(), 4u);

  auto& cancelling = InstallPhone();
  WritePhone refusing(kNotes);
  refusing.fault = [](int, const CVariant&, CVariant& a) {
    a = CVariant(Items{"SDMessageCancelSession", kNotes, "no"});
    return true;
  };
  refusing.Install(cancelling);
  // The same items that were deleted before now meet a cancel: the call gives 9 and must not send
  // the finishing message.
  EXPECT_EQ(notes.DeleteNotes(items), 9);
  EXPECT_NE(SentNames(cancelling).back(), "SDMessageFinishSessionOnDevice");
}

}  // namespace
