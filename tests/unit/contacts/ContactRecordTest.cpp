// Received contact records into the contact model: entities, value kinds, labels, dates, owners, members.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "ContactScript.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ScopedZone.h"
#include "TimeCovert.h"

namespace {

using namespace contact_test;

// Reads the batches through a whole session, as the phone hands them over.
// Batches that no property list can carry are handed over directly, before an empty read links them.
class Reader {
 public:
  // By default the batches are queued as the phone's replies and Parse reads them in a session.
  // With direct set, ParseContact gets the batches first and the phone is queued with one empty
  // batch, so that Parse still runs and links items and groups to their contacts.
  explicit Reader(const std::vector<Dict>& batches, bool direct = false) : device(nullptr), contacts(&device) {
    if (direct) {
      // The loop copies each batch, since ParseContact takes a non-const pointer and the caller's
      // vector is const.
      for (Dict batch : batches)
        contacts.ParseContact(&batch);
    }
    QueueRead(InstallPhone(), direct ? std::vector<Dict>{Dict{}} : batches);
    // Stored and not asserted here, because gtest's fatal assertions need a function returning
    // void and cannot stand in a constructor.
    result = contacts.Parse();
  }
  // An id that was not read makes at() throw, which fails the test instead of handing out a
  // missing record.
  const Tavro_ContactInfo& Contact(const std::string& id) { return *contacts.m_mapContacts.at(id); }
  // Declared before contacts, which is built with its address and must be destroyed first.
  CIOSDevice device;
  CTavroIOSContact contacts;
  int result;
};

CVariant Contact(Dict keys = {}) { return Record("Contact", keys); }

// Only records 1 and 7 may reach the maps. The entity must be a text that matches in letter case
// too, so the lower-case "contact" and "group" are dropped, as are a number, a missing entity, a
// record that is no dictionary and an entity of another kind.
TEST(ContactRecord, EntityNames) {
  Dict batch;
  batch["1"] = Contact();
  batch["2"] = CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant("com.apple.contacts.contact")}});
  batch["3"] = CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant(3)}});
  batch["4"] = CVariant(Dict{{"first name", CVariant("no entity")}});
  // The text is a valid entity name, but the record itself has to be a dictionary.
  batch["5"] = CVariant("com.apple.contacts.Contact");
  batch["6"] = Record("Calendar", {});
  batch["7"] = Record("Group", {});
  batch["8"] = Record("group", {});
  Reader read({batch});
  // Dropped records do not turn the read into a failure.
  EXPECT_EQ(read.result, 0);
  EXPECT_EQ(read.contacts.m_mapContacts.size(), 1u);
  EXPECT_EQ(read.contacts.m_mapContacts.count("1"), 1u);
  EXPECT_EQ(read.contacts.m_mapGroups.size(), 1u);
  EXPECT_EQ(read.contacts.m_mapGroups.count("7"), 1u);
}

TEST(ContactRecord, ContactFieldsAndKinds) {
  Dict batch;
  // The image has a zero byte at index 4, so its length is given: built from the literal alone,
  // the string would end after 4 bytes. The key "display name" must not reach ShowName.
  batch["1"] = Contact({{"first name", CVariant("Ann")},
                        {"middle name", CVariant("B")},
                        {"last name", CVariant("Cole")},
                        {"company name", CVariant("Acme")},
                        {"department", CVariant("R&D")},
                        {"job title", CVariant("Chief")},
                        {"nickname", CVariant("Annie")},
                        {"notes", CVariant("note")},
                        {"image", Data(std::string("\x89PNG\0x", 6))},
                        {"display name", CVariant("ignored")}});
  // Values of the wrong kind: a number and data where text is expected, and text where data is
  // expected. The fields keep their defaults.
  batch["2"] = Contact({{"first name", CVariant(5)}, {"notes", Data("x")}, {"image", CVariant("not data")}});
  // No bytes is still a value of the right kind. Length is 0 here as for contact 2, but only this
  // contact gets a Data pointer.
  batch["3"] = Contact({{"image", Data("")}});
  Reader read({batch});
  const Tavro_ContactInfo& ann = read.Contact("1");
  EXPECT_EQ(ann.ID, "1");
  EXPECT_EQ(ann.FirstName, "Ann");
  EXPECT_EQ(ann.MiddleName, "B");
  EXPECT_EQ(ann.LastName, "Cole");
  EXPECT_EQ(ann.Company, "Acme");
  EXPECT_EQ(ann.Department, "R&D");
  EXPECT_EQ(ann.Job, "Chief");
  EXPECT_EQ(ann.NickerName, "Annie");
  EXPECT_EQ(ann.Note, "note");
  EXPECT_EQ(ann.ShowName, "");
  // Fatal, since the memcmp after it reads six bytes.
  ASSERT_EQ(ann.Photo.Length, 6);
  EXPECT_EQ(std::memcmp(ann.Photo.Data.get(), "\x89PNG\0x", 6), 0);
  EXPECT_EQ(ann.Photo.Operation, Tavro_OperationType_None);
  const Tavro_ContactInfo& kinds = read.Contact("2");
  EXPECT_EQ(kinds.FirstName, "");
  EXPECT_EQ(kinds.Note, "");
  EXPECT_EQ(kinds.Photo.Length, 0);
  EXPECT_FALSE(kinds.Photo.Data);
  const Tavro_ContactInfo& empty = read.Contact("3");
  EXPECT_TRUE(empty.Photo.Data);  // a picture of no bytes
  EXPECT_EQ(empty.Photo.Length, 0);
}

