// The bookmarks module over a scripted phone: records read into the tree, and the write's sessions (deletion of
// the trees that hold changes, the folder and bookmark batches, ids and parents of new items, retries, failures).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Kelvoro/DatabaseParse/Bookmark/IOSBookmark.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Ostrana/ITavroCallback.h"
#include "SyncScript.h"

namespace {

using namespace sync_test;

// Drives the bookmark module against a phone whose answers are scripted. Parse turns the queued
// records into three maps: bookmarks by id, children by folder and parent by item. UpdateBookmark
// first deletes the trees that hold changes, then sends folders and after them bookmarks, putting
// back what the deletion took away. The tests compare the change messages the phone received and
// the result codes. The read must come before the write, since unchanged items of a rebuilt tree
// come from what was read.
const char kBookmarks[] = "com.apple.Bookmarks";

// Makes a record's dictionary. The keys for parent, url and position are left out when not given,
// so the reader meets a missing key and not an empty value.
CVariant Record(const char* entity, const char* name, std::vector<std::string> parent, const char* url = nullptr,
                CVariant position = CVariant()) {
  Dict keys{{"com.apple.syncservices.RecordEntityName", CVariant(entity)}, {"name", CVariant(name)}};
  if (!parent.empty()) {
    CVariant parents(Items{});
    for (const std::string& p : parent)
      parents.Add(CVariant(p));
    keys["parent"] = parents;
  }
  if (url)
    keys["url"] = CVariant(url);
  if (position.m_vType != VariantType_Empty)
    keys["position"] = position;
  return CVariant(keys);
}

CVariant Folder(const char* name, std::vector<std::string> parent = {}) {
  return Record("com.apple.bookmarks.Folder", name, parent);
}

CVariant Mark(const char* name, std::vector<std::string> parent = {}) {
  return Record("com.apple.bookmarks.Bookmark", name, parent, ("https://" + std::string(name)).c_str());
}

// Makes one entry of a write request. The tests use operation 0 for unchanged, 1 for added, 2 for
// changed and 3 for deleted; bookmark is 1 for a bookmark and 0 for a folder, which gets no
// address.
boost::shared_ptr<Tavro_BookMark> Item(int operation, const char* id, int bookmark, const char* parent,
                                       const char* title) {
  boost::shared_ptr<Tavro_BookMark> item(new Tavro_BookMark);
  item->Operator = static_cast<Tavro_OperationType>(operation);
  item->ID = id;
  item->BookMark = bookmark;
  item->ParentID = parent;
  item->ShowName = title;
  item->WebSite = bookmark == 1 ? std::string("https://") + title : std::string();
  return item;
}

// The phone's tree: T holds S (which holds B1) and B2; D holds DB1; X lies at the top.
const std::vector<Dict> kTree = {
    {{"T", Folder("Top")}, {"S", Folder("Sub", {"T"})}, {"B1", Mark("one", {"S"})}},
    {{"B2", Mark("two", {"T"})}, {"D", Folder("Doomed")}, {"DB1", Mark("doomed one", {"D"})}, {"X", Mark("x")}},
};

// The keys of a batch, new ones as "new", sorted (a new key's place among the others is chance).
std::vector<std::string> Keys(const Dict& records) {
  std::vector<std::string> keys;
  for (const auto& r : records)
    keys.push_back(IsNewKey(r.first) ? "new" : r.first);
  std::sort(keys.begin(), keys.end());
  return keys;
}

// The value must hold a dictionary, as the pointer is used without a check. A deletion's value is
// a plain string, so the tests read that with Get instead.
const Dict& RecordOf(const CVariant& value) { return *value.GetP<Dict>(); }

class BookmarkTest : public ::testing::Test {
 protected:
  // Reads the tree, then answers writes as `phone` says.
  void Read(const std::vector<Dict>& tree = kTree) {
    // The order counts: the queued records have to be there when Parse asks for them, and the
    // script for the write takes over after that.
    fake = &InstallPhone();
    QueueRead(*fake, kBookmarks, tree);
    ASSERT_EQ(module.Parse(true), 0);
    phone.Install(*fake);
  }
  // The change messages after the read, in order.
  std::vector<CVariant> Changes() const { return WritePhone::Changes(*fake); }

