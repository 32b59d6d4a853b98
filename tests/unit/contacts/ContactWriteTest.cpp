// The contacts module's writes over a phone that answers as it goes: contact records (plain and modify
// rules), the six item writers, the memberships, the two sessions and what failures leave.
#include <gtest/gtest.h>

#include <cstring>

#include "ContactScript.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

using namespace contact_test;
using Contact = boost::shared_ptr<Tavro_ContactInfo>;

// Both constants count seconds from 2001-01-01 00:00 UTC. -650894400 / 86400 is -7533.5 days, and
// the half day makes it noon; -315705600 / 86400 is -3654 whole days.
constexpr double kBirthday1980 = -650894400;  // 1980-05-17 12:00 UTC
constexpr double kDay19901231 = -315705600;   // 1990-12-31 00:00 UTC

// Ann (1) with phones, an e-mail, a date, a photo and a group; Bo (2); the groups Family (30) and Work (31).
std::vector<Dict> Phonebook() {
  Dict batch;
  batch["1"] = Record("Contact", {{"first name", CVariant("Ann")},
                                  {"last name", CVariant("Cole")},
                                  {"company name", CVariant("Acme")},
                                  {"nickname", CVariant("Annie")},
                                  {"birthday", Date(kBirthday1980)},
                                  {"image", Data("OLD")}});
  batch["2"] = Record("Contact", {{"first name", CVariant("Bo")}});
  batch["11"] = Item("Phone Number", {"1"}, {{"value", CVariant("555-1")}, {"type", CVariant("mobile")}});
  batch["12"] = Item("Phone Number", {"1"}, {{"value", CVariant("555-2")}, {"type", CVariant("work")}});
  batch["13"] = Item("Email Address", {"1"}, {{"value", CVariant("ann@x")}, {"type", CVariant("home")}});
  batch["14"] = Item("Date", {"1"}, {{"value", Date(0)}, {"type", CVariant("anniversary")}});
  batch["15"] = Item("Phone Number", {"2"}, {{"value", CVariant("555-3")}});
  batch["30"] = Record("Group", {{"name", CVariant("Family")}, {"members", CVariant(Items{"1"})}});
  // Work starts without members, so whatever a test later finds in it came from that test's joins.
  batch["31"] = Record("Group", {{"name", CVariant("Work")}, {"members", CVariant(Items{})}});
  return {batch};
}

// Fields a test leaves alone stay empty, and in a modify that has a meaning: empty texts clear the
// phone's values, while a birthday of 0 and empty item lists take over the cached ones.
Contact Change(const std::string& id, Tavro_OperationType operation) {
  Contact contact(new Tavro_ContactInfo);
  contact->ID = id;
  contact->Operator = operation;
  return contact;
}

// labelType is cast without a check, so a test can pass a bare number. Inside this helper the
// template parameter Item hides the function of that name.
template <typename Item>
boost::shared_ptr<Item> Entry(const std::string& id, Tavro_OperationType operation, int labelType = 99) {
  boost::shared_ptr<Item> item(new Item);
  item->ID = id;
  item->Operator = operation;
  item->LabelType = static_cast<Tavro_ContactItemLabelType>(labelType);
  return item;
}

// The id is that of the group to join or leave; the contact is the one whose Group list holds the
// entry.
boost::shared_ptr<Tavro_ContactGroupInfo> Membership(const std::string& group, Tavro_OperationType operation) {
  return Entry<Tavro_ContactGroupInfo>(group, operation);
}

// The bytes are copied without a closing zero, so Length is the only measure of the picture.
Tavro_ContactPhoto Photo(const std::string& bytes, Tavro_OperationType operation) {
  Tavro_ContactPhoto photo;
  photo.Data.reset(new unsigned char[bytes.size()]);
  std::memcpy(photo.Data.get(), bytes.data(), bytes.size());
  photo.Length = static_cast<int>(bytes.size());
  photo.Operation = operation;
  return photo;
}

// The length comes from m_nBufLen, because a shared array does not know its own. The value must
// hold data, as the pointer from GetP is used as it comes.
std::string Bytes(const CVariant& data) {
  return std::string(reinterpret_cast<const char*>(data.GetP<boost::shared_array<unsigned char>>()->get()),
                     data.m_nBufLen);
}

// The entity a change message carries.
std::string EntityOf(const CVariant& changes) {
  // The options are taken from the back and not by index, as a message without records is one
  // element shorter.
  const Items& items = ItemsOf(changes);
  const Dict& options = *items.back().GetP<Dict>();
  return ItemsOf(options.at("SyncDeviceLinkEntityNamesKey"))[0].Get();
}

