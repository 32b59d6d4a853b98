// Contact writers (birthday item, photo, host and full forms) and the contact readers.
#include <cmath>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "JsonCovert.h"
#include "JsonText.h"

namespace {

// Makes the blank contact that the tests fill in, write with CJsonConvert and read back. Writing
// has a host form and a full form, chosen by a flag; reading depends on the platform, which
// decides how groups are understood, and on an operation that can override the one in the text.
// The round trips at the end join both directions and compare the second text with the first, so a
// field lost on either side shows as a difference.
boost::shared_ptr<Tavro_ContactInfo> NewContact() {
  return boost::shared_ptr<Tavro_ContactInfo>(new Tavro_ContactInfo);
}

// The contact is taken by non-const reference because writing can change it: the birthday text is
// stored back into it.
Json::Value WriteOne(boost::shared_ptr<Tavro_ContactInfo>& contact, bool forHost) {
  Json::Value out(Json::objectValue);
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contact, out, forHost);
  return out;
}

TEST(JsonContactWriter, BirthdayItemFromTheCountWithItsFractionDropped) {
  // The count is in seconds from the start of 2001. Cutting the fraction moves it towards zero, so
  // 0.9 and -0.9 both become 0, which means no birthday, while -86400.5 becomes -86400, midnight
  // of 2000/12/31. The largest accepted count is 2147483647; one more, -2147483648 and NaN give no
  // item.
  struct {
    double count;
    const char* date;  // nullptr: no birthday item
  } const cases[] = {
      {0, nullptr},
      {0.9, nullptr},
      {-0.9, nullptr},
      {1.0, "2001/01/01"},
      {86399.9, "2001/01/01"},
      {86400, "2001/01/02"},
      {-1, "2000/12/31"},
      {-86400.5, "2000/12/31"},
      {-946771200, "1971/01/01"},  // birthdays before 2001 are real birthdays
      {2147483647, "2069/01/19"},
      {2147483648.0, nullptr},
      {-2147483648.0, nullptr},
      {std::nan(""), nullptr},
  };
  for (const auto& c : cases) {
    auto contact = NewContact();
    // A marker that shows whether the write touched the text: it has to survive when the count
    // gives no birthday.
    contact->Birthday = "before";
    contact->BirthdayTime = c.count;
    // The generated item takes over the contact's operation, which is the 3 in the expected text.
    contact->Operator = Tavro_OperationType_Delete;
    auto own = boost::shared_ptr<Tavro_EventInfo>(new Tavro_EventInfo);
    // An event already labelled as a birthday neither blocks the generated one nor is replaced by
    // it; the new item follows it at index 1.
    own->LabelType = Tavro_ContactItemLabelType_Birthday;
    own->Name = "own";
    contact->Event.push_back(own);
    const Json::Value out = WriteOne(contact, true);
    const Json::Value& events = out["Event"];
    if (!c.date) {
      EXPECT_EQ(events.size(), 1u) << c.count;
      EXPECT_EQ(contact->Birthday, "before") << c.count;
      continue;
    }
    ASSERT_EQ(events.size(), 2u) << c.count;
    EXPECT_EQ(events[0]["Name"].asString(), "own");
    EXPECT_EQ(zu::toSimpleString(events[1]),
              std::string(R"({"ID":"11111","Label":"","LabelType":24,"Name":")") + c.date + R"(","Operator":3})")
        << c.count;
    EXPECT_EQ(contact->Birthday, c.date);
  }
}

TEST(JsonContactWriter, FullFormShowsTheBirthdayTextHeldBeforeTheWrite) {
  auto contact = NewContact();
  contact->BirthdayTime = 86400;
  // The full form puts out the text before the count is turned into a date, so the first write
  // shows an empty birthday and the second shows the date the first one stored. A count of 86400
  // is one day, hence January 2.
  EXPECT_EQ(WriteOne(contact, false)["Birthday"].asString(), "");
  EXPECT_EQ(WriteOne(contact, false)["Birthday"].asString(), "2001/01/02");
  EXPECT_FALSE(WriteOne(contact, true).isMember("Birthday"));
}

TEST(JsonContactWriter, PhotoOfAtLeastTwoBytesBecomesADataUrl) {
  // A single byte counts as no photo, and two bytes are the least that get the data URL prefix and
  // base64 text.
  struct {
    const char* bytes;
    int length;
    const char* text;
  } const cases[] = {
      {"", 0, ""},
      {"a", 1, ""},
      {"ab", 2, "data:image/jpg;base64,YWI="},
      {"abc", 3, "data:image/jpg;base64,YWJj"},
  };
  for (const auto& c : cases) {
    auto contact = NewContact();
    contact->Photo.Length = c.length;
    if (c.length) {
      contact->Photo.Data.reset(new unsigned char[c.length]);
      std::memcpy(contact->Photo.Data.get(), c.bytes, c.length);
    }
    EXPECT_EQ(WriteOne(contact, true)["Photo"].asString(), c.text) << c.bytes;
  }
  auto noBytes = NewContact();
  // A length without data has to give an empty photo too, so the writer cannot go by the length
  // alone before it reads the bytes.
  noBytes->Photo.Length = 10;
  EXPECT_EQ(WriteOne(noBytes, true)["Photo"].asString(), "");
}

TEST(JsonContactWriter, MemberCountsOfBothForms) {
  auto contact = NewContact();
  // These counts change with any member added to or dropped from a form. The birthday text is one
  // of those found only in the full form.
  EXPECT_EQ(WriteOne(contact, true).size(), 19u);
  EXPECT_EQ(WriteOne(contact, false).size(), 21u);
}

TEST(JsonContactWriter, ListIntoValueStoresFromIndexZero) {
  Tavro_ContactInfoList contacts{NewContact(), NewContact()};
  contacts.back()->ID = "2";
  // Starts as a null value, not an array, so the list writer has to make it one, with the contacts
  // at 0 and 1 in list order.
  Json::Value out;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, out, true);
  ASSERT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1]["ID"].asString(), "2");
}