// Birthdays and date items read the same day in every zone of the computer.
TEST(ContactRecord, DatesAndBirthdays) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // One value drives both paths: as the contact's "birthday" it becomes a number, as the "value"
  // of a date item it becomes a day text. A value that is not taken gives 0 or "".
  struct Case {
    const char* name;
    CVariant value;
    double birthday;  // BirthdayTime read from "birthday"
    const char* day;  // Name of a date item with this "value"
  };
  // Seconds count from 2001-01-01 00:00 UTC. Days are rounded down, not toward zero, so -1 belongs
  // to 2000/12/31. As a birthday 0.5 becomes 0, while 1.5 keeps its fraction. 2147483648 and
  // -2147483649 lie one past the signed 32-bit range and give neither birthday nor day. A plain
  // real passes as a birthday but not as the value of a date item.
  const Case cases[] = {
      {"1980", Date(-650894400), -650894400, "1980/05/17"},
      {"23:00 on the first day", Date(82800), 82800, "2001/01/01"},
      {"the second day", Date(86400), 86400, "2001/01/02"},
      {"a second before 2001", Date(-1), -1, "2000/12/31"},
      {"half a second", Date(0.5), 0, "2001/01/01"},
      {"one and a half seconds", Date(1.5), 1.5, "2001/01/01"},
      {"the day before 2001", Date(-86400), -86400, "2000/12/31"},
      {"zero", Date(0), 0, "2001/01/01"},
      {"1933", Date(-2145916800), -2145916800, "1933/01/01"},
      {"2068", Date(2145830400), 2145830400, "2068/12/31"},
      {"beyond 2069", Date(2147483648.0), 0, ""},
      {"before 1932", Date(-2147483649.0), 0, ""},
      {"not a number", Date(nan), 0, ""},
      {"a real, not a date", CVariant(86400.0), 86400, ""},
      {"text", CVariant("2001/01/02"), 0, ""},
  };
  // Zones ahead of and behind UTC would show any use of local time: 82800 is 13:00 on 2 January
  // 2001 in Kiritimati (UTC+14) and 0 is 19:00 on 31 December 2000 in New York (UTC-5), yet both
  // must read as 2001/01/01.
  for (const char* zone : {"Pacific/Kiritimati", "America/New_York", "UTC"}) {
    ScopedZone scoped(zone);
    for (const Case& c : cases) {
      Dict batch;
      batch["1"] = Contact({{"birthday", c.value}});
      batch["2"] = Item("Date", {"1"}, {{"value", c.value}, {"type", CVariant("anniversary")}});
      // A date goes through the phone's session only when it is within the limit. A comparison
      // with NaN is false, so the NaN case takes the direct path without a check of its own.
      const bool wire =
          c.value.m_vType != VariantType_Date || std::fabs(c.value.Get<double>()) < CTimeCovert::kRecordDateLimit2001;
      Reader read({batch}, !wire);
      const Tavro_ContactInfo& contact = read.Contact("1");
      EXPECT_EQ(contact.BirthdayTime, c.birthday) << c.name << " in " << zone;
      // The item joins its contact even when its day cannot be read; its Name is empty then, and
      // its type is still taken.
      ASSERT_EQ(contact.Event.size(), 1u) << c.name;
      EXPECT_EQ(contact.Event[0]->Name, c.day) << c.name << " in " << zone;
      EXPECT_EQ(contact.Event[0]->LabelType, Tavro_ContactItemLabelType_Anniversary) << c.name;
    }
  }
}