// A test starts from a cache filled by reading Phonebook from the scripted phone; then WritePhone
// takes over the same connection and answers the writes. The tests compare three places: the
// messages sent, the cache inside contacts, and list, which UpdateContact changes for the host.
class ContactWrite : public NoSyncStartPause {
 protected:
  // Some tests call this again between cases to get back to Phonebook. The members stay the same
  // objects then, so settings made on phone have to be assigned anew. In such a direct call a
  // failed ASSERT leaves SetUp only, not the test.
  void SetUp() override {
    NoSyncStartPause::SetUp();
    fake = &InstallPhone();
    QueueRead(*fake, Phonebook());
    ASSERT_EQ(contacts.Parse(), 0);
    // Marks where the messages of the read end. It is taken before a write can add to them, so
    // that WriteNames can cut them off.
    readMessages = fake->SentMessages().size();
    phone.Install(*fake);
  }
  // The first element of each message the writes sent.
  std::vector<std::string> WriteNames() {
    auto names = SentNames(*fake);
    names.erase(names.begin(), names.begin() + readMessages);
    return names;
  }
  // The list is a member because UpdateContact works on the list itself: afterwards its entries
  // can be completed records or the cached contacts, and the tests look at them there.
  int Update(std::vector<Contact> changes) {
    list.assign(changes.begin(), changes.end());
    return contacts.UpdateContact(list);
  }
  // The records of the change message of the entity ("" when none was sent).
  const Dict& Sent(const std::string& entity) {
    // Static because Sent returns a reference, which must outlive the call.
    static const Dict kNone;
    // The first message of the entity is taken, so a test with several updates sees the earliest
    // one here. Its records are stored in sent to keep the returned reference valid.
    for (const CVariant& message : WritePhone::Changes(*fake))
      if (EntityOf(message) == "com.apple.contacts." + entity)
        return sent.emplace_back(WritePhone::Records(message)), sent.back();
    return kNone;
  }
  // Names come in the order of the messages and with repeats, so a test can check the order of the
  // writers and also that a kind was not sent.
  std::vector<std::string> Entities() {
    std::vector<std::string> names;
    for (const CVariant& message : WritePhone::Changes(*fake))
      names.push_back(EntityOf(message).substr(strlen("com.apple.contacts.")));
    return names;
  }
  const Tavro_ContactInfo& Cached(const std::string& id) { return *contacts.m_mapContacts.at(id); }
  // A missing key gives an empty variant and no exception, so a test can recognize a key that was
  // left out by VariantType_Empty.
  const CVariant& Key(const Dict& record, const std::string& key) {
    static const CVariant kNone;
    auto found = record.find(key);
    return found == record.end() ? kNone : found->second;
  }

  CIOSDevice device{nullptr};
  CTavroIOSContact contacts{&device};
  WritePhone phone;
  FakeServiceConnection* fake = nullptr;
  Tavro_ContactInfoList list;
  // A deque, since adding at its end leaves references to earlier elements valid; a vector could
  // move the dictionaries that Sent has handed out.
  std::deque<Dict> sent;
  size_t readMessages = 0;
};

// A modify sends the whole record, so a field must say what is to become of it. The text
// "zentrovanull" asks for the phone's value and an empty text clears it: the nickname goes out as
// "Annie", the company as "".
TEST_F(ContactWrite, ModifyCarriesTheWholeRecordAndKeepsMarkedTexts) {
  Contact ann = Change("1", Tavro_OperationType_Modify);
  ann->FirstName = "zentrovanull";
  ann->LastName = "Cole-Ives";
  ann->NickerName = "zentrovanull";
  ASSERT_EQ(Update({ann}), 0);
  const Dict& record = Sent("Contact").at("1").GetP<Dict>()[0];
  EXPECT_EQ(Key(record, "com.apple.syncservices.RecordEntityName").Get(), "com.apple.contacts.Contact");
  EXPECT_EQ(Key(record, "first name").Get(), "Ann");  // the phone's value kept
  EXPECT_EQ(Key(record, "last name").Get(), "Cole-Ives");
  EXPECT_EQ(Key(record, "nickname").Get(), "Annie");
  EXPECT_EQ(Key(record, "company name").m_vType, VariantType_String);  // empty, sent to clear it
  EXPECT_EQ(Key(record, "company name").Get(), "");
  // Texts that neither the host nor the phone had are sent as empty strings too, not left out.
  for (const char* key : {"middle name", "job title", "department", "notes"})
    EXPECT_EQ(Key(record, key).m_vType, VariantType_String) << key;
  EXPECT_EQ(Cached("1").FirstName, "Ann");
  EXPECT_EQ(Cached("1").LastName, "Cole-Ives");
  EXPECT_EQ(Cached("1").Company, "");
  // The host's record is completed as well: the mark is replaced by the value that was kept.
  EXPECT_EQ(list.front()->FirstName, "Ann");
  EXPECT_EQ(list.front()->ID, "1");
}

TEST_F(ContactWrite, ModifyBirthdays) {
  struct Case {
    double given;
    double sent;    // 0: no "birthday" key
    double record;  // the record's value afterwards
    double cached;
  };
  // In the second row 1.5 is treated like 1: no "birthday" goes out and the cache drops to 0, yet
  // the host's record keeps 1.5. The third row shows that a negative time is an ordinary birthday,
  // here one day before 2001.
  const Case cases[] = {
      {0, kBirthday1980, kBirthday1980, kBirthday1980},  // the phone keeps the cached birthday
      {1.5, 0, 1.5, 0},                                  // 1 clears it
      {-86400, -86400, -86400, -86400},
  };
  for (const Case& c : cases) {
    // The writes of a case change the cached birthday, so the phonebook is read afresh for the
    // next one.
    SetUp();
    Contact ann = Change("1", Tavro_OperationType_Modify);
    ann->BirthdayTime = c.given;
    ASSERT_EQ(Update({ann}), 0) << c.given;
    const CVariant& birthday = Key(*Sent("Contact").at("1").GetP<Dict>(), "birthday");
    // 0 marks the missing key in this table, so a birthday at exactly 2001-01-01 00:00 UTC could
    // not be listed as sent.
    if (c.sent == 0) {
      EXPECT_EQ(birthday.m_vType, VariantType_Empty) << c.given;
    } else {
      ASSERT_EQ(birthday.m_vType, VariantType_Date) << c.given;
      EXPECT_EQ(birthday.Get<double>(), c.sent) << c.given;
    }
    EXPECT_EQ(ann->BirthdayTime, c.record) << c.given;
    EXPECT_EQ(Cached("1").BirthdayTime, c.cached) << c.given;
  }
}

