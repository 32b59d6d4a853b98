// The text writer against the tree it would stand for, and the text overloads against their tree overloads.
#include <cctype>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "JsonCovert.h"
#include "JsonText.h"
#include "JsonWriter.h"

namespace {

using zu::CJsonTextWriter;
using zu::CJsonTreeWriter;

// Every byte of a literal, zeros included.
template <size_t N>
std::string Bytes(const char (&literal)[N]) {
  // N counts the closing terminator, so one is taken off. Passing the length keeps what follows an
  // inner zero, which a plain conversion from the literal would drop.
  return std::string(literal, N - 1);
}

// A text over several pieces of the writer's room, with bytes to escape throughout; cut by a zero at
// `zeroAt` when that is inside it.
std::string LongText(size_t zeroAt) {
  // The cycle is twelve bytes and includes a quote, a backslash, a newline, a control byte and a
  // two-byte UTF-8 character, so the same mix recurs through all 20000 bytes. The terminator is
  // left out by the minus one below.
  const char kCycle[] = "ab\"c\\d\ne\x01f\xc3\xa9g";
  std::string text;
  for (size_t i = 0; i < 20000; ++i)
    text += kCycle[i % (sizeof kCycle - 1)];
  // SIZE_MAX is beyond the text and leaves it whole. With 12345 the string keeps its 20000 bytes
  // but has a zero after the first 12345, where the written text is expected to end.
  if (zeroAt < text.size())
    text[zeroAt] = '\0';
  return text;
}

// Members of one object, given to either writer.
struct WriterCase {
  const char* name;
  std::function<void(CJsonTextWriter&)> text;
  std::function<void(CJsonTreeWriter&)> tree;
};

// Both writers run the same body.
#define WRITER_CASE(name, body)                                              \
  {                                                                          \
    name, [](CJsonTextWriter& o) { body; }, [](CJsonTreeWriter& o) { body; } \
  }

// The out-of-order and repeated keys matter because a Json::Value object sorts its keys and
// overwrites an earlier value, and the text has to come out the same. The case with K given twice
// must give {"A":0,"B":2,"K":"last"}, and "Label" must come before "LabelType" although it is
// given later.
const WriterCase kCases[] = {
    WRITER_CASE("members in order", o.Member("A", 1); o.Member("B", "two"); o.Member("C", true)),
    WRITER_CASE("members out of order", o.Member("Zeta", 1); o.Member("Alpha", 2); o.Member("Mid", 3)),
    WRITER_CASE("a key that is the start of another", o.Member("LabelType", 4); o.Member("Label", "x")),
    WRITER_CASE("a key given twice keeps its last value", o.Member("K", 1); o.Member("A", 0); o.Member("K", "last");
                o.Member("B", 2)),
    WRITER_CASE("nested objects and arrays out of order", o.Key("b"); o.StartArray(); o.StartObject(); o.Member("y", 1);
                o.Member("x", 2); o.EndObject(); o.Value(3); o.StartArray(); o.EndArray(); o.EndArray(); o.Key("a");
                o.StartObject(); o.Member("q", 1.5); o.Key("p"); o.StartObject(); o.EndObject(); o.EndObject()),
    WRITER_CASE("escapes, a zero byte and text beyond ASCII", o.Member("s", Bytes("q\"b\\\b\f\n\r\t\x01\x1f"
                                                                                  "caf\xc3\xa9\0after"));
                o.Member("e", std::string())),
    WRITER_CASE("texts longer than the room of one write", o.Member("a", LongText(SIZE_MAX));
                o.Member("b", LongText(12345)); o.Member("c", LongText(4096)); o.Member("d", 1)),
    WRITER_CASE("integer and real extremes", o.Member("min", INT64_MIN); o.Member("max", UINT64_MAX);
                o.Member("u", 4294967295u); o.Member("r", 0.1); o.Member("n", -0.0); o.Member("big", 1e300);
                o.Member("int", -7)),
    WRITER_CASE("booleans and an enumeration", o.Member("t", true); o.Member("f", false);
                o.Member("op", Tavro_OperationType_Delete)),
};

class JsonWriterAgreement : public ::testing::TestWithParam<WriterCase> {};

// The expected text is not written out: it is whatever toSimpleString gives for the tree, so the
// cases hold only as far as that function does, which has its own tests. The outer StartObject and
// EndObject are called on the text writer alone, since the tree writer starts out inside the
// object it fills. The "kept " prefix shows that the writer appends and that sorting members
// leaves earlier text alone.
TEST_P(JsonWriterAgreement, TextIsTheTreesSimpleString) {
  std::string text = "kept ";
  CJsonTextWriter writer(text);
  writer.StartObject();
  GetParam().text(writer);
  writer.EndObject();
  Json::Value tree;
  CJsonTreeWriter builder(tree);
  GetParam().tree(builder);
  EXPECT_EQ(text, "kept " + zu::toSimpleString(tree));
}

INSTANTIATE_TEST_SUITE_P(Writers, JsonWriterAgreement, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<WriterCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, and they must be unique, so "members in order" becomes
                           // members_in_order. Two case names that differ only in punctuation
                           // would collide. The cast is needed because isalnum is undefined for
                           // negative char values.
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

template <typename T>
boost::shared_ptr<T> Make() {
  return boost::shared_ptr<T>(new T);
}

// Built with Bytes so that the zero and the "tail" behind it are really in the string; both forms
// then have to agree on where such a text ends.
const std::string kHostile = Bytes("\"quoted\"\\ tab\t line\n caf\xc3\xa9 \x7f nul\0tail");

// Contacts with every kind of item, a usable birthday and hostile text; made afresh for each writer,
// since writing sets the birthday text.
Tavro_ContactInfoList Contacts(int count) {
  Tavro_ContactInfoList contacts;
  for (int i = 0; i < count; ++i) {
    auto c = Make<Tavro_ContactInfo>();
    c->ID = std::to_string(i);
    c->FirstName = kHostile;
    c->Note = "line\r\nnext";
    c->Birthday = "held";
    // The added half keeps each time above zero, the first included: contact 0 gets 0.5 and
    // contact 2 gets 172800.5.
    c->BirthdayTime = 86400.0 * i + 0.5;
    auto phone = Make<Tavro_PhoneInfo>();
    phone->Name = "+1 " + std::to_string(i);
    phone->LabelType = Tavro_ContactItemLabelType_Mobile;
    c->Phone.push_back(phone);
    auto event = Make<Tavro_EventInfo>();
    event->Name = "2001-02-03";
    c->Event.push_back(event);
    auto address = Make<Tavro_AddressInfo>();
    address->Street = kHostile;
    c->Address.push_back(address);
    auto group = Make<Tavro_ContactGroupInfo>();
    // Group IDs repeat every three contacts, so contacts 0 and 3 both carry "g0".
    group->ID = "g" + std::to_string(i % 3);
    group->Member = {"1", kHostile};
    c->Group.push_back(group);
    // The length has to match the array allocated on the next line; change the two together.
    c->Photo.Length = 3;
    c->Photo.Data.reset(new unsigned char[3]{1, 2, 3});
    contacts.push_back(c);
  }
  return contacts;
}

TEST(JsonTextOverloads, ContactListsWriteTheTextOfTheirTreeInBothForms) {
  for (bool forHost : {true, false}) {
    for (int count : {0, 1, 100}) {  // 100 is beyond the records the text is sized from
      // Two equal lists are built because converting one changes its birthday texts; with a shared
      // list the second conversion would start from what the first had left.
      Tavro_ContactInfoList forText = Contacts(count), forTree = Contacts(count);
      std::string text;
      CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, forText, text, forHost);
      // Starting as an array matters for a count of 0: an untouched null value would be written as
      // "null" instead of "[]".
      Json::Value tree(Json::arrayValue);
      CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, forTree, tree, forHost);
      EXPECT_EQ(text, zu::toSimpleString(tree)) << forHost << " " << count;
      // Checks the side effect too: both forms must leave the same birthday text in the last
      // contact. The empty check comes first because back() on an empty list is undefined.
      EXPECT_EQ(forText.empty() ? "" : forText.back()->Birthday, forTree.empty() ? "" : forTree.back()->Birthday);
    }
  }
}