  FakeServiceConnection* fake = nullptr;
  CIOSDevice device{nullptr};
  // Takes the address of device, which is declared above it and so is built before it and
  // destroyed after it.
  CIOSBookmark module{&device};
  WritePhone phone{kBookmarks};
};

TEST(BookmarkRead, RecordTable) {
  auto& fake = InstallPhone();
  // This does not fit in 32 bits; the low half, 5, is what the table expects as Position.
  const long long high = (1LL << 32) + 5;
  Dict first{
      {"a", Record("COM.APPLE.BOOKMARKS.BOOKMARK", "A", {"f", "g"}, "https://a", CVariant(7))},
      {"b", Record("com.apple.bookmarks.Folder", "B", {}, "https://b", CVariant(high))},
      {"c", Record("com.apple.other", "C", {}, nullptr, CVariant(2.5))},
      {"d", CVariant(Dict{{"name", CVariant("no entity")}})},
      {"e", CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant(3)}})},
      {"h", CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant("com.apple.bookmarks.Bookmark")},
                          {"name", CVariant(9)},
                          {"url", CVariant(Items{})},
                          {"parent", CVariant("f")},
                          {"position", CVariant(static_cast<long long>(0xFFFFFFFFLL))}})},
      {"i", CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant("com.apple.bookmarks.Bookmark")},
                          {"parent", CVariant(Items{CVariant(5)})}})},
      {"j", CVariant("not a record")},
  };
  // Sends "a" once more in a second batch, to show that the later record replaces the earlier one
  // as a whole.
  Dict second{{"a", Record("com.apple.bookmarks.Folder", "A again", {"f"})},
              {"k", CVariant(Dict{{"com.apple.syncservices.RecordEntityName", CVariant("com.apple.bookmarks.Folder")},
                                  {"parent", CVariant(Items{})}})}};
  QueueRead(fake, kBookmarks, {first, second});
  CIOSDevice device(nullptr);
  CIOSBookmark module(&device);
  ASSERT_EQ(module.Parse(true), 0);
  std::vector<std::vector<std::string>> got;
  for (const auto& entry : module.m_mapBookmarks) {
    const Tavro_BookMark& b = *entry.second;
    got.push_back({b.ID, b.ShowName, b.WebSite, b.ParentID, std::to_string(b.BookMark), std::to_string(b.Position),
                   std::to_string(b.Operator)});
  }
  // Unusable values fall back to defaults: a position of 2.5 leaves 1, and a number as name or a
  // list as url gives empty text, while 0xFFFFFFFF becomes -1. Record "a" has lost the address and
  // the position 7 of its first batch. Entries "d", "e" and "j" have no text as entity name and
  // are dropped; "c" has another entity name and is kept with flag 0.
  EXPECT_EQ(got, (std::vector<std::vector<std::string>>{{"a", "A again", "", "f", "0", "1", "0"},
                                                        {"b", "B", "https://b", "", "0", "5", "0"},
                                                        {"c", "C", "", "", "0", "1", "0"},
                                                        {"h", "", "", "", "1", "-1", "0"},
                                                        {"i", "", "", "", "1", "1", "0"},
                                                        {"k", "", "", "", "0", "1", "0"}}));
  // Only the first of two parents counts, so "g" has no children. The list takes "a" once per
  // batch, hence twice, while the parent map holds it once. A parent given as plain text, as in
  // "h", is not taken.
  EXPECT_EQ(module.m_mapChildren, (std::map<std::string, std::list<std::string>>{{"f", {"a", "a"}}}));
  EXPECT_EQ(module.m_mapParent, (std::map<std::string, std::string>{{"a", "f"}}));
}