TEST_F(ContactWrite, ModifyPhotos) {
  struct Case {
    Tavro_OperationType head;
    const char* sent;  // null: no "image"
    const char* cached;
  };
  // The photo's Operation decides, not its bytes. All three cases pass "NEW", but None sends the
  // cached "OLD" again, Modify sends the new bytes and Delete leaves the key out of the record and
  // empties the cached photo.
  const Case cases[] = {
      {Tavro_OperationType_None, "OLD", "OLD"},
      {Tavro_OperationType_Modify, "NEW", "NEW"},
      {Tavro_OperationType_Delete, nullptr, ""},
  };
  for (const Case& c : cases) {
    SetUp();
    Contact ann = Change("1", Tavro_OperationType_Modify);
    ann->Photo = Photo("NEW", c.head);
    ASSERT_EQ(Update({ann}), 0) << c.head;
    const CVariant& image = Key(*Sent("Contact").at("1").GetP<Dict>(), "image");
    if (c.sent)
      EXPECT_EQ(Bytes(image), c.sent) << c.head;
    else
      EXPECT_EQ(image.m_vType, VariantType_Empty) << c.head;
    const Tavro_ContactPhoto& photo = Cached("1").Photo;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(photo.Data.get()), photo.Length), c.cached) << c.head;
    EXPECT_EQ(list.front()->Photo.Length, static_cast<int>(std::strlen(c.cached))) << c.head;
  }
}

TEST_F(ContactWrite, ModifyCompletesItsLists) {
  Contact ann = Change("1", Tavro_OperationType_Modify);
  // This local hides the fixture's WritePhone of the same name. The item's id is left empty
  // because the phone gives it.
  auto phone = Entry<Tavro_PhoneInfo>("", Tavro_OperationType_Add, 2);
  phone->Name = "555-9";
  ann->Phone.push_back(phone);
  ASSERT_EQ(Update({ann}), 0);
  const Tavro_ContactInfo& back = *list.front();
  ASSERT_EQ(back.Phone.size(), 3u);  // the cached phones, then the new one the phone accepted
  EXPECT_EQ(back.Phone[0]->ID, "11");
  EXPECT_EQ(back.Phone[1]->ID, "12");
  // "P1" is the first id the phone gives out. The contact is only modified and keeps its own, so
  // the new item gets it.
  EXPECT_EQ(back.Phone[2]->ID, "P1");
  EXPECT_EQ(back.Phone[2]->Operator, Tavro_OperationType_None);
  EXPECT_EQ(back.Email.size(), 1u);  // an empty list takes the cached one
  ASSERT_EQ(Cached("1").Phone.size(), 3u);
  // The cache and the host's list hold the same object, so a later change to this entry shows in
  // both.
  EXPECT_EQ(Cached("1").Phone[2], back.Phone[2]);
}

TEST_F(ContactWrite, AddsDeletesAndSkips) {
  // The host's own id is not used: the record goes out under a new key and comes back with the
  // phone's id "P1".
  Contact added = Change("host-id", Tavro_OperationType_Add);
  // An add has no phone value to keep, so the marked text leaves its key out and becomes empty in
  // the record.
  added->FirstName = "zentrovanull";
  added->LastName = "New";
  // Less than one second counts as no birthday: no key is sent and the record reads 0 afterwards.
  added->BirthdayTime = 0.5;
  Contact first = Change("1", Tavro_OperationType_Modify);
  first->NickerName = "first";
  Contact second = Change("1", Tavro_OperationType_Modify);
  second->NickerName = "second";
  // Three of the seven changes are sent. 99 and 98 are contacts the cache lacks, the second modify
  // of 1 follows one already taken, and None asks for nothing.
  ASSERT_EQ(Update({added, Change("2", Tavro_OperationType_Delete), Change("99", Tavro_OperationType_Delete),
                    Change("98", Tavro_OperationType_Modify), first, second, Change("1", Tavro_OperationType_None)}),
            0);
  const Dict& batch = Sent("Contact");
  ASSERT_EQ(batch.size(), 3u);  // the add, the delete of 2, the first modify of 1
  // A delete is written as the id itself in place of a dictionary.
  EXPECT_EQ(batch.at("2").Get(), "2");
  EXPECT_EQ(Key(*batch.at("1").GetP<Dict>(), "nickname").Get(), "first");
  std::string key;
  // The key of a new record is made up during the write, so the test finds it by its form.
  for (const auto& record : batch)
    if (IsNewKey(record.first))
      key = record.first;
  ASSERT_FALSE(key.empty());
  const Dict& fresh = *batch.at(key).GetP<Dict>();
  EXPECT_EQ(fresh.count("first name"), 0u);
  EXPECT_EQ(fresh.count("birthday"), 0u);
  EXPECT_EQ(Key(fresh, "last name").Get(), "New");
  EXPECT_EQ(added->ID, "P1");
  EXPECT_EQ(added->FirstName, "");
  EXPECT_EQ(added->BirthdayTime, 0);
  const auto& cached = contacts.m_mapContacts.at("P1");  // a record of its own, joined by accepted items only
  EXPECT_EQ(cached->ID, "P1");
  EXPECT_EQ(cached->LastName, "New");
  EXPECT_EQ(contacts.m_mapContacts.count("2"), 0u);
  EXPECT_EQ(contacts.m_mapContacts.count("98"), 0u);
}