// For e-mails and dates a "label" wins over the "type": it becomes ShowName and the label type
// turns Custom. Type names are taken both in the "_$!<Mobile>!$_" wrapping and plain, as in "home
// page".
TEST(ContactRecord, ItemLabelsAndKinds) {
  Dict batch;
  batch["1"] = Contact();
  batch["11"] = Item("Phone Number", {"1"}, {{"value", CVariant("+1 555 0100")}, {"type", CVariant("_$!<Mobile>!$_")}});
  // Numbers serve neither as value nor as type: Name stays empty and the label type falls back to
  // Other, but the item itself is kept.
  batch["12"] = Item("Phone Number", {"1"}, {{"value", CVariant(5550100)}, {"type", CVariant(2)}});
  batch["13"] = Item("Email Address", {"1"}, {{"value", CVariant("a@b.c")}, {"type", CVariant("_$!<Other>!$_")}});
  batch["14"] = Item("Email Address", {"1"},
                     {{"value", CVariant("d@e.f")}, {"type", CVariant("_$!<Other>!$_")}, {"label", CVariant("Club")}});
  batch["15"] = Item("URL", {"1"}, {{"value", CVariant("https://example.com")}, {"type", CVariant("home page")}});
  // An IM item reads other keys: "type" gives ShowName, "user" gives Name and "service" gives
  // LabelType.
  batch["16"] = Item("IM", {"1"},
                     {{"type", CVariant("Work chat")},
                      {"service", CVariant("skype")},
                      {"user", CVariant("ann.cole")},
                      {"label", CVariant("never a label")}});
  batch["17"] = Item("IM", {"1"}, {{"type", CVariant("Chat")}, {"user", CVariant("ann")}});
  // An address keeps both texts: "Office" becomes ShowName while LabelType stays Work, where an
  // e-mail with a label would turn Custom.
  batch["18"] = Item("Street Address", {"1"},
                     {{"street", CVariant("1 Main St")},
                      {"city", CVariant("Springfield")},
                      {"state", CVariant("IL")},
                      {"postal code", CVariant("62701")},
                      {"country", CVariant("USA")},
                      {"country code", CVariant("us")},
                      {"label", CVariant("Office")},
                      {"type", CVariant("work")},
                      {"value", CVariant("no value for addresses")}});
  batch["19"] = Item("Date", {"1"}, {{"value", Date(0)}, {"label", CVariant("Met")}, {"type", CVariant("other")}});
  Reader read({batch});
  const Tavro_ContactInfo& c = read.Contact("1");
  ASSERT_EQ(c.Phone.size(), 2u);
  EXPECT_EQ(c.Phone[0]->ID, "11");
  EXPECT_EQ(c.Phone[0]->Name, "+1 555 0100");
  EXPECT_EQ(c.Phone[0]->ShowName, "");
  EXPECT_EQ(c.Phone[0]->LabelType, Tavro_ContactItemLabelType_Mobile);
  EXPECT_EQ(c.Phone[1]->Name, "");
  EXPECT_EQ(c.Phone[1]->LabelType, Tavro_ContactItemLabelType_Other);
  ASSERT_EQ(c.Email.size(), 2u);
  EXPECT_EQ(c.Email[0]->LabelType, Tavro_ContactItemLabelType_Other);
  EXPECT_EQ(c.Email[1]->ShowName, "Club");
  EXPECT_EQ(c.Email[1]->LabelType, Tavro_ContactItemLabelType_Custom);
  ASSERT_EQ(c.Website.size(), 1u);
  EXPECT_EQ(c.Website[0]->Name, "https://example.com");
  EXPECT_EQ(c.Website[0]->LabelType, Tavro_ContactItemLabelType_HomePage);
  ASSERT_EQ(c.IM.size(), 2u);
  EXPECT_EQ(c.IM[0]->ShowName, "Work chat");
  EXPECT_EQ(c.IM[0]->Name, "ann.cole");
  EXPECT_EQ(c.IM[0]->LabelType, Tavro_ContactItemLabelType_Skype);
  EXPECT_EQ(c.IM[1]->ShowName, "Chat");
  EXPECT_EQ(c.IM[1]->LabelType, Tavro_ContactItemLabelType_Other);
  ASSERT_EQ(c.Address.size(), 1u);
  const Tavro_AddressInfo& a = *c.Address[0];
  EXPECT_EQ(a.Street, "1 Main St");
  EXPECT_EQ(a.City, "Springfield");
  EXPECT_EQ(a.State, "IL");
  EXPECT_EQ(a.PostalCode, "62701");
  EXPECT_EQ(a.Country, "USA");
  EXPECT_EQ(a.CountryCode, "us");
  EXPECT_EQ(a.ShowName, "Office");
  EXPECT_EQ(a.LabelType, Tavro_ContactItemLabelType_Work);
  ASSERT_EQ(c.Event.size(), 1u);
  EXPECT_EQ(c.Event[0]->ShowName, "Met");
  EXPECT_EQ(c.Event[0]->LabelType, Tavro_ContactItemLabelType_Custom);
}