// The loop varies the numbers along with the texts: durations run from 0 down to -39, positions
// start at the smallest int, and the share flag alternates between 0 and 1.
TEST(JsonTextOverloads, MessagesCallsBookmarksAndAppsWriteTheTextOfTheirTree) {
  Tavro_SMSInfoList messages;
  Tavro_CallHistoryInfoList calls;
  Tavro_BookMarkList bookmarks;
  Tavro_APPInfoList apps;
  for (int i = 0; i < 40; ++i) {
    auto m = Make<Tavro_SMSInfo>();
    m->Content = kHostile;
    m->MsgType = i;
    m->Operator = Tavro_OperationType_Add;
    messages.push_back(m);
    auto c = Make<Tavro_CallHistoryInfo>();
    c->Number = kHostile;
    c->Duration = -i;
    calls.push_back(c);
    auto b = Make<Tavro_BookMark>();
    b->ShowName = kHostile;
    b->Position = INT_MIN + i;
    bookmarks.push_back(b);
    auto a = Make<Tavro_APPInfo>();
    a->ShowName = kHostile;
    // From 2^53 upward a double cannot hold every integer, so a size that passed through one would
    // lose its last digit, as 2^53 + 1 would.
    a->Size = (1LL << 53) + i;
    a->Location = -1;
    a->ShareDocument = i % 2;
    apps.push_back(a);
  }
  // The list type picks the JsonConvert overload, so one lambda serves all four. The tree may
  // start null here because each list has forty records.
  auto expectSame = [](const auto& list, const char* what) {
    std::string text;
    Json::Value tree;
    CJsonConvert::JsonConvert(list, text);
    CJsonConvert::JsonConvert(list, tree);
    EXPECT_EQ(text, zu::toSimpleString(tree)) << what;
  };
  expectSame(messages, "messages");
  expectSame(calls, "calls");
  expectSame(bookmarks, "bookmarks");
  expectSame(apps, "apps");
}

}  // namespace
