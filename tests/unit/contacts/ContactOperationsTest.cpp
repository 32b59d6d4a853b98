// The device object's contact operations: the module kept between calls, the group listing's new read, JSON
// answers, failed reads read again and two threads at once.
#include <gtest/gtest.h>

#include <thread>

#include <json/json.h>

#include "ContactScript.h"
#include "JsonText.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Ostrana/ITavroCallback.h"

namespace {

using namespace contact_test;

// Records what the device hands to the callback. Both vectors grow together, so texts[i] and
// users[i] belong to the same call, and empty vectors prove that the callback was never reached.
class Lists : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string& user) override {
    texts.push_back(json);
    users.push_back(user);
    return 0;
  }
  std::vector<std::string> texts, users;
};

using ContactOperations = NoSyncStartPause;

// A small phone book with two contacts, one phone number that belongs to contact 2 and one group
// that lists contact 2. Only that contact's first name varies, which lets a test tell which read
// an answer came from. The birthday counts seconds from 2001: 978307200 - 650894400 = 327412800
// after 1970, noon on 1980/05/17.
Dict Phonebook(const std::string& name) {
  Dict batch;
  batch["2"] = Record("Contact", {{"first name", CVariant(name)}});
  batch["1"] = Record("Contact", {{"first name", CVariant("Bo")}, {"birthday", Date(-650894400)}});
  batch["3"] = Item("Phone Number", {"2"}, {{"value", CVariant("555")}, {"type", CVariant("mobile")}});
  batch["9"] = Record("Group", {{"name", CVariant("Family")}, {"members", CVariant(Items{"2"})}});
  return batch;
}

// Bad JSON fails the test through EXPECT, since ASSERT cannot be used in a function that returns a
// value.
Json::Value Parsed(const std::string& text) {
  Json::Value value;
  EXPECT_TRUE(zu::ParseJson(text, value)) << text;
  return value;
}

TEST_F(ContactOperations, KeptBetweenCallsAndReadAgainForGroups) {
  auto& fake = InstallPhone();
  // Just one read is scripted, so the second GetContact has to manage without the phone.
  QueueRead(fake, {Phonebook("Al")});
  CIOSDevice device(nullptr);
  boost::shared_ptr<Lists> lists(new Lists);
  std::string user = "request 1";
  ASSERT_EQ(device.GetContact(lists, user), 0);
  const int starts = gPhone.starts;
  user = "request 2";
  ASSERT_EQ(device.GetContact(lists, user), 0);
  EXPECT_EQ(gPhone.starts, starts);  // answered from the module
  ASSERT_EQ(lists->texts.size(), 2u);
  EXPECT_EQ(lists->texts[0], lists->texts[1]);
  // The user string is handed back for each call, even when the list itself comes from the kept
  // module.
  EXPECT_EQ(lists->users, (std::vector<std::string>{"request 1", "request 2"}));
  Json::Value contacts = Parsed(lists->texts[0]);
  ASSERT_EQ(contacts.size(), 2u);
  EXPECT_EQ(contacts[0]["ID"].asString(), "1");  // record-id order
  EXPECT_EQ(contacts[1]["FirstName"].asString(), "Al");
  EXPECT_EQ(contacts[1]["Phone"][0]["Name"].asString(), "555");
  EXPECT_EQ(contacts[1]["Group"][0].asString(), "9");
  ASSERT_EQ(contacts[0]["Event"].size(), 1u);  // the birthday, as the host's form lists it
  EXPECT_EQ(contacts[0]["Event"][0]["Name"].asString(), "1980/05/17");

  // The changed name marks the second read, so the final listing can show which of the two it was
  // built from.
  QueueRead(fake, {Phonebook("Cy")});
  std::string groups = "untouched";
  ASSERT_EQ(device.GetContactGroup(groups), 0);
  // Listing the groups starts a new session although contacts are already kept.
  EXPECT_GT(gPhone.starts, starts);
  Json::Value groupList = Parsed(groups);
  ASSERT_EQ(groupList.size(), 1u);
  EXPECT_EQ(groupList[0]["AlbumID"].asString(), "9");
  EXPECT_EQ(groupList[0]["AlbumName"].asString(), "Family");
  EXPECT_EQ(groupList[0]["Member"][0].asString(), "2");
  // The contacts now come from the group listing's read.
  ASSERT_EQ(device.GetContact(lists, user), 0);
  EXPECT_EQ(Parsed(lists->texts.back())[1]["FirstName"].asString(), "Cy");
  // Both scripted reads were used up, so the last GetContact took nothing further from the phone.
  EXPECT_TRUE(fake.incoming.empty());
}

