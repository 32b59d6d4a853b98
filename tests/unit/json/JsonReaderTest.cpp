// Readers of every family: bad text, empty and odd roots, appending, operation overrides, round trips.
#include <functional>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "JsonCovert.h"
#include "JsonText.h"

namespace {

// Wraps a new record in the pointer type the lists hold; fields not set afterwards keep their
// constructor values.
template <typename T>
boost::shared_ptr<T> Make() {
  return boost::shared_ptr<T>(new T);
}

// Reads text into a list that already holds one record; gives the result and the list's size.
typedef std::function<std::pair<bool, size_t>(const std::string&)> ListRun;

// Hides the list type behind one signature, so that readers of different records can stand in one
// table. The reader is captured by copy, and each call starts with its own list, so runs do not
// affect one another.
template <typename List, typename Read>
ListRun Runner(Read read) {
  return [read](const std::string& text) {
    List list;
    // value_type is the shared pointer and element_type the record behind it. The seeded record
    // makes the size tell appending from replacing: reading one element must give 2, not 1.
    list.push_back(typename List::value_type(new typename List::value_type::element_type));
    const bool ok = read(text, list);
    return std::make_pair(ok, list.size());
  };
}

// Each lambda fixes the list type, which selects the JsonConvert overload, and the operation where
// the reader takes one. The operations vary between None and Add, as neither may change how many
// records are read.
const std::pair<const char*, ListRun> kListReaders[] = {
    {"requests", Runner<CommonPathParamList>(
                     [](const std::string& t, CommonPathParamList& l) { return CJsonConvert::JsonConvert(t, l); })},
    {"messages", Runner<Tavro_SMSInfoList>([](const std::string& t, Tavro_SMSInfoList& l) {
       return CJsonConvert::JsonConvert(t, l, Tavro_OperationType_None);
     })},
    {"calls", Runner<Tavro_CallHistoryInfoList>([](const std::string& t, Tavro_CallHistoryInfoList& l) {
       return CJsonConvert::JsonConvert(t, l, Tavro_OperationType_Add);
     })},
    {"notes",
     Runner<Tavro_NotesList>([](const std::string& t, Tavro_NotesList& l) { return CJsonConvert::JsonConvert(t, l); })},
    {"bookmarks", Runner<Tavro_BookMarkList>([](const std::string& t, Tavro_BookMarkList& l) {
       return CJsonConvert::JsonConvert(t, l, Tavro_OperationType_None);
     })},
    {"apps", Runner<Tavro_APPInfoList>(
                 [](const std::string& t, Tavro_APPInfoList& l) { return CJsonConvert::JsonConvert(t, l); })},
    {"contacts iOS", Runner<Tavro_ContactInfoList>([](const std::string& t, Tavro_ContactInfoList& l) {
       return CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, t, l, Tavro_OperationType_None);
     })},
    {"contacts Android", Runner<Tavro_ContactInfoList>([](const std::string& t, Tavro_ContactInfoList& l) {
       return CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_Android, t, l, Tavro_OperationType_Add);
     })},
    {"groups", Runner<Tavro_ContactGroupInfoList>([](const std::string& t, Tavro_ContactGroupInfoList& l) {
       return CJsonConvert::JsonConvert(t, l);
     })},
};

// A text with its expected outcome, which must be the same for every reader in the table above.
struct ListTextCase {
  const char* text;
  bool parses;
  size_t size;  // after reading into a list of one
};

// Size 1 means that nothing was added. Text that fails to parse adds nothing, even after a
// complete first element, and neither does a root that is no array. Each array element adds a
// record whatever its kind, so five odd elements give 6. Comments and words after the root are
// accepted.
const ListTextCase kListTexts[] = {
    {"", false, 1},
    {"{", false, 1},
    {"[{\"ID\":\"1\"},", false, 1},
    {"[{\"ID\" \"1\"}]", false, 1},
    {"[]", true, 1},
    {"{}", true, 1},
    {"{\"ID\":\"1\"}", true, 1},
    {"7", true, 1},
    {"[{}]", true, 2},
    {"[{},{}] and then words", true, 3},
    {"/* c */ [{\"ID\":5}] // c", true, 2},
    {"[1,\"x\",null,[],true]", true, 6},
    {"[{\"Phone\":{},\"Group\":\"g\",\"Address\":[1],\"Member\":7,\"Image\":[1]}]", true, 2},
};