// The one-contact reader.
boost::shared_ptr<Tavro_ContactInfo> Read(const std::string& text,
                                          Tavro_DevicePlatform platform = Tavro_DevicePlatform_IOS,
                                          Tavro_OperationType operation = Tavro_OperationType_None) {
  auto contact = NewContact();
  // A gtest ASSERT can only be used in a function returning void, so a failed read is recorded
  // here and the caller goes on with the contact as it stands.
  EXPECT_TRUE(CJsonConvert::JsonConvert_Contact(platform, text, contact, operation)) << text;
  return contact;
}

TEST(JsonContactReader, OperationOverridesTheContactButNotItsItems) {
  // Add replaces the contact's own 2, while the phone keeps its 3. With the operation None, as in
  // the last check, the value from the text stays. An item's Label arrives as ShowName.
  auto c = Read(R"({"Operator":2,"Phone":[{"Operator":3,"Name":"1","Label":"l","LabelType":2,"ID":"p"}]})",
                Tavro_DevicePlatform_IOS, Tavro_OperationType_Add);
  EXPECT_EQ(c->Operator, Tavro_OperationType_Add);
  ASSERT_EQ(c->Phone.size(), 1u);
  EXPECT_EQ(c->Phone[0]->Operator, 3);
  EXPECT_EQ(c->Phone[0]->Name, "1");
  EXPECT_EQ(c->Phone[0]->ShowName, "l");
  EXPECT_EQ(c->Phone[0]->LabelType, 2);
  EXPECT_EQ(c->Phone[0]->ID, "p");
  EXPECT_EQ(Read(R"({"Operator":2})")->Operator, 2);
}