TEST(ContactRecord, OwnersAndMembers) {
  Dict first;
  first["1"] = Contact({{"first name", CVariant("old")}});
  first["2"] = Contact();
  first["50"] = Item("Email Address", {"1", "404", "1"}, {{"value", CVariant("twice@x")}});
  // The owners must come as a list. The bare text "1" names nobody, so contact 1 gets just the two
  // joins of record 50.
  first["51"] = Record("Email Address", {{"value", CVariant("nobody@x")}, {"contact", CVariant("1")}});
  first["52"] = Item("Phone Number", {}, {{"value", CVariant("0")}});
  first["53"] = Record("URL", {{"value", CVariant("u")}, {"contact", CVariant(Items{2, "2"})}});
  // The 7 is no text, but it still holds a place in Member as "" and links no contact.
  first["60"] = Record("Group", {{"name", CVariant("Twice")}, {"members", CVariant(Items{"2", "2", 7})}});
  // A number as name and a text as member list are both ignored; the group is still kept, with an
  // empty name and no members.
  first["61"] = Record("Group", {{"name", CVariant(9)}, {"members", CVariant("1")}});
  first["62"] = Record("Group", {});
  Dict second;
  second["1"] = Contact({{"first name", CVariant("new")}});  // replaces the first contact 1
  // Contacts are looked up by id after both batches are in, so the e-mail of the first batch ends
  // up on the contact 1 that the second batch put in place.
  Reader read({first, second});
  const Tavro_ContactInfo& one = read.Contact("1");
  EXPECT_EQ(one.FirstName, "new");
  ASSERT_EQ(one.Email.size(), 2u);  // listed twice, joined twice; the unknown owner skipped
  // Pointers are compared: both entries are the same item, not two copies.
  EXPECT_EQ(one.Email[0], one.Email[1]);
  const Tavro_ContactInfo& two = read.Contact("2");
  EXPECT_TRUE(two.Email.empty());
  ASSERT_EQ(two.Website.size(), 1u);  // the owner that is no text is skipped
  ASSERT_EQ(two.Group.size(), 2u);    // a member listed twice links its group twice
  EXPECT_EQ(two.Group[0]->ID, "60");
  EXPECT_EQ(two.Group[1]->ID, "60");
  EXPECT_EQ(read.contacts.m_mapGroups.at("60")->Member, (std::list<std::string>{"2", "2", ""}));
  EXPECT_EQ(read.contacts.m_mapGroups.at("61")->ShowName, "");
  EXPECT_TRUE(read.contacts.m_mapGroups.at("61")->Member.empty());
  EXPECT_TRUE(read.contacts.m_mapGroups.at("62")->Member.empty());
  // Group 61 names contact 1, but not in a list, so it links nothing.
  EXPECT_TRUE(one.Group.empty());
}

}  // namespace