// Runs each text through each reader. The messages name both, as a failing line number alone would
// not tell the pair.
TEST(JsonListReaders, BadTextChangesNothingAndOddShapesNeverFail) {
  for (const auto& reader : kListReaders) {
    for (const ListTextCase& c : kListTexts) {
      const auto result = reader.second(c.text);
      EXPECT_EQ(result.first, c.parses) << reader.first << ": " << c.text;
      EXPECT_EQ(result.second, c.size) << reader.first << ": " << c.text;
    }
  }
}

// Callers that want a fresh result must empty the list themselves. Two reads of two records give
// four, in order, so the first is "a" and the last "b".
TEST(JsonListReaders, AppendWithoutClearingSoTwoReadsDouble) {
  const std::string text = R"([{"ID":"a"},{"ID":"b"}])";
  Tavro_SMSInfoList messages;
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, messages, Tavro_OperationType_None));
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, messages, Tavro_OperationType_None));
  ASSERT_EQ(messages.size(), 4u);
  EXPECT_EQ(messages.front()->ID, "a");
  EXPECT_EQ(messages.back()->ID, "b");
}

// The first element carries an operation and the second has none, which separates the two sources:
// None keeps 2 and 0 from the text, while Add puts 1 into both and Delete 3.
TEST(JsonListReaders, OperationArgumentOverridesOnlyWhenNotNone) {
  const std::string text = R"([{"Operator":2},{}])";
  struct {
    Tavro_OperationType operation;
    int first, second;
  } const cases[] = {
      {Tavro_OperationType_None, 2, 0},
      {Tavro_OperationType_Add, 1, 1},
      {Tavro_OperationType_Delete, 3, 3},
  };
  for (const auto& c : cases) {
    Tavro_SMSInfoList messages;
    Tavro_CallHistoryInfoList calls;
    Tavro_BookMarkList bookmarks;
    ASSERT_TRUE(CJsonConvert::JsonConvert(text, messages, c.operation));
    ASSERT_TRUE(CJsonConvert::JsonConvert(text, calls, c.operation));
    ASSERT_TRUE(CJsonConvert::JsonConvert(text, bookmarks, c.operation));
    EXPECT_EQ(messages.front()->Operator, c.first);
    EXPECT_EQ(messages.back()->Operator, c.second);
    EXPECT_EQ(calls.front()->Operator, c.first);
    EXPECT_EQ(calls.back()->Operator, c.second);
    EXPECT_EQ(bookmarks.front()->Operator, c.first);
    EXPECT_EQ(bookmarks.back()->Operator, c.second);
  }
  // The notes reader takes no operation argument, so the value in the text always stands.
  Tavro_NotesList notes;
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, notes));
  EXPECT_EQ(notes.front()->Operator, 2);
}

// A new bookmark starts with BookMark 1 and Position 1, but reading an empty object sets both to
// 0. The reader assigns these fields even when their key is missing.
TEST(JsonListReaders, MissingKeysGiveEmptyValuesNotConstructorDefaults) {
  Tavro_BookMarkList bookmarks;
  ASSERT_TRUE(CJsonConvert::JsonConvert("[{}]", bookmarks, Tavro_OperationType_None));
  EXPECT_EQ(bookmarks.front()->BookMark, 0);
  EXPECT_EQ(bookmarks.front()->Position, 0);

  Tavro_APPInfoList apps;
  // Location keeps the low 16 bits: 70000 - 65536 = 4464. Size takes 2.9e9 without loss because it
  // is wider than 32 bits. ShareDocument is given as a string, which counts as 0 and so reads as
  // false.
  ASSERT_TRUE(CJsonConvert::JsonConvert(R"([{"Size":2.9e9,"Location":70000,"AppType":-1,"ShareDocument":"1"}])", apps));
  const Tavro_APPInfo& app = *apps.front();
  EXPECT_EQ(app.Size, 2900000000LL);
  EXPECT_EQ(app.Location, 4464);
  EXPECT_EQ(app.AppType, -1);
  EXPECT_FALSE(app.ShareDocument);
}