// A bookmark changed two folders deep, a new folder holding a new bookmark, a deleted folder with bookmarks.
TEST_F(BookmarkTest, TreesDeletedAndRebuiltWithTheChanges) {
  Read();
  // The request mixes all four operations. The new bookmark names its parent as hostN, an id of
  // the caller that must be replaced before the bookmark is sent.
  Tavro_BookMarkList request{Item(2, "B1", 1, "S", "one changed"), Item(1, "hostN", 0, "", "New folder"),
                             Item(1, "hostNB", 1, "hostN", "new one"), Item(3, "D", 0, "", "Doomed"),
                             Item(0, "X", 1, "", "x")};
  EXPECT_EQ(module.UpdateBookmark(request), 0);
  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 3u);
  // One deletion: the top folder of the changed bookmark.
  EXPECT_EQ(WritePhone::Records(changes[0]).size(), 1u);
  // A deletion is a record whose value is its own key. B1 lies in S and S in T, so T is deleted,
  // and S, B1 and B2 have to be sent again.
  EXPECT_EQ(WritePhone::Records(changes[0]).at("T").Get(), "T");
  EXPECT_EQ(Texts(ItemsOf(changes[0])[4].GetP<Dict>()->at("SyncDeviceLinkEntityNamesKey")),
            std::vector<std::string>{"com.apple.bookmarks.Bookmark"});
  // The folder batch: the new folder, the deleted one, the rebuilt tree's folders.
  const Dict& folders = WritePhone::Records(changes[1]);
  // D travels in this batch as a deletion, while S and T come back as full records because T was
  // deleted.
  EXPECT_EQ(Keys(folders), (std::vector<std::string>{"D", "S", "T", "new"}));
  EXPECT_EQ(folders.at("D").Get(), "D");
  EXPECT_EQ(Texts(RecordOf(folders.at("S")).at("parent")), std::vector<std::string>{"T"});
  // A folder at the top has no parent key at all, rather than an empty list.
  EXPECT_EQ(RecordOf(folders.at("T")).count("parent"), 0u);
  EXPECT_EQ(RecordOf(folders.at("T")).count("url"), 0u);
  EXPECT_EQ(RecordOf(folders.at("T")).at("com.apple.syncservices.RecordEntityName").Get(),
            "com.apple.bookmarks.Folder");
  // The bookmark batch: the caller's version of B1 first, the new bookmark under the folder's phone id, B2 rebuilt;
  // nothing of the deleted folder.
  const Dict& bookmarks = WritePhone::Records(changes[2]);
  EXPECT_EQ(Keys(bookmarks), (std::vector<std::string>{"B1", "B2", "new"}));
  EXPECT_EQ(RecordOf(bookmarks.at("B1")).at("name").Get(), "one changed");
  EXPECT_EQ(RecordOf(bookmarks.at("B1")).at("url").Get(), "https://one changed");
  EXPECT_EQ(RecordOf(bookmarks.at("B1")).at("position").ToInt(), 1);
  // The new bookmark's key is chance, so it is found by its form. Its parent is P1, the id given
  // to the new folder, and no longer hostN.
  for (const auto& r : bookmarks) {
    if (IsNewKey(r.first)) {
      EXPECT_EQ(Texts(RecordOf(r.second).at("parent")), std::vector<std::string>{"P1"});
    }
  }
  auto it = request.begin();
  // The caller's list is updated in place: the second item gets P1, the third gets P2 and its
  // parent changes from hostN to P1.
  EXPECT_EQ((*++it)->ID, "P1");
  EXPECT_EQ((*++it)->ID, "P2");
  EXPECT_EQ((*it)->ParentID, "P1");
  EXPECT_EQ(request.back()->Operator, 0);
}