TEST_F(ContactWrite, NothingToWrite) {
  ASSERT_EQ(Update({Change("1", Tavro_OperationType_None)}), 0);
  EXPECT_TRUE(Entities().empty());
  // Both sessions still run, started and finished.
  auto names = WriteNames();
  // WriteNames leaves out the session of the read in SetUp, so the two counted here belong to the
  // update.
  EXPECT_EQ(std::count(names.begin(), names.end(), "SDMessageSyncDataClassWithDevice"), 2);
  EXPECT_EQ(std::count(names.begin(), names.end(), "SDMessageFinishSessionOnDevice"), 2);
}

TEST_F(ContactWrite, ItemWriters) {
  // The contact itself is unchanged, so no "Contact" message goes out, but its items are still
  // written.
  Contact ann = Change("1", Tavro_OperationType_None);
  // The last argument is the label type. This test expects 1 to be sent as the type "work", 100 as
  // "other" with ShowName as the label, 10 as the service "skype" and 23 as "anniversary".
  auto email = Entry<Tavro_EmailInfo>("", Tavro_OperationType_Add, 1);
  email->Name = "new@x";
  auto changedEmail = Entry<Tavro_EmailInfo>("13", Tavro_OperationType_Modify, 100);
  changedEmail->Name = "ann@y";
  changedEmail->ShowName = "Club";
  ann->Email = {email, changedEmail};
  // Item 12 goes out as a delete, while 11 asks for no change and has to be the one phone left in
  // the lists.
  ann->Phone = {Entry<Tavro_PhoneInfo>("12", Tavro_OperationType_Delete),
                Entry<Tavro_PhoneInfo>("11", Tavro_OperationType_None)};
  auto account = Entry<Tavro_IMInfo>("", Tavro_OperationType_Add, 10);
  account->ShowName = "Chat";
  account->Name = "ann.chat";
  ann->IM = {account};
  auto address = Entry<Tavro_AddressInfo>("", Tavro_OperationType_Add, 99);
  address->City = "Oslo";
  ann->Address = {address};
  auto url = Entry<Tavro_URLInfo>("", Tavro_OperationType_Add, 19);
  url->Name = "https://x";
  ann->Website = {url};
  auto date = Entry<Tavro_EventInfo>("", Tavro_OperationType_Add, 23);
  // The day text is sent as midnight UTC of that day, so 1990/12/31 becomes -315705600 whatever
  // the computer's zone.
  date->Name = "1990/12/31";
  date->ShowName = "Met";
  auto changedDate = Entry<Tavro_EventInfo>("14", Tavro_OperationType_Modify, 23);
  changedDate->Name = "1991/01/02";
  ann->Event = {date, changedDate};
  ASSERT_EQ(Update({ann}), 0);
  EXPECT_EQ(Entities(),
            (std::vector<std::string>{"Email Address", "Phone Number", "IM", "Street Address", "URL", "Date"}));
  // Returns the record under the key and checks on the way that Ann is its only owner. EXPECT is
  // used because gtest's ASSERT needs a function returning void.
  auto single = [&](const Dict& batch, const std::string& key) -> const Dict& {
    const Dict& record = *batch.at(key).GetP<Dict>();
    EXPECT_EQ(ItemsOf(Key(record, "contact")).size(), 1u);
    EXPECT_EQ(ItemsOf(Key(record, "contact"))[0].Get(), "1");
    return record;
  };
  // Gives "" when the batch has no new record; at() then throws in single and the test fails.
  auto newKey = [](const Dict& batch) {
    for (const auto& record : batch)
      if (IsNewKey(record.first))
        return record.first;
    return std::string();
  };
  const Dict& emails = Sent("Email Address");
  ASSERT_EQ(emails.size(), 2u);
  const Dict& added = single(emails, newKey(emails));
  // The five are entity, contact, value, label and type. The empty label is sent and not left out.
  EXPECT_EQ(added.size(), 5u);
  EXPECT_EQ(Key(added, "value").Get(), "new@x");
  EXPECT_EQ(Key(added, "label").Get(), "");
  EXPECT_EQ(Key(added, "type").Get(), "work");
  EXPECT_EQ(Key(single(emails, "13"), "type").Get(), "other");
  EXPECT_EQ(Key(single(emails, "13"), "label").Get(), "Club");
  EXPECT_EQ(Sent("Phone Number").at("12").Get(), "12");
  const Dict& im = single(Sent("IM"), newKey(Sent("IM")));
  EXPECT_EQ((std::vector<std::string>{Key(im, "type").Get(), Key(im, "service").Get(), Key(im, "user").Get()}),
            (std::vector<std::string>{"Chat", "skype", "ann.chat"}));
  EXPECT_EQ(im.count("label"), 0u);
  const Dict& street = single(Sent("Street Address"), newKey(Sent("Street Address")));
  EXPECT_EQ(street.size(), 5u);  // entity, contact, city, label, type: empty fields are left out
  EXPECT_EQ(Key(street, "city").Get(), "Oslo");
  EXPECT_EQ(Key(street, "type").Get(), "other");
  // For a URL, label type 19 goes out as an empty type.
  EXPECT_EQ(Key(single(Sent("URL"), newKey(Sent("URL"))), "type").Get(), "");
  const Dict& day = single(Sent("Date"), newKey(Sent("Date")));
  ASSERT_EQ(Key(day, "value").m_vType, VariantType_Date);
  EXPECT_EQ(Key(day, "value").Get<double>(), kDay19901231);
  EXPECT_EQ(Key(day, "type").Get(), "anniversary");
  EXPECT_EQ(Key(day, "label").Get(), "Met");
  // 1991/01/02 is two days after 1990/12/31.
  EXPECT_EQ(Key(single(Sent("Date"), "14"), "value").Get<double>(), kDay19901231 + 2 * 86400);
  // After the answers: phone ids, added items unchanged, changes in the cache, deleted items gone.
  EXPECT_TRUE(IsNewKey(email->ID) == false && email->ID[0] == 'P');
  EXPECT_EQ(email->Operator, Tavro_OperationType_None);
  // Only the added item is reset to None; the changed one keeps Modify in the host's record
  // although the cache has taken the change.
  EXPECT_EQ(changedEmail->Operator, Tavro_OperationType_Modify);
  EXPECT_EQ(Cached("1").Email[0]->Name, "ann@y");
  EXPECT_EQ(Cached("1").Event[0]->Name, "1991/01/02");
  EXPECT_EQ(Cached("1").Event[0]->EventTime, 0);  // a change leaves the cached date's time
  ASSERT_EQ(list.front()->Phone.size(), 1u);
  EXPECT_EQ(list.front()->Phone[0]->ID, "11");
  ASSERT_EQ(Cached("1").Phone.size(), 1u);
}