TEST(JsonContactReader, Photo) {
  // The part up to the comma is dropped whatever image type it names, bare base64 is accepted and
  // a line break inside it is skipped. A prefix with nothing after it counts as no photo, but text
  // that decodes to nothing still counts as one, with length 0.
  struct {
    const char* photo;
    const char* bytes;  // nullptr: photo left as it was
  } const cases[] = {
      {"", nullptr},
      {"data:image/jpg;base64,", nullptr},
      {"data:image/jpg;base64,YWJj", "abc"},
      {"data:image/jpeg;base64,YWJj", "abc"},
      {"data:image/png;base64,YWI=", "ab"},
      {"YWJj", "abc"},
      {"YW\nJj", "abc"},
      {"data:,!!!!", ""},
  };
  for (const auto& c : cases) {
    Json::Value object(Json::objectValue);
    // Sent in every case, so the rows without a photo also show that this value alone does not set
    // the photo's operation.
    object["UpdateHead"] = 2;
    object["Photo"] = c.photo;
    auto contact = Read(zu::toSimpleString(object));
    if (!c.bytes) {
      EXPECT_FALSE(contact->Photo.Data) << c.photo;
      EXPECT_EQ(contact->Photo.Length, 0) << c.photo;
      EXPECT_EQ(contact->Photo.Operation, 0) << c.photo;
      continue;
    }
    // The length is settled first because the next check builds a string from that many bytes of
    // the buffer.
    ASSERT_EQ(contact->Photo.Length, static_cast<int>(std::strlen(c.bytes))) << c.photo;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(contact->Photo.Data.get()), contact->Photo.Length), c.bytes);
    EXPECT_EQ(contact->Photo.Operation, Tavro_OperationType_Modify) << c.photo;
  }
}

TEST(JsonContactReader, GroupsByPlatform) {
  const std::string numbers = R"({"Group":[3,17,"x",-2,2.7]})";
  auto android = Read(numbers, Tavro_DevicePlatform_Android);
  ASSERT_EQ(android->Group.size(), 5u);
  // Android groups are numbers turned into text: a string that is not a number becomes 0, and 2.7
  // loses its fraction.
  const char* ids[] = {"3", "17", "0", "-2", "2"};
  for (size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(android->Group[i]->ID, ids[i]);
    EXPECT_EQ(android->Group[i]->ShowName, "");
    EXPECT_TRUE(android->Group[i]->Member.empty());
  }

  // On iOS a group is an object with string values. The number 3 among the members is not
  // converted but leaves an empty entry, so the list keeps its length.
  const std::string objects = R"({"Group":[{"ID":"g","Label":"Family","Operator":1,"Member":["1","2",3]}]})";
  auto ios = Read(objects);
  ASSERT_EQ(ios->Group.size(), 1u);
  EXPECT_EQ(ios->Group[0]->ID, "g");
  EXPECT_EQ(ios->Group[0]->ShowName, "Family");
  EXPECT_EQ(ios->Group[0]->Operator, 1);
  EXPECT_EQ(ios->Group[0]->Member, (std::list<std::string>{"1", "2", ""}));
  // Input in the other platform's shape does not fail the read; it still makes a group, with id 0
  // on Android and an empty id on iOS.
  EXPECT_EQ(Read(objects, Tavro_DevicePlatform_Android)->Group[0]->ID, "0");
  EXPECT_EQ(Read(numbers)->Group[0]->ID, "");
}

TEST(JsonContactReader, AppendsToTheContactsItemsAndIgnoresBirthday) {
  auto contact = NewContact();
  // This blank address has to stay in front of the one that is read. Reading the same text twice
  // into one contact would therefore double its items.
  contact->Email.push_back(boost::shared_ptr<Tavro_EmailInfo>(new Tavro_EmailInfo));
  ASSERT_TRUE(CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS,
                                                R"({"Email":[{"Name":"a"}],"Birthday":"2001/01/02"})", contact,
                                                Tavro_OperationType_None));
  ASSERT_EQ(contact->Email.size(), 2u);
  EXPECT_EQ(contact->Email[1]->Name, "a");
  EXPECT_EQ(contact->Birthday, "");
  EXPECT_EQ(contact->BirthdayTime, 0);
}

TEST(JsonContactReader, BadTextLeavesTheContact) {
  auto contact = NewContact();
  contact->FirstName = "kept";
  EXPECT_FALSE(
      CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, "{\"FirstName\":", contact, Tavro_OperationType_Add));
  // Parsing has to succeed before anything is stored, so neither the name nor the requested Add
  // reaches the contact.
  EXPECT_EQ(contact->FirstName, "kept");
  EXPECT_EQ(contact->Operator, 0);
}