TEST_F(ContactOperations, FailedReadsAreNotKept) {
  auto& fake = InstallPhone();
  gPhone.dataSync = ICloudContacts();
  // An empty batch while the phone syncs contacts through iCloud gives result 8 rather than an
  // empty list, and the callback is not called.
  QueueRead(fake, {Dict{}});
  CIOSDevice device(nullptr);
  boost::shared_ptr<Lists> lists(new Lists);
  std::string user;
  EXPECT_EQ(device.GetContact(lists, user), 8);
  EXPECT_TRUE(lists->texts.empty());
  // The marker text shows whether a failed call wrote to its output parameter.
  std::string groups = "untouched";
  QueueRead(fake, {Dict{}});
  EXPECT_EQ(device.GetContactGroup(groups), 8);
  EXPECT_EQ(groups, "untouched");
  // Nothing of a failed read is kept: the next call reads again.
  int starts = gPhone.starts;
  QueueRead(fake, {Dict{}});
  EXPECT_EQ(device.GetContact(lists, user), 8);
  EXPECT_GT(gPhone.starts, starts);
  EXPECT_TRUE(lists->texts.empty());
  // A read that broke off is not kept either: the next listing reads the whole phone.
  CIOSDevice dropped(nullptr);
  gPhone.dataSync = CVariant();
  QueueStart(fake);
  // Nothing is queued after this batch, so the session breaks off with 3002 after a part of the
  // data has arrived. That part must not be served later as if it were the whole phone book.
  fake.QueueMessage(Batch(Phonebook("Al")), false);
  EXPECT_EQ(dropped.GetContact(lists, user), 3002);
  EXPECT_TRUE(lists->texts.empty());
  // An update after it reads first; when that read breaks off too, nothing is sent.
  starts = gPhone.starts;
  QueueStart(fake);
  fake.QueueMessage(Batch(Phonebook("Al")), false);
  // Messages sent up to here belong to the earlier reads; the loop below looks only at what the
  // update adds.
  const size_t sent = SentNames(fake).size();
  std::string items = R"([{"ID":"2","Operator":2,"Company":"Initech"}])", text, result = "untouched";
  // The update returns the result of its own failed read, so no change is built on an incomplete
  // phone book.
  EXPECT_EQ(dropped.UpdateContact(items, TavroProgress(), text, result), 3002);
  EXPECT_GT(gPhone.starts, starts);
  const std::vector<std::string> names = SentNames(fake);
  for (size_t i = sent; i < names.size(); ++i)
    EXPECT_NE(names[i], "SDMessageProcessChanges");
  EXPECT_EQ(result, "untouched");
  // Both batches carry the same record ids, so the read still ends with two contacts and not four.
  QueueRead(fake, {Phonebook("Al"), Phonebook("Al")});
  EXPECT_EQ(dropped.GetContact(lists, user), 0);
  ASSERT_EQ(lists->texts.size(), 1u);
  EXPECT_EQ(Parsed(lists->texts[0]).size(), 2u);
  // Without a callback the phone is still read on first use.
  CIOSDevice other(nullptr);
  QueueRead(fake, {Phonebook("Al")});
  EXPECT_EQ(other.GetContact(TavroListCallback(), user), 0);
  // The empty queue is the proof that the read took place, since there is no callback to receive a
  // list.
  EXPECT_TRUE(fake.incoming.empty());
}

// The order of the threads is open. If the contacts go first, both calls read the phone; if the
// groups go first, the contacts are answered from that read and one script is left over. Hence two
// reads are queued and the test does not check that the queue is empty.
TEST_F(ContactOperations, TwoThreadsAtOnce) {
  auto& fake = InstallPhone();
  QueueRead(fake, {Phonebook("Al")});
  QueueRead(fake, {Phonebook("Al")});
  CIOSDevice device(nullptr);
  boost::shared_ptr<Lists> lists(new Lists);
  int contactsResult = -1, groupsResult = -1;
  std::string groups;
  std::thread first([&] {
    std::string user = "t";
    contactsResult = device.GetContact(lists, user);
  });
  std::thread second([&] { groupsResult = device.GetContactGroup(groups); });
  // The results are plain variables written by the threads, so both joins must come before the
  // first check.
  first.join();
  second.join();
  EXPECT_EQ(contactsResult, 0);
  EXPECT_EQ(groupsResult, 0);
  ASSERT_EQ(lists->texts.size(), 1u);
  EXPECT_EQ(Parsed(lists->texts[0]).size(), 2u);
  EXPECT_EQ(Parsed(groups).size(), 1u);
}