TEST_F(ContactWrite, OneUpdateInTwoSessions) {
  Contact added = Change("", Tavro_OperationType_Add);
  added->FirstName = "New";
  // Gives the contact one new item of each of the six kinds and one join, so that every writer has
  // something to send.
  auto kinds = [](Tavro_ContactInfo& c) {
    c.Email = {Entry<Tavro_EmailInfo>("", Tavro_OperationType_Add)};
    c.Phone = {Entry<Tavro_PhoneInfo>("", Tavro_OperationType_Add)};
    c.IM = {Entry<Tavro_IMInfo>("", Tavro_OperationType_Add)};
    c.Address = {Entry<Tavro_AddressInfo>("", Tavro_OperationType_Add)};
    c.Website = {Entry<Tavro_URLInfo>("", Tavro_OperationType_Add)};
    auto date = Entry<Tavro_EventInfo>("", Tavro_OperationType_Add);
    // 29 February exists in 2000, so the date passes the check of the day.
    date->Name = "2000/02/29";
    c.Event = {date};
    c.Group = {Membership("31", Tavro_OperationType_Add)};
  };
  kinds(*added);
  ASSERT_EQ(Update({added}), 0);
  const std::vector<std::string> start = {"DLMessageVersionExchange", "SDMessageSyncDataClassWithDevice",
                                          "DLMessagePing"};
  std::vector<std::string> expected = start;
  // One message for the contact and one for each of the six item kinds. The group message waits
  // for the second session, which repeats the version exchange, the start and the ping.
  expected.insert(expected.end(), 7, "SDMessageProcessChanges");
  expected.push_back("SDMessageFinishSessionOnDevice");
  expected.insert(expected.end(), start.begin(), start.end());
  expected.push_back("SDMessageProcessChanges");
  expected.push_back("SDMessageFinishSessionOnDevice");
  EXPECT_EQ(WriteNames(), expected);
  EXPECT_EQ(Entities(), (std::vector<std::string>{"Contact", "Email Address", "Phone Number", "IM", "Street Address",
                                                  "URL", "Date", "Group"}));
  for (const CVariant& message : WritePhone::Changes(*fake)) {
    const Items& items = ItemsOf(message);
    ASSERT_EQ(items.size(), 5u);
    EXPECT_EQ(items[1].Get(), "com.apple.Contacts");
    // The kind is checked beside the value, because a true might read as 1 through ToInt as well.
    EXPECT_NE(items[3].m_vType, VariantType_Bool);
    EXPECT_EQ(items[3].ToInt(), 1);
    const CVariant& all = items[4].GetP<Dict>()->at("SyncDeviceLinkAllRecordsOfPulledEntityTypeSentKey");
    EXPECT_NE(all.m_vType, VariantType_Bool);
    EXPECT_EQ(all.ToInt(), 1);
    // Everything sent here is new except group 31, which the phone already has and which is
    // written under its own id.
    for (const auto& record : *items[2].GetP<Dict>())
      EXPECT_TRUE(IsNewKey(record.first) || record.first == "31") << record.first;
  }
  EXPECT_EQ(added->ID, "P1");
  // Items name their contact by the phone's id, not by the key it was sent under, so the answer to
  // the contact message has to be in before the items go out.
  EXPECT_EQ(ItemsOf(Key(*Sent("Email Address").begin()->second.GetP<Dict>(), "contact"))[0].Get(), "P1");
  EXPECT_EQ(Texts(Key(*Sent("Group").at("31").GetP<Dict>(), "members")), (std::vector<std::string>{"P1"}));
  EXPECT_EQ(contacts.m_mapGroups.at("31")->Member, (std::list<std::string>{"P1"}));
  EXPECT_EQ(gPhone.invalidated, 3);  // the read's connection and both sessions'
}