TEST_F(BookmarkTest, ChangesOutsideFolders) {
  struct Row {
    const char* name;
    Tavro_BookMarkList request;
    // An empty list means that no such message is expected. An addition into S deletes and
    // rebuilds S alone, while the changed B1 in the same folder reaches up to T in the test
    // before.
    std::vector<std::string> deleted;  // the first session's deletions
    std::vector<std::string> folders, bookmarks;
  } rows[] = {
      {"a top-level addition sends no deletion", {Item(1, "h", 1, "", "added")}, {}, {}, {"new"}},
      {"a top-level bookmark", {Item(2, "X", 1, "", "x2")}, {"X"}, {}, {"X"}},
      {"a top-level folder changed: its tree comes back", {Item(2, "D", 0, "", "renamed")}, {"D"}, {"D"}, {"DB1"}},
      {"added into an existing folder", {Item(1, "h", 1, "S", "in S")}, {"S"}, {"S"}, {"B1", "new"}},
      {"a deletion of an unknown id", {Item(3, "nobody", 1, "", "?")}, {}, {}, {}},
      {"nothing changed", {Item(0, "X", 1, "", "x")}, {}, {}, {}},
  };
  for (Row& r : rows) {
    phone = WritePhone(kBookmarks);
    // The rows share one fixture, so the maps are emptied by hand to keep an earlier row's records
    // and children out of this one.
    module.m_mapBookmarks.clear(), module.m_mapChildren.clear(), module.m_mapParent.clear();
    Read();
    EXPECT_EQ(module.UpdateBookmark(r.request), 0) << r.name;
    std::vector<std::vector<std::string>> sent;
    for (const CVariant& change : Changes())
      sent.push_back(Keys(WritePhone::Records(change)));
    std::vector<std::vector<std::string>> want;
    // The messages must come in this order: deletion, folders, bookmarks. A batch without records
    // is left out, not sent empty.
    for (const auto* keys : {&r.deleted, &r.folders, &r.bookmarks}) {
      if (!keys->empty())
        want.push_back(*keys);
    }
    EXPECT_EQ(sent, want) << r.name;
    // Two sessions every time, each finished.
    std::vector<std::string> names = SentNames(*fake);
    EXPECT_EQ(std::count(names.begin(), names.end(), "SDMessageFinishSessionOnDevice"), 3) << r.name;  // read too
  }
}

TEST_F(BookmarkTest, Failures) {
  auto cancel = [](CVariant& answer) { answer = CVariant(Items{"SDMessageCancelSession", kBookmarks, "no"}); };
  struct Row {
    const char* name;
    bool deep;  // the change lies in a tree (deleted first) or is a top-level addition
    // Both hooks get a running number: sessions of the write here, change messages below. A fault
    // that returns true has put its own answer in place.
    std::function<bool(int)> refuseSession;
    std::function<bool(int, const CVariant&, CVariant&)> fault;
    // 0 is success, 9 a batch that was not accepted, 3003 a session that could not be started even
    // on the retry.
    int result;
    // Retries count too. With a tree deleted and the folder batch cancelled once, the messages are
    // deletion, folders, folders again and bookmarks, so 4. With no tree deleted the first failure
    // ends the write, so a cancelled folder batch leaves 1.
    size_t changes;  // change messages sent
  } rows[] = {
      {"folder batch cancelled, no tree deleted", false, nullptr,
       [&](int n, const CVariant&, CVariant& a) { return n == 1 && (cancel(a), true); }, 9, 1},
      {"folder batch cancelled once, tree deleted: retried", true, nullptr,
       [&](int n, const CVariant&, CVariant& a) { return n == 2 && (cancel(a), true); }, 0, 4},
      {"bookmark batch of four elements, no tree deleted", false, nullptr,
       [](int n, const CVariant&, CVariant& a) {
         // The assignment runs only for the second message, and the comma makes the lambda return
         // true just then.
         return n == 2 && (a = CVariant(Items{"x", kBookmarks, CVariant(Dict{}), "y"}), true);
       },
       9, 2},
      {"bookmark batch of two elements twice", true, nullptr,
       [](int n, const CVariant&, CVariant& a) {
         // Message 1 deletes, 2 sends the folders, 3 fails and so does 4; the write then ends with
         // 9 instead of trying a third time.
         return (n == 3 || n == 4) && (a = CVariant(Items{"x", kBookmarks}), true);
       },
       9, 4},
      // Sessions of the write: 1 the deletion, 2 the rebuild, 3 its retry.
      {"second session refused once", true, [](int n) { return n == 2; }, nullptr, 0, 3},
      {"second session refused twice", true, [](int n) { return n >= 2; }, nullptr, 3003, 1},
      {"deletion cancelled: logged, the rest goes on", true, nullptr,
       [&](int n, const CVariant&, CVariant& a) { return n == 1 && (cancel(a), true); }, 0, 3},
  };
  for (Row& r : rows) {
    phone = WritePhone(kBookmarks);
    phone.refuseSession = r.refuseSession;
    phone.fault = r.fault;
    module.m_mapBookmarks.clear(), module.m_mapChildren.clear(), module.m_mapParent.clear();
    Read();
    // B1 lies under T, so the first request needs a deletion. The second has a new folder and a
    // bookmark inside it, so both batches hold something.
    Tavro_BookMarkList request =
        r.deep ? Tavro_BookMarkList{Item(2, "B1", 1, "S", "changed")}
               : Tavro_BookMarkList{Item(1, "f", 0, "", "new folder"), Item(1, "b", 1, "f", "new bookmark")};
    EXPECT_EQ(module.UpdateBookmark(request), r.result) << r.name;
    // A refused session carries no change: if the second is refused once, the first sends the
    // deletion and the third both batches, 3 in all. If the retry is refused as well, the deletion
    // remains the single message.
    EXPECT_EQ(Changes().size(), r.changes) << r.name;
  }
}