// Follows the lenient field conversions: a number gives no text, true gives the text "true", a
// string gives no number, and 4.7 is cut to 4. None of these makes the read fail.
TEST(JsonListReaders, WrongKindsReadAsEmptyValues) {
  Tavro_SMSInfoList messages;
  ASSERT_TRUE(CJsonConvert::JsonConvert(
      R"([{"ID":5,"Content":true,"Phone":["1"],"Read":"1","MsgType":4.7,"Date":null,"ShowName":{}}])", messages,
      Tavro_OperationType_None));
  const Tavro_SMSInfo& m = *messages.front();
  EXPECT_EQ(m.ID, "");
  EXPECT_EQ(m.Content, "true");
  EXPECT_EQ(m.Phone, "");
  EXPECT_EQ(m.Read, 0);
  EXPECT_EQ(m.MsgType, 4);
  EXPECT_EQ(m.Date, "");
  EXPECT_EQ(m.ShowName, "");
}

// Unlike the other list readers, this one tells a missing or null Param from a present one. Null
// leaves the pointer empty, while the number 3 sets it to an empty text.
TEST(JsonRequestItems, OnlyPresentKeysAreCopiedAndParamKeepsItsText) {
  CommonPathParamList items;
  ASSERT_TRUE(CJsonConvert::JsonConvert(
      R"([{"ID":"1","Path":"/a","ImportPath":"/b","Param":"p"},{"Param":null},{"Param":3,"ID":null}])", items));
  ASSERT_EQ(items.size(), 3u);
  auto it = items.begin();
  EXPECT_EQ((*it)->ID, "1");
  EXPECT_EQ((*it)->Path, "/a");
  EXPECT_EQ((*it)->ImportPath, "/b");
  ASSERT_NE((*it)->Param, nullptr);
  // Param is an untyped pointer; after reading it refers to a std::string, and the cast has to
  // name exactly that type.
  EXPECT_EQ(*static_cast<std::string*>((*it)->Param), "p");
  ++it;
  EXPECT_EQ((*it)->Param, nullptr);
  ++it;
  ASSERT_NE((*it)->Param, nullptr);
  EXPECT_EQ(*static_cast<std::string*>((*it)->Param), "");

  // A copy refers to its own text.
  CommonPathParam copy(*items.front());
  // Drops the list's records before the copy is used. A copy that had taken over the pointer alone
  // would now refer to a text that no longer exists.
  items.clear();
  ASSERT_NE(copy.Param, nullptr);
  EXPECT_EQ(*static_cast<std::string*>(copy.Param), "p");
}

// Writing and reading are not symmetric for Param. The writer gives a flag and the reader stores
// the flag's text, so even an item without Param comes back with a pointer, to "false".
TEST(JsonRequestItems, RoundTripKeepsIdAndPathAndTurnsParamIntoFlagText) {
  auto item = Make<CommonPathParam>();
  item->ID = "id";
  item->Path = "/p";
  item->ImportPath = "/i";
  // An int is enough, since the writer looks only at whether the pointer is set and not at what it
  // refers to.
  int anything = 0;
  item->Param = &anything;
  std::string text;
  CJsonConvert::JsonConvert(CommonPathParamList{item, Make<CommonPathParam>()}, text);
  CommonPathParamList back;
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, back));
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back.front()->ID, "id");
  EXPECT_EQ(back.front()->Path, "/p");
  EXPECT_EQ(back.front()->ImportPath, "");
  EXPECT_EQ(*static_cast<std::string*>(back.front()->Param), "true");
  EXPECT_EQ(*static_cast<std::string*>(back.back()->Param), "false");
}