TEST(JsonContactReader, TextIsReadUpToItsFirstZeroByte) {
  Tavro_ContactInfoList contacts;
  // The explicit length keeps the zero byte in the string: 12 characters of JSON, the zero and 7
  // of garbage make 20.
  const std::string whole = std::string("[{\"ID\":\"1\"}]\0garbage", 20);
  EXPECT_TRUE(CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, whole, contacts, Tavro_OperationType_None));
  EXPECT_EQ(contacts.size(), 1u);
  // Here the zero falls inside the id, so what is left ends in an open string and fails to parse.
  // The list keeps the one contact it had.
  const std::string cut = std::string("[{\"ID\":\"1\0\"}]", 13);
  EXPECT_FALSE(CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, cut, contacts, Tavro_OperationType_None));
  EXPECT_EQ(contacts.size(), 1u);
}

TEST(JsonContactReader, ListMarksEveryContactWithTheOperation) {
  Tavro_ContactInfoList contacts;
  // The second contact brings its own operation 3 and still ends with 1. The empty object is
  // accepted as a contact and gets the label type 99.
  ASSERT_TRUE(CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, R"([{},{"Operator":3}])", contacts,
                                                Tavro_OperationType_Add));
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts.front()->Operator, 1);
  EXPECT_EQ(contacts.back()->Operator, 1);
  EXPECT_EQ(contacts.front()->LabelType, 99);
}

TEST(JsonGroupReader, ReadsTheAlbumKeyForm) {
  Tavro_ContactGroupInfoList groups;
  // The id and name come from AlbumID and AlbumName. Only a string is taken as an id, so the
  // number 5 in the second group leaves it empty.
  ASSERT_TRUE(CJsonConvert::JsonConvert(R"([{"AlbumID":"5","AlbumName":"Family","Member":["1","2"],"Operator":2},)"
                                        R"({"AlbumID":5}])",
                                        groups));
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups.front()->ID, "5");
  EXPECT_EQ(groups.front()->ShowName, "Family");
  EXPECT_EQ(groups.front()->Member, (std::list<std::string>{"1", "2"}));
  EXPECT_EQ(groups.front()->Operator, 2);
  EXPECT_EQ(groups.back()->ID, "");
}

// A contact with every kind of item, written in the full form.
boost::shared_ptr<Tavro_ContactInfo> RichContact() {
  auto c = NewContact();
  c->ID = "9";
  c->FirstName = "F";
  c->MiddleName = "M";
  c->LastName = "L";
  c->Company = "C";
  c->Department = "D";
  c->Job = "J";
  c->AcountName = "A";
  c->NickerName = "N";
  c->Note = "note";
  c->Operator = Tavro_OperationType_Modify;
  auto phone = boost::shared_ptr<Tavro_PhoneInfo>(new Tavro_PhoneInfo);
  phone->Name = "+1";
  phone->ShowName = "custom";
  phone->LabelType = Tavro_ContactItemLabelType_Custom;
  phone->ID = "p";
  // Differs from the contact's Modify, so a round trip that mixed up the operations of contact and
  // item would show.
  phone->Operator = Tavro_OperationType_Add;
  c->Phone.push_back(phone);
  auto mail = boost::shared_ptr<Tavro_EmailInfo>(new Tavro_EmailInfo);
  mail->Name = "m@x";
  c->Email.push_back(mail);
  auto web = boost::shared_ptr<Tavro_URLInfo>(new Tavro_URLInfo);
  web->Name = "http://x";
  web->LabelType = Tavro_ContactItemLabelType_HomePage;
  c->Website.push_back(web);
  auto event = boost::shared_ptr<Tavro_EventInfo>(new Tavro_EventInfo);
  event->Name = "2019/03/07";
  c->Event.push_back(event);
  auto im = boost::shared_ptr<Tavro_IMInfo>(new Tavro_IMInfo);
  im->Name = "skype-me";
  im->LabelType = Tavro_ContactItemLabelType_Skype;
  c->IM.push_back(im);
  auto group = boost::shared_ptr<Tavro_ContactGroupInfo>(new Tavro_ContactGroupInfo);
  group->ID = "g";
  group->ShowName = "G";
  group->Member = {"9"};
  c->Group.push_back(group);
  auto address = boost::shared_ptr<Tavro_AddressInfo>(new Tavro_AddressInfo);
  address->City = "c";
  address->Country = "co";
  address->CountryCode = "cc";
  address->PostalCode = "pc";
  address->State = "s";
  address->Street = "st";
  address->ShowName = "work";
  address->LabelType = Tavro_ContactItemLabelType_Work;
  address->ID = "a";
  c->Address.push_back(address);
  // The zero byte inside the data would cut the photo short if it were handled as text, so the
  // length has to be carried with it.
  c->Photo.Data.reset(new unsigned char[4]{0xff, 0xd8, 0x00, 0x01});
  c->Photo.Length = 4;
  c->Photo.Operation = Tavro_OperationType_Modify;
  return c;
}