TEST_F(ContactWrite, Failures) {
  enum Fault { kSendFails, kNoAnswer, kCancel, kTwo, kFour, kNoMap, kNumberID, kRefused, kNoService };
  struct Case {
    const char* name;
    Fault fault;
    int result;
    bool accepted;  // the phone took the batch: the modify reached the cache
  };
  // With 3000 to 3003 the exchange itself failed and the cache stays as it was. With 9 it went
  // through but brought no usable id: Ann's modify is cached and the add is not. Answers of two
  // and of four elements are both refused. The class name in an answer is not compared, since the
  // rows that answer with "c" and three elements get as far as 9.
  const Case cases[] = {
      {"send fails", kSendFails, 3001, false}, {"no answer", kNoAnswer, 3002, false},
      {"cancelled", kCancel, 3002, false},     {"two elements", kTwo, 3002, false},
      {"four elements", kFour, 3002, false},   {"third element no map", kNoMap, 9, true},
      {"id no text", kNumberID, 9, true},      {"refused class", kRefused, 3003, false},
      {"no service", kNoService, 3000, false},
  };
  for (const Case& c : cases) {
    SetUp();
    // These settings follow SetUp, whose own read needs a phone that works, and are assigned in
    // each round because phone is the same object throughout.
    phone.dropAfterStart = c.fault == kSendFails;
    phone.refuse = c.fault == kRefused;
    gPhone.serviceStarts = c.fault != kNoService;
    // Returning true makes answer the reply, and kNoAnswer does so with answer left empty. The
    // default case returns false and lets the phone reply as usual.
    phone.fault = [&](int, const CVariant& message, CVariant& answer) {
      switch (c.fault) {
        case kNoAnswer:
          return true;
        case kCancel:
          answer = CVariant(Items{"SDMessageCancelSession", "com.apple.Contacts", "no"});
          return true;
        case kTwo:
          answer = CVariant(Items{"SDMessageRemapRecordIdentifiers", "com.apple.Contacts"});
          return true;
        case kFour:
          answer = CVariant(Items{"SDMessageRemapRecordIdentifiers", "c", CVariant(Dict{}), 1});
          return true;
        case kNoMap:
          answer = CVariant(Items{"SDMessageRemapRecordIdentifiers", "c", "___EmptyParameterString___"});
          return true;
        case kNumberID: {
          CVariant ids;
          // The sent keys are answered with a number in place of a text, so the keys are right and
          // only the kind of the id is wrong.
          for (const auto& record : WritePhone::Records(message))
            ids.Add(record.first, CVariant(5));
          answer = CVariant(Items{"SDMessageRemapRecordIdentifiers", "c", ids});
          return true;
        }
        default:
          return false;
      }
    };
    // The new phone item and Ann's join are there to be held back: once the contact write has
    // failed, neither may be sent.
    Contact added = Change("", Tavro_OperationType_Add);
    added->FirstName = "New";
    added->Phone = {Entry<Tavro_PhoneInfo>("", Tavro_OperationType_Add)};
    Contact ann = Change("1", Tavro_OperationType_Modify);
    ann->Company = "Initech";
    ann->Group = {Membership("31", Tavro_OperationType_Add)};
    EXPECT_EQ(Update({added, ann}), c.result) << c.name;
    EXPECT_EQ(Cached("1").Company, c.accepted ? "Initech" : "Acme") << c.name;
    // Ann and Bo are left. A contact without a phone id has no key to be cached under.
    EXPECT_EQ(contacts.m_mapContacts.size(), 2u) << c.name;  // the added contact has no phone id
    EXPECT_EQ(added->ID, "") << c.name;
    EXPECT_TRUE(contacts.m_mapGroups.at("31")->Member.empty()) << c.name;
    auto names = WriteNames();
    // No item or group is written after a failed contact write; a started session is finished.
    EXPECT_LE(std::count(names.begin(), names.end(), "SDMessageProcessChanges"), 1) << c.name;
    // At most one start shows that the second session, the one for the groups, is not opened.
    EXPECT_LE(std::count(names.begin(), names.end(), "SDMessageSyncDataClassWithDevice"), 1) << c.name;
    const bool started = c.fault != kNoService && c.fault != kRefused;
    // The finish message is not checked for kSendFails, where sending itself is what fails.
    if (c.fault != kSendFails) {
      EXPECT_EQ(std::count(names.begin(), names.end(), "SDMessageFinishSessionOnDevice"), started ? 1 : 0) << c.name;
    }
    // One is the connection of the read in SetUp. The write adds one even when the phone refuses
    // the class, but none when the service does not start.
    EXPECT_EQ(gPhone.invalidated, c.fault == kNoService ? 1 : 2) << c.name;
  }
}