// Round trips: text written, read back and written again is unchanged.
template <typename List, typename Read>
std::string Rewrite(const std::string& text, Read read) {
  List list;
  // EXPECT and not ASSERT, because a fatal assertion returns without a value and so cannot be used
  // in a function that returns a string.
  EXPECT_TRUE(read(text, list));
  std::string again;
  CJsonConvert::JsonConvert(list, again);
  return again;
}

TEST(JsonRoundTrip, PersonalDataAndApps) {
  auto m = Make<Tavro_SMSInfo>();
  m->ID = "1";
  m->ShowName = "Bob";
  m->Phone = "+1";
  // Quotes and a line break need escapes in JSON, so this text checks that they survive both
  // directions.
  m->Content = "hi \"there\"\n";
  m->Date = "2020/01/01 00:00:00";
  m->Read = 1;
  m->MsgType = 4;
  // Kept by reading with None; any other operation argument would replace it and change the second
  // text.
  m->Operator = Tavro_OperationType_Delete;
  std::string text;
  CJsonConvert::JsonConvert(Tavro_SMSInfoList{m}, text);
  EXPECT_EQ(text, (Rewrite<Tavro_SMSInfoList>(text, [](const std::string& t, Tavro_SMSInfoList& l) {
              return CJsonConvert::JsonConvert(t, l, Tavro_OperationType_None);
            })));

  auto c = Make<Tavro_CallHistoryInfo>();
  c->ID = "2";
  c->ShowName = "Ann";
  c->Number = "+2";
  c->Duration = 300;
  c->Date = "d";
  c->Type = 3;
  c->Operator = Tavro_OperationType_Modify;
  CJsonConvert::JsonConvert(Tavro_CallHistoryInfoList{c}, text);
  EXPECT_EQ(text, (Rewrite<Tavro_CallHistoryInfoList>(text, [](const std::string& t, Tavro_CallHistoryInfoList& l) {
              return CJsonConvert::JsonConvert(t, l, Tavro_OperationType_None);
            })));

  // The folder carries values that differ from the constructor's and the mark keeps the defaults,
  // so both must come from the text to match.
  auto folder = Make<Tavro_BookMark>();
  folder->ID = "f";
  folder->BookMark = 0;
  folder->Position = 4;
  folder->ShowName = "Folder";
  auto mark = Make<Tavro_BookMark>();
  mark->ParentID = "f";
  mark->WebSite = "http://x/";
  CJsonConvert::JsonConvert(Tavro_BookMarkList{folder, mark}, text);
  EXPECT_EQ(text, (Rewrite<Tavro_BookMarkList>(text, [](const std::string& t, Tavro_BookMarkList& l) {
              return CJsonConvert::JsonConvert(t, l, Tavro_OperationType_None);
            })));

  auto a = Make<Tavro_APPInfo>();
  a->ID = "com.a";
  a->ShowName = "A";
  // Too large for 32 bits, so a narrower step in writing or reading would change the second text.
  a->Size = 123456789012;
  a->Ver = "2.0";
  a->Vercode = 20;
  a->Location = -3;
  a->AppType = 1;
  a->APPPath = "/a";
  // Differs from the constructor value, so a reader that skipped the key would be caught.
  a->ShareDocument = false;
  CJsonConvert::JsonConvert(Tavro_APPInfoList{a}, text);
  EXPECT_EQ(text, (Rewrite<Tavro_APPInfoList>(text, [](const std::string& t, Tavro_APPInfoList& l) {
              return CJsonConvert::JsonConvert(t, l);
            })));

  // The single-object app reader reads what the message-type writer wrote.
  CJsonConvert::JsonConvert_2(a, 9, text);
  // This reader takes an object instead of an array and appends it to the list. The message type
  // is handed over again for the second write.
  Tavro_APPInfoList one;
  ASSERT_TRUE(CJsonConvert::JsonConvert_2(text, one));
  ASSERT_EQ(one.size(), 1u);
  std::string again;
  CJsonConvert::JsonConvert_2(one.front(), 9, again);
  EXPECT_EQ(again, text);
}