TEST_F(BookmarkTest, ParentCycleEnds) {
  // A and C name each other as parent, so the way up from M never meets a top-level folder. The
  // walk has to notice the circle, or the write would not return.
  Read({{{"A", Folder("A", {"C"})}, {"C", Folder("C", {"A"})}, {"M", Mark("m", {"A"})}}});
  Tavro_BookMarkList request{Item(2, "M", 1, "A", "changed")};
  EXPECT_EQ(module.UpdateBookmark(request), 0);
  const auto changes = Changes();
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(Keys(WritePhone::Records(changes[1])).size(), 2u);  // A and C once each
  EXPECT_EQ(Keys(WritePhone::Records(changes[2])), std::vector<std::string>{"M"});
}

TEST_F(BookmarkTest, DeletionSession) {
  Read();
  // Set after Read has installed the phone and still in force, as the result 9 below shows.
  phone.fault = [](int, const CVariant&, CVariant& a) {
    a = CVariant(Items{"SDMessageCancelSession", kBookmarks, "no"});
    return true;
  };
  CommonPathParamList items;
  boost::shared_ptr<CommonPathParam> item(new CommonPathParam);
  item->ID = "X";
  items.push_back(item);
  // Called on its own, a cancelled deletion is reported as 9; inside UpdateBookmark the same
  // answer leaves the result at 0.
  EXPECT_EQ(module.DeleteBookmark(items), 9);
  CommonPathParamList none;
  EXPECT_EQ(module.DeleteBookmark(none), 0);
  EXPECT_EQ(Changes().size(), 1u);  // nothing sent for no items
}

}  // namespace

namespace {

// Keeps the JSON of each listing call for the test to search; the second argument is ignored.
class ListKeeper : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string&) override {
    lists.push_back(json);
    return 0;
  }
  std::vector<std::string> lists;
};

// The device's operations: the listing keeps bookmarks only; a write needs valid JSON and a read that worked.
TEST(BookmarkOperations, ListingAndWriteGuards) {
  auto& fake = InstallPhone();
  QueueRead(fake, kBookmarks, kTree);
  CIOSDevice device(nullptr);
  boost::shared_ptr<ListKeeper> keeper(new ListKeeper);
  std::string user;
  EXPECT_EQ(device.GetBookmark(keeper, user), 0);
  ASSERT_EQ(keeper->lists.size(), 1u);
  // Folder D must not appear by its title, yet DB1, which lies in it, is still listed.
  EXPECT_EQ(keeper->lists[0].find("\"Doomed\""), std::string::npos);
  for (const char* id : {"\"B1\"", "\"B2\"", "\"DB1\"", "\"X\""})
    EXPECT_NE(keeper->lists[0].find(id), std::string::npos) << id;

  std::string items = "[{\"ID\":\"X\",\"Operator\":2,\"BookMark\":1,\"Title\":\"x\"}]", text, result = "untouched";
  std::string bad = "not json";
  // A fresh phone, so that starts counts from here and leaves out the listing's read.
  InstallPhone();
  // Broken JSON ends with 2 before a service is started.
  EXPECT_EQ(device.UpdateBookmark(bad, TavroProgress(), text, result), 2);
  EXPECT_EQ(gPhone.starts, 0);
  gPhone.serviceStarts = false;
  // The JSON is good here, but the read before the write cannot start its service, so 3000 comes
  // back and result keeps its text.
  EXPECT_EQ(device.UpdateBookmark(items, TavroProgress(), text, result), 3000);
  EXPECT_EQ(gPhone.starts, 1);  // the read only: nothing is written without it
  EXPECT_EQ(result, "untouched");
}

}  // namespace