TEST(JsonContactRoundTrip, FullFormReadsBackToTheSameText) {
  // The blank contact adds the case of empty lists and no photo. No birthday count is set, so the
  // write generates no event that would make the two texts differ.
  Tavro_ContactInfoList contacts{RichContact(), NewContact()};
  std::string text;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, text, false);
  Tavro_ContactInfoList back;
  // None lets each contact keep the operation from the text; any other value would overwrite the
  // Modify of the first contact and change the second text.
  ASSERT_TRUE(CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, text, back, Tavro_OperationType_None));
  ASSERT_EQ(back.size(), 2u);
  std::string again;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, back, again, false);
  EXPECT_EQ(again, text);
}

TEST(JsonContactRoundTrip, HostFormKeepsEverythingButGroupObjectsAndTheBirthdayCount) {
  auto rich = RichContact();
  // One day after the start of 2001, so the host form gains a birthday event dated 2001/01/02
  // beside the contact's own event.
  rich->BirthdayTime = 86400;
  Tavro_ContactInfoList contacts{rich};
  std::string text;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, text, true);

  Tavro_ContactInfoList back;
  ASSERT_TRUE(CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, text, back, Tavro_OperationType_None));
  const Tavro_ContactInfo& c = *back.front();
  // The count itself is not in the text, and the reader does not work it out from the event.
  EXPECT_EQ(c.BirthdayTime, 0);
  ASSERT_EQ(c.Event.size(), 2u);  // the birthday arrives as an ordinary event item
  EXPECT_EQ(c.Event[1]->LabelType, Tavro_ContactItemLabelType_Birthday);
  EXPECT_EQ(c.Event[1]->Name, "2001/01/02");
  ASSERT_EQ(c.Group.size(), 1u);
  EXPECT_EQ(c.Group[0]->ID, "");  // host-form groups are bare ids

  // Puts back the one value the host form could not carry. The birthday needs no such help: with
  // the count at 0 the second write generates no new event, and the one that was read stands in
  // its place.
  back.front()->Group.front()->ID = "g";
  std::string again;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, back, again, true);
  EXPECT_EQ(again, text);
}

TEST(JsonContactRoundTrip, AndroidBackupFormReadsGroupNumbers) {
  Tavro_ContactInfoList back;
  // A group given as the number 4 is held as text and so written as a string; this trip keeps the
  // meaning but not the exact text.
  ASSERT_TRUE(CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, R"([{"ID":"1","Group":[4]}])", back,
                                                Tavro_OperationType_Add));
  std::string text;
  CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, back, text, true);
  Json::Value root;
  ASSERT_TRUE(zu::ParseJson(text, root));
  EXPECT_EQ(zu::toSimpleString(root[0]["Group"]), R"(["4"])");
  EXPECT_EQ(root[0]["Operator"].asInt(), 1);
}

TEST(JsonGroupRoundTrip, GroupListReadsBackToTheSameText) {
  auto g = boost::shared_ptr<Tavro_ContactGroupInfo>(new Tavro_ContactGroupInfo);
  g->ID = "1";
  g->ShowName = "Work";
  g->Member = {"3", "4"};
  g->Operator = Tavro_OperationType_Delete;
  std::string text;
  // Writer and reader have to agree on the key names: a value stored under a key the reader does
  // not look up would be gone from the second text.
  CJsonConvert::JsonConvert(Tavro_ContactGroupInfoList{g}, text);
  Tavro_ContactGroupInfoList back;
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, back));
  std::string again;
  CJsonConvert::JsonConvert(back, again);
  EXPECT_EQ(again, text);
}

}  // namespace