// Images are written but not read back, so a list that is read and saved again would lose them
// unless the caller restores them.
TEST(JsonRoundTrip, NotesLoseTheirImages) {
  auto n = Make<Tavro_Notes>();
  n->ID = "n";
  n->Author = "a";
  n->Content = "c";
  n->ContentType = "t";
  n->Subject = "s";
  n->CreateTime = "1";
  n->ModifyTime = "2";
  n->Image = {"a", "b"};
  std::string text;
  CJsonConvert::JsonConvert(Tavro_NotesList{n}, text);
  Tavro_NotesList back;
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, back));
  EXPECT_TRUE(back.front()->Image.empty());
  // Puts the images back so that the final comparison covers the remaining fields.
  back.front()->Image = n->Image;
  std::string again;
  CJsonConvert::JsonConvert(back, again);
  EXPECT_EQ(again, text);
}

// The root is not checked for its kind: "[]" parses and so adds a record with empty values, unlike
// in the list readers. Only the broken text adds nothing, which leaves two records.
TEST(JsonSingleAppReader, AppendsOneRecordForAnyParsedRoot) {
  Tavro_APPInfoList apps;
  ASSERT_TRUE(CJsonConvert::JsonConvert_2(R"({"PackageName":"a"})", apps));
  ASSERT_TRUE(CJsonConvert::JsonConvert_2("[]", apps));
  EXPECT_FALSE(CJsonConvert::JsonConvert_2("{", apps));
  ASSERT_EQ(apps.size(), 2u);
  EXPECT_EQ(apps.front()->ID, "a");
  EXPECT_FALSE(apps.front()->ShareDocument);
  EXPECT_EQ(apps.back()->ID, "");
}

TEST(JsonDeviceSummaryReader, ReadsEveryKeyButTheITunesFlagAndAppendsNumbers) {
  Tavro_DeviceBasicInfo d;
  d.DeviceName = "N";
  d.Brand = "B";
  d.Model = "M";
  d.SDKVersionName = "V";
  d.Resolution = "R";
  d.Root = 1;
  d.SDKVersionID = 30;
  d.SerialNum = "S";
  d.IMEI = "I";
  d.IMSI = "J";
  d.MAC = "A";
  d.Power = 55;
  // The sizes run from 10 to 18 without repeats, so a value read into the wrong field would show
  // in the second text.
  d.SDSize = 10;
  d.SDAvaSize = 11;
  d.MemorySize = 12;
  d.MemoryAvaSize = 13;
  d.APKSize = 14;
  d.AudioSize = 15;
  d.VideoSize = 16;
  d.PicSize = 17;
  d.EBookSize = 18;
  d.PrivateIP = "10.0.0.2";
  d.Port = 9;
  d.PhoneNumber = {"1", "2"};
  d.PreventiTunesAutoStart = true;
  std::string text;
  CJsonConvert::JsonConvert(d, text);

  Tavro_DeviceBasicInfo back;
  // An existing number shows that the reader appends: "0" stays in front of the two that are read.
  back.PhoneNumber = {"0"};
  // The opposite of the value in the text, so the flag stays false only if the reader ignores it.
  back.PreventiTunesAutoStart = false;
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, back));
  EXPECT_EQ(back.PhoneNumber, (std::vector<std::string>{"0", "1", "2"}));
  EXPECT_FALSE(back.PreventiTunesAutoStart);
  // Sets the two fields that do not survive a read to their old values; without this the texts
  // could not match.
  back.PhoneNumber = d.PhoneNumber;
  back.PreventiTunesAutoStart = true;
  std::string again;
  CJsonConvert::JsonConvert(back, again);
  EXPECT_EQ(again, text);

  // The failed parse must leave the record untouched, so Port keeps its 9.
  EXPECT_FALSE(CJsonConvert::JsonConvert("{\"Port\":", back));
  EXPECT_EQ(back.Port, 9);
  // An empty object parses, so plain fields are overwritten with empty values. The phone numbers
  // stay, as there are none to append.
  ASSERT_TRUE(CJsonConvert::JsonConvert("{}", back));
  EXPECT_EQ(back.Port, 0);
  EXPECT_EQ(back.DeviceName, "");
  EXPECT_EQ(back.PhoneNumber.size(), 2u);
}