TEST_F(ContactWrite, NothingSentFor) {
  // A date that is no "YYYY/MM/DD" day stops the update before anything is sent.
  Contact ann = Change("1", Tavro_OperationType_None);
  auto date = Entry<Tavro_EventInfo>("", Tavro_OperationType_Add);
  date->Name = "31/12/1990";
  ann->Event = {date};
  // Both counters are taken to show that the day is checked before a service is started: neither
  // the messages nor the starts may grow.
  const size_t before = fake->SentMessages().size();
  const int starts = gPhone.starts;
  EXPECT_EQ(Update({ann}), 2);
  EXPECT_EQ(fake->SentMessages().size(), before);
  EXPECT_EQ(gPhone.starts, starts);
  // In turn: no such day, no such month, wrong separators, a two-digit year, two years outside the
  // range that is taken, and an empty text.
  for (const char* day : {"1990/02/30", "1990/13/01", "1990-12-31", "90/12/31", "1920/01/01", "2070/01/01", ""}) {
    date->Name = day;
    EXPECT_EQ(Update({ann}), 2) << day;
  }
  // The host form's birthday item, the items and joins of a contact deleted in the update.
  auto birthday = Entry<Tavro_EventInfo>("11111", Tavro_OperationType_Modify, 24);
  // In an ordinary date item this text would stop the update with 2. The birthday item is dropped
  // from the list instead, so the update succeeds and no "Date" message goes out.
  birthday->Name = "not a day";
  ann->Event = {birthday};
  // The changed phone item and the join belong to a contact that is going away, so its delete is
  // the only thing sent for it.
  Contact bo = Change("2", Tavro_OperationType_Delete);
  bo->Phone = {Entry<Tavro_PhoneInfo>("15", Tavro_OperationType_Modify)};
  bo->Group = {Membership("31", Tavro_OperationType_Add)};
  ASSERT_EQ(Update({ann, bo}), 0);
  EXPECT_EQ(Entities(), (std::vector<std::string>{"Contact"}));
  EXPECT_TRUE(ann->Event.empty());
  EXPECT_EQ(Cached("1").Event.size(), 1u);
  EXPECT_EQ(Cached("1").Event[0]->ID, "14");
  EXPECT_TRUE(contacts.m_mapGroups.at("31")->Member.empty());
  // A contact the phone gave no id: its items are not sent.
  phone.fault = [](int, const CVariant&, CVariant& answer) {
    // Three elements with an empty map: the exchange counts as done, but the new contact finds no
    // id in it.
    answer = CVariant(Items{"SDMessageRemapRecordIdentifiers", "c", CVariant(Dict{})});
    return true;
  };
  Contact added = Change("", Tavro_OperationType_Add);
  added->Email = {Entry<Tavro_EmailInfo>("", Tavro_OperationType_Add)};
  EXPECT_EQ(Update({added}), 9);
  // The first "Contact" is from the update that deleted Bo, the second is this add; no "Email
  // Address" follows it.
  EXPECT_EQ(Entities(), (std::vector<std::string>{"Contact", "Contact"}));
}

TEST_F(ContactWrite, Memberships) {
  Contact ann = Change("1", Tavro_OperationType_None);
  // One leave, one join, and a join to a group the cache does not have.
  ann->Group = {Membership("30", Tavro_OperationType_Delete), Membership("31", Tavro_OperationType_Add),
                Membership("77", Tavro_OperationType_Add)};
  Contact bo = Change("2", Tavro_OperationType_None);
  bo->Group = {Membership("31", Tavro_OperationType_Add), Membership("31", Tavro_OperationType_Add)};
  ASSERT_EQ(Update({ann, bo}), 0);
  const Dict& groups = Sent("Group");
  // Changes are gathered by group: the joins of Ann and Bo share one record for 31, and 77 gets
  // none.
  ASSERT_EQ(groups.size(), 2u);
  const Dict& family = *groups.at("30").GetP<Dict>();
  EXPECT_EQ(Key(family, "name").Get(), "Family");
  // When the last member leaves, the key is still sent and holds an empty list.
  EXPECT_TRUE(ItemsOf(Key(family, "members")).empty());
  EXPECT_EQ(Texts(Key(*groups.at("31").GetP<Dict>(), "members")),
            (std::vector<std::string>{"1", "2"}));  // a join adds once
  EXPECT_EQ(contacts.m_mapGroups.at("31")->Member, (std::list<std::string>{"1", "2"}));
  // The host gets the cached contacts back: the leave is gone, the joins are there, the unknown group stays.
  EXPECT_EQ(list.front(), contacts.m_mapContacts.at("1"));
  std::vector<std::string> ids;
  for (const auto& group : list.front()->Group)
    ids.push_back(group->ID);
  EXPECT_EQ(ids, (std::vector<std::string>{"31"}));
  EXPECT_EQ(ann->Group.size(), 2u);  // the change-set record keeps the unknown group's entry
  // A join of a member already there sends nothing.
  ASSERT_EQ(Update({Change("2", Tavro_OperationType_None)}), 0);
  Contact again = Change("2", Tavro_OperationType_None);
  again->Group = {Membership("31", Tavro_OperationType_Add)};
  // Bo joined 31 in the first update, so this join changes nothing. The count shows that not even
  // a message without records goes out.
  const size_t messages = WritePhone::Changes(*fake).size();
  ASSERT_EQ(Update({again}), 0);
  EXPECT_EQ(WritePhone::Changes(*fake).size(), messages);
}