TEST_F(ContactOperations, Updates) {
  auto& fake = InstallPhone();
  CIOSDevice device(nullptr);
  // The first update reads the phone; a list that holds no contact answers 2 after it, sending nothing more.
  QueueRead(fake, {Phonebook("Al")});
  // Only the first pass uses the queued read; the other two run on the kept module. An empty
  // array, broken JSON and empty text all give 2 and leave the result alone.
  for (std::string items : {std::string("[]"), std::string("not json"), std::string("")}) {
    std::string text, result = "untouched";
    EXPECT_EQ(device.UpdateContact(items, TavroProgress(), text, result), 2) << items;
    EXPECT_EQ(result, "untouched");
  }
  const size_t messages = fake.SentMessages().size();
  // From here on the scripted phone answers writes, and a test can put its own reply in through
  // the fault hook.
  WritePhone phone;
  phone.Install(fake);
  // The first item changes contact 2. The second has an empty ID because the contact does not
  // exist yet, and it brings along a phone number that is new as well.
  std::string items = R"([{"ID":"2","Operator":2,"FirstName":"Alma","LastName":"zentrovanull"},
                          {"ID":"","Operator":1,"FirstName":"New","Phone":[{"Name":"555","Operator":1}]}])";
  std::string text, result;
  ASSERT_EQ(device.UpdateContact(items, TavroProgress(), text, result), 0);
  EXPECT_GT(fake.SentMessages().size(), messages);
  Json::Value answer = Parsed(result);
  ASSERT_EQ(answer.size(), 2u);
  EXPECT_EQ(answer[0]["FirstName"].asString(), "Alma");
  // The answer carries the ids that the phone assigned, P1 for the contact and P2 for its number,
  // so the caller can address the new records later.
  EXPECT_EQ(answer[1]["ID"].asString(), "P1");
  EXPECT_EQ(answer[1]["Phone"][0]["ID"].asString(), "P2");
  // A failed write leaves the result as it was.
  phone.fault = [](int, const CVariant&, CVariant& answer) {
    answer = CVariant(Items{"SDMessageCancelSession", "com.apple.Contacts", "no"});
    return true;
  };
  result = "untouched";
  EXPECT_EQ(device.UpdateContact(items, TavroProgress(), text, result), 3002);
  EXPECT_EQ(result, "untouched");
  std::string groups = "untouched";
  std::string groupItems = R"([{"AlbumID":"","AlbumName":"Friends","Operator":1}])";
  EXPECT_EQ(device.UpdateContactGroup(groupItems, groups), 3002);
  EXPECT_EQ(groups, "untouched");
}

TEST_F(ContactOperations, GroupUpdateReadsFirst) {
  auto& fake = InstallPhone();
  CIOSDevice device(nullptr);
  // The device object is new and holds nothing, so the group update needs this read before it can
  // write.
  QueueRead(fake, {Phonebook("Al")});
  WritePhone phone;
  phone.Install(fake);
  // The request gives only a new name and no members. The members sent to the phone must therefore
  // come from the read, or the rename would empty the group.
  std::string items = R"([{"AlbumID":"9","AlbumName":"Kin","Operator":2}])", result;
  ASSERT_EQ(device.UpdateContactGroup(items, result), 0);
  Json::Value answer = Parsed(result);
  EXPECT_EQ(answer[0]["AlbumName"].asString(), "Kin");
  const CVariant changes = WritePhone::Changes(fake).at(0);
  EXPECT_EQ(Texts(WritePhone::Records(changes).at("9").GetP<Dict>()->at("members")),
            (std::vector<std::string>{"2"}));  // the read gave the members
  std::string bad = "{";
  // Broken JSON gives 2 here, the same result as in UpdateContact.
  EXPECT_EQ(device.UpdateContactGroup(bad, result), 2);
}

}  // namespace