// Record readers of media: bad text leaves the record, "{}" empties what the reader reads.
TEST(JsonMediaReaders, BadTextKeepsTheRecordAndEmptyObjectClearsReadFields) {
  auto photo = Make<Tavro_PhotoInfo>();
  photo->ID = "keep";
  photo->Width = 5;
  // Empty and cut-off text must both be refused before any field is assigned.
  EXPECT_FALSE(CJsonConvert::JsonConvert("", photo));
  EXPECT_FALSE(CJsonConvert::JsonConvert("{", photo));
  EXPECT_EQ(photo->ID, "keep");
  ASSERT_TRUE(CJsonConvert::JsonConvert("{}", photo));
  EXPECT_EQ(photo->ID, "");
  EXPECT_EQ(photo->Width, 5);  // not read

  auto file = Make<Tavro_FileInfo>();
  // The text below carries another ID, so the old one remains only because the file reader does
  // not take that key.
  file->ID = "kept";
  file->Exist = 1;
  ASSERT_TRUE(CJsonConvert::JsonConvert(R"({"Size":1.5e3,"FileType":2,"ID":"x","Exist":1})", file));
  EXPECT_EQ(file->Size, 1500u);
  EXPECT_EQ(file->FileType, Tavro_FileType_Directory);
  EXPECT_EQ(file->ID, "kept");
  EXPECT_EQ(file->Exist, 1);

  auto music = Make<Tavro_MusicInfo>();
  // Exist is given as a string and reads as 0, while Duration is cut from 2.9 to 2.
  ASSERT_TRUE(CJsonConvert::JsonConvert(R"({"Exist":"1","Duration":2.9,"AudioType":3})", music));
  EXPECT_EQ(music->Exist, 0);
  EXPECT_EQ(music->Duration, 2);
  EXPECT_EQ(music->AudioType, 0);  // music does not read it

  // A root that is no object reads as empty values; an empty pointer gets a record.
  boost::shared_ptr<Tavro_VideoInfo> video;
  ASSERT_TRUE(CJsonConvert::JsonConvert("[1,2]", video));
  ASSERT_TRUE(video);
  EXPECT_EQ(video->Path, "");
}

// The Date in the text has no influence. Counted from 2001/01/01, 600000000 seconds reach into
// January 2020, so the bound holds for the clock of any later run and fails if the 5 is taken
// over.
TEST(JsonMediaReaders, VoiceMemoDateIsTheCurrentTimeWhateverTheText) {
  auto memo = Make<TavroVoiceMemo>();
  ASSERT_TRUE(CJsonConvert::JsonConvert(R"({"Date":5,"Duration":1.5,"ID":"1","Size":2,"Path":"/p"})", memo));
  EXPECT_GT(memo->Date, 600000000.0);  // after 2020
  EXPECT_DOUBLE_EQ(memo->Duration, 1.5);
  EXPECT_EQ(memo->Size, 2u);
  EXPECT_EQ(memo->Path, "/p");
}

// Object text of element 0 of a list writer's array.
std::string FirstObject(const std::string& listText) {
  // The media readers expect one object while most media writers give an array, so the element has
  // to be cut out and turned into text again.
  Json::Value root;
  EXPECT_TRUE(zu::ParseJson(listText, root));
  return zu::toSimpleString(root[0]);
}