TEST_F(ContactWrite, DeletedContactLeavesItsGroups) {
  Contact bo = Change("2", Tavro_OperationType_None);
  bo->Group = {Membership("30", Tavro_OperationType_Add)};
  ASSERT_EQ(Update({Change("1", Tavro_OperationType_Delete), bo}), 0);
  // One record carries both changes: Ann is out of Family through her delete and Bo is in through
  // his join.
  EXPECT_EQ(Texts(Key(*Sent("Group").at("30").GetP<Dict>(), "members")), (std::vector<std::string>{"2"}));
  EXPECT_EQ(contacts.m_mapGroups.at("30")->Member, (std::list<std::string>{"2"}));
}

TEST_F(ContactWrite, Groups) {
  // Here the operation applies to the group itself, not to a contact's membership in it.
  auto group = [](const std::string& id, const std::string& name, Tavro_OperationType operation) {
    auto g = Membership(id, operation);
    g->ShowName = name;
    return g;
  };
  auto family = group("host", "Family", Tavro_OperationType_Add);
  auto renamed = group("30", "Kin", Tavro_OperationType_Modify);
  // A modify does not take the host's member list, so "nobody" may show up neither in the message
  // nor in the cache.
  renamed->Member = {"nobody"};
  Tavro_ContactGroupInfoList groups = {family, renamed, group("31", "", Tavro_OperationType_Delete),
                                       group("77", "Ghost", Tavro_OperationType_Modify),
                                       group("78", "", Tavro_OperationType_Delete)};
  ASSERT_EQ(contacts.UpdateContactGroup(groups), 0);
  const Dict& batch = Sent("Group");
  ASSERT_EQ(batch.size(), 3u);  // groups the cache lacks are not written
  EXPECT_EQ(batch.at("31").Get(), "31");
  const Dict& kin = *batch.at("30").GetP<Dict>();
  EXPECT_EQ(Key(kin, "name").Get(), "Kin");
  EXPECT_EQ(Texts(Key(kin, "members")), (std::vector<std::string>{"1"}));  // the cached members, not the host's
  for (const auto& record : batch) {
    if (!IsNewKey(record.first))
      continue;
    const Dict& added = *record.second.GetP<Dict>();
    // The two are entity and name: a new group is sent without a "members" key.
    EXPECT_EQ(added.size(), 2u);
    EXPECT_EQ(Key(added, "name").Get(), "Family");
  }
  EXPECT_EQ(family->ID, "P1");
  // Pointers are compared: the cache takes the host's object itself, now under the phone's id.
  EXPECT_EQ(contacts.m_mapGroups.at("P1"), family);
  EXPECT_EQ(contacts.m_mapGroups.at("30")->ShowName, "Kin");
  EXPECT_EQ(contacts.m_mapGroups.at("30")->Member, (std::list<std::string>{"1"}));
  EXPECT_EQ(contacts.m_mapGroups.count("31"), 0u);
  // Groups without a change, or none at all: the message goes without records.
  for (Tavro_ContactGroupInfoList none :
       {Tavro_ContactGroupInfoList{group("30", "x", Tavro_OperationType_None)}, Tavro_ContactGroupInfoList{}}) {
    ASSERT_EQ(contacts.UpdateContactGroup(none), 0);
    // With records a message has five elements, so four means that the element is gone and not
    // merely empty. back() picks the newest message, as those of the earlier updates are still
    // there.
    EXPECT_EQ(ItemsOf(WritePhone::Changes(*fake).back()).size(), 4u);
  }
  // A failed exchange changes no cache; a new group the phone gives no id is 9.
  phone.fault = [](int, const CVariant&, CVariant& answer) {
    // Two elements are no valid answer, so group 30 must stay in the cache although its delete was
    // sent.
    answer = CVariant(Items{"SDMessageRemapRecordIdentifiers", "c"});
    return true;
  };
  Tavro_ContactGroupInfoList gone = {group("30", "", Tavro_OperationType_Delete)};
  EXPECT_EQ(contacts.UpdateContactGroup(gone), 3002);
  EXPECT_EQ(contacts.m_mapGroups.count("30"), 1u);
  phone.fault = [](int, const CVariant&, CVariant& answer) {
    // Three elements make a valid answer, but the third is no map, so the new group finds no id in
    // it.
    answer = CVariant(Items{"SDMessageRemapRecordIdentifiers", "c", "___EmptyParameterString___"});
    return true;
  };
  auto unnamed = group("host", "Friends", Tavro_OperationType_Add);
  Tavro_ContactGroupInfoList one = {unnamed};
  EXPECT_EQ(contacts.UpdateContactGroup(one), 9);
  // The host's id is replaced only when the phone gives one, as with "P1" for the first group.
  EXPECT_EQ(unnamed->ID, "host");
}

}  // namespace