// Each block writes a record, reads it into a new one and writes that again. Comparing texts
// covers only fields that are written; both strings are replaced at each write, so the blocks do
// not depend on one another.
TEST(JsonRoundTrip, MediaRecords) {
  // Width, Height and Orientation are left unset: Width, for one, is written but not read, so a
  // value there would be missing from the second text.
  auto photo = Make<Tavro_PhotoInfo>();
  photo->ID = "1";
  photo->Path = "/p.jpg";
  photo->ShowName = "p";
  photo->Size = 77;
  photo->CreateTime = "c";
  photo->ModifyTime = "m";
  photo->Exist = 1;
  std::string text;
  CJsonConvert::JsonConvert(Tavro_PhotoInfoList{photo}, text);
  auto photoBack = Make<Tavro_PhotoInfo>();
  ASSERT_TRUE(CJsonConvert::JsonConvert(FirstObject(text), photoBack));
  std::string again;
  CJsonConvert::JsonConvert(Tavro_PhotoInfoList{photoBack}, again);
  EXPECT_EQ(again, text);

  // The ringtone has a writer for a single record, so its text goes to the reader as it is,
  // without FirstObject.
  auto tone = Make<Tavro_RingtoneInfo>();
  tone->ID = "t";
  tone->Album = "al";
  tone->Artist = "ar";
  tone->Duration = 9;
  tone->AudioType = 1;
  tone->Size = 5;
  tone->Exist = 1;
  CJsonConvert::JsonConvert(tone, text);
  auto toneBack = Make<Tavro_RingtoneInfo>();
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, toneBack));
  CJsonConvert::JsonConvert(toneBack, again);
  EXPECT_EQ(again, text);

  auto song = Make<Tavro_MusicInfo>();
  song->ID = "s";
  song->Album = "al";
  song->Duration = 1000;
  song->Size = 1u << 30;
  CJsonConvert::JsonConvert(Tavro_MusicInfoList{song}, text);
  auto songBack = Make<Tavro_MusicInfo>();
  ASSERT_TRUE(CJsonConvert::JsonConvert(FirstObject(text), songBack));
  CJsonConvert::JsonConvert(Tavro_MusicInfoList{songBack}, again);
  EXPECT_EQ(again, text);

  auto video = Make<Tavro_VideoInfo>();
  video->ID = "v";
  video->CreateTime = "c";
  video->ModifyTime = "m";
  video->Duration = 3;
  video->Exist = 1;
  CJsonConvert::JsonConvert(Tavro_VideoInfoList{video}, text);
  auto videoBack = Make<Tavro_VideoInfo>();
  ASSERT_TRUE(CJsonConvert::JsonConvert(FirstObject(text), videoBack));
  CJsonConvert::JsonConvert(Tavro_VideoInfoList{videoBack}, again);
  EXPECT_EQ(again, text);

  auto book = Make<Tavro_EBook>();
  book->ID = "b";
  book->ModifyTime = "m";
  book->Path = "/b.epub";
  book->Exist = 1;
  CJsonConvert::JsonConvert(Tavro_EBookList{book}, text);
  auto bookBack = Make<Tavro_EBook>();
  ASSERT_TRUE(CJsonConvert::JsonConvert(FirstObject(text), bookBack));
  CJsonConvert::JsonConvert(Tavro_EBookList{bookBack}, again);
  EXPECT_EQ(again, text);

  // ID and Exist are left out here, because the file writer does not emit them and the comparison
  // could not see them.
  auto file = Make<Tavro_FileInfo>();
  file->Path = "/f";
  file->ShowName = "f";
  file->ModifyTime = "m";
  file->FileType = Tavro_FileType_Directory;
  file->Size = 4096;
  CJsonConvert::JsonConvert(file, text);
  auto fileBack = Make<Tavro_FileInfo>();
  ASSERT_TRUE(CJsonConvert::JsonConvert(text, fileBack));
  CJsonConvert::JsonConvert(fileBack, again);
  EXPECT_EQ(again, text);

  auto memo = Make<TavroVoiceMemo>();
  memo->ID = "m";
  memo->ShowName = "memo";
  // Already without the /var/mobile/Media part that the writer removes, so the path is the same in
  // both passes.
  memo->Path = "/Recordings/1.m4a";
  memo->Size = 10;
  // A whole number, as the writer drops fractions and the value read back would otherwise differ
  // from the one set here.
  memo->Duration = 61;
  CJsonConvert::JsonConvert(TavroVoiceMemoList{memo}, text, 0);
  auto memoBack = Make<TavroVoiceMemo>();
  ASSERT_TRUE(CJsonConvert::JsonConvert(FirstObject(text), memoBack));
  memoBack->Date = memo->Date;  // the reader sets the present time
  CJsonConvert::JsonConvert(TavroVoiceMemoList{memoBack}, again, 0);
  EXPECT_EQ(again, text);
}

}  // namespace
