// The address-book reader on databases made by SQL here: persons, items, entries, groups, missing tables,
// broken files, the number index and the label tables.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>

#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "SqlFixture.h"

namespace {

namespace fs = boost::filesystem;

// Builds small SQLite databases from SQL text, loads them with CBackupContactDB and checks the
// contacts, the number lookup and the label conversions. Make writes a database and returns its
// path, Load runs LoadDB and hands back the reader's list, and Name queries the number index
// filled by that same load. The schema must come first in the SQL, since the inserts rely on its
// column order, and tests append further statements after it. The reader lives as long as its
// test, so repeated loads pile up in it. The label tests call static functions and need no
// database.
const char kSchema[] =
    "CREATE TABLE ABPerson (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, First TEXT, Last TEXT, Middle TEXT,"
    " Organization TEXT, Department TEXT, JobTitle TEXT, Note TEXT);"
    "CREATE TABLE ABGroup (ROWID INTEGER PRIMARY KEY AUTOINCREMENT, Name TEXT);"
    "CREATE TABLE ABGroupMembers (UID INTEGER PRIMARY KEY, group_id INTEGER, member_type INTEGER, member_id INTEGER);"
    "CREATE TABLE ABMultiValue (UID INTEGER PRIMARY KEY, record_id INTEGER, property INTEGER, identifier INTEGER,"
    " label INTEGER, value TEXT);"
    "CREATE TABLE ABMultiValueLabel (value TEXT);"
    "CREATE TABLE ABMultiValueEntry (parent_id INTEGER, key INTEGER, value TEXT);"
    "CREATE TABLE ABMultiValueEntryKey (value TEXT);";

// A person with every property: phones, e-mails, an address with entry keys in mixed case, two accounts.
const char kPeople[] =
    "INSERT INTO ABMultiValueLabel (ROWID, value) VALUES (1, '_$!<Mobile>!$_'), (2, '_$!<Other>!$_'),"
    " (3, 'Club'), (4, '_$!<Home>!$_'), (5, '_$!<Work>!$_'), (6, '_$!<mobile>!$_'), (7, 'home');"
    "INSERT INTO ABMultiValueEntryKey (ROWID, value) VALUES (1, 'Street'), (2, 'CITY'), (3, 'state'), (4, 'ZIP'),"
    " (5, 'country'), (6, 'countrycode'), (7, 'service'), (8, 'UserName'), (9, 'unknown');"
    "INSERT INTO ABPerson VALUES (1, 'Ann', 'Cole', 'B', 'Acme', 'R&D', 'Chief', 'a note');"
    "INSERT INTO ABMultiValue VALUES (10, 1, 3, 0, 1, '+86 138-0013-8000'), (11, 1, 3, 1, NULL, '555 0100'),"
    " (12, 1, 4, 0, 2, 'ann@example.com'), (13, 1, 4, 1, 3, 'ann@club.example'), (14, 1, 5, 0, 5, NULL),"
    " (15, 1, 13, 0, 4, NULL), (16, 1, 13, 1, NULL, NULL), (17, 1, 22, 0, 1, 'https://ignored'),"
    " (18, 1, 3, 2, 6, '777'), (19, 1, 4, 2, 7, 'ann@home.example');"
    "INSERT INTO ABMultiValueEntry VALUES (14, 1, '1 Main St'), (14, 2, 'Springfield'), (14, 3, 'IL'),"
    " (14, 4, '62701'), (14, 5, 'USA'), (14, 6, 'us'), (14, 9, 'nothing'), (14, 2, 'Shelbyville'),"
    " (15, 7, 'aim'), (15, 8, 'ann.aim'), (16, 7, 'AIM'), (16, 8, 'ann2');"
    "INSERT INTO ABPerson (ROWID, Organization) VALUES (2, 'Company Only');"
    "INSERT INTO ABMultiValue VALUES (20, 2, 3, 0, NULL, '+1');"
    "INSERT INTO ABGroup VALUES (1, 'Family'), (2, NULL), (3, 'Empty'), (4, 'Zero');"
    "INSERT INTO ABGroupMembers (group_id, member_id) VALUES (1, 1), (2, 1), (2, 2), (4, 0), (1, 99);";

class AddressBook : public ::testing::Test {
 protected:
  // Tests that need several databases side by side pass a name for each.
  std::string Make(const std::string& sql, const char* name = "AddressBook.sqlitedb") {
    return fixture.Make(name, sql);
  }
  std::vector<boost::shared_ptr<Tavro_ContactInfo>> Load(const std::string& path) {
    reader.LoadDB(path);
    // The list is copied into a vector for access by index; the reader keeps its own list, which
    // the next load extends.
    return {reader.m_listContacts.begin(), reader.m_listContacts.end()};
  }
  // A miss leaves the output argument as it was, so the preset text tells a miss from a hit on a
  // contact whose name is empty.
  std::string Name(const std::string& number, const std::string& before = "unchanged") {
    std::string name = before;
    reader.QueryNameByNumber(number, name);
    return name;
  }
  SqlFixture fixture;
  // Initialised from fixture, so it must stay declared after it.
  const fs::path folder = fixture.folder();
  CBackupContactDB reader;
};

TEST_F(AddressBook, EveryPropertyAndEntry) {
  auto contacts = Load(Make(std::string(kSchema) + kPeople));
  ASSERT_EQ(contacts.size(), 2u);
  const Tavro_ContactInfo& ann = *contacts[0];
  EXPECT_EQ(ann.ID, "1");
  // Comparing the seven fields as one vector makes a failure print them all together.
  EXPECT_EQ((std::vector<std::string>{ann.FirstName, ann.LastName, ann.MiddleName, ann.Company, ann.Department, ann.Job,
                                      ann.Note}),
            (std::vector<std::string>{"Ann", "Cole", "B", "Acme", "R&D", "Chief", "a note"}));
  // Loading does not compose a display name from the name parts.
  EXPECT_EQ(ann.ShowName, "");
  // Rows of ABMultiValue with property 3 become phones: 10, 11 and 18, in that order.
  ASSERT_EQ(ann.Phone.size(), 3u);
  EXPECT_EQ(ann.Phone[0]->Name, "+86 138-0013-8000");
  // ShowName keeps the label text exactly as stored, wrapper included; only LabelType is
  // interpreted.
  EXPECT_EQ(ann.Phone[0]->ShowName, "_$!<Mobile>!$_");
  EXPECT_EQ(ann.Phone[0]->LabelType, Tavro_ContactItemLabelType_Mobile);
  // Row 11 has a NULL label, which reads as empty text and the type Other.
  EXPECT_EQ(ann.Phone[1]->ShowName, "");
  EXPECT_EQ(ann.Phone[1]->LabelType, Tavro_ContactItemLabelType_Other);
  EXPECT_EQ(ann.Phone[2]->LabelType, Tavro_ContactItemLabelType_Other);  // labels match in their own case only
  EXPECT_EQ(ann.Phone[0]->ID, "");
  ASSERT_EQ(ann.Email.size(), 3u);
  EXPECT_EQ(ann.Email[0]->LabelType, Tavro_ContactItemLabelType_Other);  // no label of the item's own
  // An unknown label keeps its text in ShowName while its type falls back to Other.
  EXPECT_EQ(ann.Email[1]->ShowName, "Club");
  EXPECT_EQ(ann.Email[1]->LabelType, Tavro_ContactItemLabelType_Other);
  EXPECT_EQ(ann.Email[2]->LabelType, Tavro_ContactItemLabelType_Home);  // the plain form
  // Row 14 has property 5 and no value of its own; the address fields come from the entries whose
  // parent_id is 14. The entry with the key 'unknown' is dropped.
  ASSERT_EQ(ann.Address.size(), 1u);
  const Tavro_AddressInfo& a = *ann.Address[0];
  EXPECT_EQ(a.Street, "1 Main St");
  // The key is stored as 'CITY', so entry keys match whatever their case.
  EXPECT_EQ(a.City, "Shelbyville");  // a later entry of the same key wins
  EXPECT_EQ(a.State, "IL");
  EXPECT_EQ(a.PostalCode, "62701");
  EXPECT_EQ(a.Country, "USA");
  EXPECT_EQ(a.CountryCode, "us");
  EXPECT_EQ(a.LabelType, Tavro_ContactItemLabelType_Work);
  // Rows 15 and 16 have property 13. Their account name comes from the entry keyed 'UserName', and
  // the type from the one keyed 'service'.
  ASSERT_EQ(ann.IM.size(), 2u);
  EXPECT_EQ(ann.IM[0]->Name, "ann.aim");
  EXPECT_EQ(ann.IM[0]->ShowName, "_$!<Home>!$_");
  EXPECT_EQ(ann.IM[0]->LabelType, Tavro_ContactItemLabelType_AIM);  // the service replaces the label's type
  EXPECT_EQ(ann.IM[1]->Name, "ann2");
  // The service text 'AIM' does not match, because service values, unlike entry keys, are compared
  // with their case; row 16 has no label to fall back on either.
  EXPECT_EQ(ann.IM[1]->LabelType, Tavro_ContactItemLabelType_Other);
  // Row 17 holds a web address under property 22, which the reader does not pick up.
  EXPECT_TRUE(ann.Website.empty());
  EXPECT_TRUE(ann.Event.empty());
  EXPECT_EQ(ann.BirthdayTime, 0);
  // Groups: the unnamed group gives an empty name; groups without members or with member 0 join nobody.
  ASSERT_EQ(ann.Group.size(), 2u);
  EXPECT_EQ(ann.Group[0]->ID, "1");
  EXPECT_EQ(ann.Group[0]->ShowName, "Family");
  // The group attached to a contact carries its id and name but no list of members, although Ann
  // belongs to it.
  EXPECT_TRUE(ann.Group[0]->Member.empty());
  EXPECT_EQ(ann.Group[1]->ID, "2");
  EXPECT_EQ(ann.Group[1]->ShowName, "");
  const Tavro_ContactInfo& company = *contacts[1];
  EXPECT_EQ(company.Company, "Company Only");
  // A NULL column reads as an empty string.
  EXPECT_EQ(company.FirstName, "");
  ASSERT_EQ(company.Group.size(), 1u);
  EXPECT_EQ(company.Group[0]->ID, "2");
}

TEST_F(AddressBook, NumberIndex) {
  // The returned contacts are not needed, as the load also fills the reader's index. The extra
  // person brings a number with '+1' in its middle and one that Ann already has.
  Load(Make(std::string(kSchema) + kPeople +
            "INSERT INTO ABPerson (ROWID, First, Last) VALUES (3, 'Dan', 'Eve');"
            "INSERT INTO ABMultiValue VALUES (30, 3, 3, 0, NULL, '555+1234'), (31, 3, 3, 1, NULL, '777');"));
  struct Case {
    const char* number;
    const char* name;
  };
  // The index joins last, middle and first name without separators, so Ann B Cole is found as
  // ColeBAnn and Dan Eve as EveDan. Stored and queried numbers are normalised alike: '+86
  // 138-0013-8000' is kept as 13800138000, and '+86 138 0013 8000' is looked up under that same
  // key. In '555+1234' the '+1' goes, which leaves 555234.
  const Case cases[] = {
      {"13800138000", "ColeBAnn"},  // prefix, spaces and dashes stripped
      {"+86 138 0013 8000", "ColeBAnn"},
      {"008613800138000", "unchanged"},  // a leading double zero stays
      {"(138) 0013 8000", "unchanged"},  // parentheses stay
      {"5550100", "ColeBAnn"},
      {"", ""},              // "+1" alone is the empty key, owned by a nameless contact
      {"555234", "EveDan"},  // a strip text inside a number ("555+1234") is removed too
      {"777", "EveDan"},     // the later person owns a shared number
      {"999", "unchanged"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Name(c.number), c.name) << c.number;
  // Taking out the dash, the spaces, '+1', '+86' and '+886' leaves just the last digit.
  EXPECT_EQ(CBackupContactDB::NormalizeNumber("+1-+86 +886 1"), "1");
  EXPECT_EQ(CBackupContactDB::NormalizeNumber("+8-6"), "");       // "-" goes first, then the "+86" it leaves
  // Removing the inner '+86' joins '+8' and '6' into a new '+86', which is not scanned again.
  EXPECT_EQ(CBackupContactDB::NormalizeNumber("+8+866"), "+86");  // each text in one pass from the left
}

TEST_F(AddressBook, InvalidUTF8IsReplaced) {
  // Casting a blob to TEXT keeps its bytes unchecked, which is how malformed UTF-8 gets into the
  // database.
  auto contacts = Load(Make(std::string(kSchema) +
                            "INSERT INTO ABPerson (ROWID, First, Note) VALUES (1, CAST(X'41FF42' AS TEXT),"
                            " CAST(X'E282' AS TEXT));"
                            "INSERT INTO ABMultiValue VALUES (1, 1, 4, 0, NULL, CAST(X'80616263' AS TEXT));"));
  ASSERT_EQ(contacts.size(), 1u);
  // The byte FF can never occur in UTF-8 and becomes U+FFFD, encoded as EF BF BD. The literal is
  // split because a 'B' straight after \xBD would be read as one more hex digit of the escape.
  EXPECT_EQ(contacts[0]->FirstName,
            "A\xEF\xBF\xBD"
            "B");
  // E2 82 is the start of a three-byte sequence cut short; each of the two bytes gets its own
  // replacement character.
  EXPECT_EQ(contacts[0]->Note, "\xEF\xBF\xBD\xEF\xBF\xBD");
  // 80 is a continuation byte with no lead byte before it; the valid text after it survives.
  EXPECT_EQ(contacts[0]->Email.at(0)->Name,
            "\xEF\xBF\xBD"
            "abc");
}

TEST_F(AddressBook, EachTableMissing) {
  struct Case {
    const char* table;
    // contacts counts the whole list, while the other three describe Ann alone; addressFields is
    // how many of her six address fields are filled.
    size_t contacts, groups, phones, addressFields;
    const char* name;  // the name found for the first number
  };
  // Shows what depends on what. Without persons there is nothing at all. Without either group
  // table only the groups are lost. The label table is as vital to the items as ABMultiValue
  // itself: without it no phone is read and the number index stays empty. Without either entry
  // table the phones remain and only the address fields go.
  const Case cases[] = {
      {"ABPerson", 0, 0, 0, 0, "unchanged"},
      {"ABGroup", 2, 0, 3, 6, "ColeBAnn"},
      {"ABGroupMembers", 2, 0, 3, 6, "ColeBAnn"},
      {"ABMultiValue", 2, 2, 0, 0, "unchanged"},
      {"ABMultiValueLabel", 2, 2, 0, 0, "unchanged"},
      {"ABMultiValueEntry", 2, 2, 3, 0, "ColeBAnn"},
      {"ABMultiValueEntryKey", 2, 2, 3, 0, "ColeBAnn"},
  };
  for (const Case& c : cases) {
    // A fresh reader for each row, because loads add to what a reader already holds.
    CBackupContactDB tableReader;
    // The table is dropped after the data went in, and its name doubles as the file name, so each
    // row has a database of its own.
    tableReader.LoadDB(Make(std::string(kSchema) + kPeople + "DROP TABLE " + c.table + ";", c.table));
    EXPECT_EQ(tableReader.m_listContacts.size(), c.contacts) << c.table;
    std::string name = "unchanged";
    tableReader.QueryNameByNumber("13800138000", name);
    EXPECT_EQ(name, c.name) << c.table;
    // front() on an empty list is undefined, and no person is left to look at.
    if (tableReader.m_listContacts.empty())
      continue;
    const Tavro_ContactInfo& ann = *tableReader.m_listContacts.front();
    EXPECT_EQ(ann.Group.size(), c.groups) << c.table;
    EXPECT_EQ(ann.Phone.size(), c.phones) << c.table;
    // Each negated empty() is a bool that adds as 0 or 1, so the sum is the number of filled
    // fields; a contact without an address counts as 0.
    const size_t fields = ann.Address.empty()
                              ? 0
                              : !ann.Address[0]->Street.empty() + !ann.Address[0]->City.empty() +
                                    !ann.Address[0]->State.empty() + !ann.Address[0]->PostalCode.empty() +
                                    !ann.Address[0]->Country.empty() + !ann.Address[0]->CountryCode.empty();
    EXPECT_EQ(fields, c.addressFields) << c.table;
    // An address that is present must be typed Work even with no fields, as its label sits in the
    // ABMultiValue row and not in the entries.
    if (!ann.Address.empty()) {
      EXPECT_EQ(ann.Address[0]->LabelType, Tavro_ContactItemLabelType_Work) << c.table;
    }
  }
}

TEST_F(AddressBook, FilesThatAreNoAddressBook) {
  const std::string missing = (folder / "missing.sqlitedb").string();
  // LoadDB returns true for a missing file, for plain text and for a folder, so its result does
  // not tell whether contacts were read.
  EXPECT_TRUE(reader.LoadDB(missing));
  EXPECT_TRUE(reader.m_listContacts.empty());
  // SQLite's default open mode creates a missing database, so this shows that loading leaves no
  // new file behind.
  EXPECT_FALSE(fs::exists(missing));
  const std::string text = (folder / "text.sqlitedb").string();
  { std::ofstream(text) << "not a database at all, just some text that is long enough"; }
  const auto size = fs::file_size(text);
  EXPECT_TRUE(reader.LoadDB(text));
  EXPECT_TRUE(reader.m_listContacts.empty());
  EXPECT_EQ(fs::file_size(text), size);
  EXPECT_TRUE(reader.LoadDB((folder / "").string()));  // a folder
  // After three loads without data the index is still empty and the lookup misses.
  EXPECT_EQ(Name("1"), "unchanged");
}

TEST_F(AddressBook, LoadsAddAndLeaveTheFileAlone) {
  const std::string path = Make(std::string(kSchema) + kPeople);
  const auto size = fs::file_size(path);
  // SQLite can put journal or shared-memory files next to a database; counting the folder's
  // entries before and after shows that none remain.
  const auto entries = std::distance(fs::directory_iterator(folder), fs::directory_iterator());
  Load(path);
  auto twice = Load(path);
  // Two persons loaded twice make four, since LoadDB does not clear the list.
  EXPECT_EQ(twice.size(), 4u);  // a second load lists every contact again
  EXPECT_EQ(fs::file_size(path), size);
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), entries);
}

TEST(ContactLabels, TextToType) {
  struct Case {
    // The item's own label matters only when the text is one of the two forms of 'other': if it is
    // not empty, the result is Custom instead of Other.
    const char* itemLabel;
    const char* text;
    Tavro_ContactItemLabelType type;
  };
  // Texts match exactly, case included: 'home' gives Home but 'Home' gives Other. The wrapped form
  // is not accepted for every type either: 'iPhone' is known, its wrapped form is not. Unknown
  // text gives Other even when the item has a label of its own, as 'my own' with 'Mine' shows.
  const Case cases[] = {
      {"", "_$!<Home>!$_", Tavro_ContactItemLabelType_Home},
      {"", "home", Tavro_ContactItemLabelType_Home},
      {"", "_$!<Work>!$_", Tavro_ContactItemLabelType_Work},
      {"", "mobile", Tavro_ContactItemLabelType_Mobile},
      {"", "iPhone", Tavro_ContactItemLabelType_iPhone},
      {"", "_$!<Main>!$_", Tavro_ContactItemLabelType_Main},
      {"", "_$!<Pager>!$_", Tavro_ContactItemLabelType_Pager},
      {"", "home fax", Tavro_ContactItemLabelType_HomeFax},
      {"", "_$!<HomeFAX>!$_", Tavro_ContactItemLabelType_HomeFax},
      {"", "_$!<WorkFAX>!$_", Tavro_ContactItemLabelType_WorkFax},
      {"", "qq", Tavro_ContactItemLabelType_QQ},
      {"", "aim", Tavro_ContactItemLabelType_AIM},
      {"", "skype", Tavro_ContactItemLabelType_Skype},
      {"", "icq", Tavro_ContactItemLabelType_ICQ},
      {"", "msn", Tavro_ContactItemLabelType_MSN},
      {"", "jabber", Tavro_ContactItemLabelType_Jabber},
      {"", "yahoo", Tavro_ContactItemLabelType_Yahoo},
      {"", "facebook", Tavro_ContactItemLabelType_Facebook},
      {"", "googletalk", Tavro_ContactItemLabelType_GoogleTalk},
      {"", "gadugadu", Tavro_ContactItemLabelType_GaduGadu},
      {"", "netmetting", Tavro_ContactItemLabelType_NetMeeting},
      {"", "_$!<HomePage>!$_", Tavro_ContactItemLabelType_HomePage},
      {"", "home page", Tavro_ContactItemLabelType_HomePage},
      {"", "anniversary", Tavro_ContactItemLabelType_Anniversary},
      {"", "birthday", Tavro_ContactItemLabelType_Birthday},
      {"", "_$!<Other>!$_", Tavro_ContactItemLabelType_Other},
      {"Mine", "_$!<Other>!$_", Tavro_ContactItemLabelType_Custom},
      {"", "other", Tavro_ContactItemLabelType_Other},
      {"Mine", "other", Tavro_ContactItemLabelType_Custom},
      {"Mine", "home", Tavro_ContactItemLabelType_Home},
      {"", "Home", Tavro_ContactItemLabelType_Other},
      {"", "_$!<iPhone>!$_", Tavro_ContactItemLabelType_Other},
      {"", "", Tavro_ContactItemLabelType_Other},
      {"Mine", "my own", Tavro_ContactItemLabelType_Other},
  };
  for (const Case& c : cases) {
    // The same expectations hold for a phone and an IM item, so for these two the kind does not
    // change the result.
    for (Tavro_ContactItemType kind : {Tavro_ContactItemType_Phone, Tavro_ContactItemType_IM}) {
      // Starting from Work shows that unknown text really writes Other and does not leave the
      // variable as it was.
      Tavro_ContactItemLabelType type = Tavro_ContactItemLabelType_Work;
      CBackupContactDB::LabelToTextType(kind, c.itemLabel, c.text, type);
      EXPECT_EQ(type, c.type) << c.text << " / " << c.itemLabel;
    }
  }
}

TEST(ContactLabels, TypeToText) {
  struct Case {
    // A plain int, so that the table can also list numbers that have no text, such as 19 or -1.
    int type;
    const char* text;
  };
  const Case cases[] = {{0, "home"},
                        {2, "mobile"},
                        {3, "iPhone"},
                        {6, "home fax"},
                        {18, "netmetting"},
                        {22, "home page"},
                        {23, "anniversary"},
                        {24, "birthday"},
                        {99, "other"},
                        {100, "other"},
                        {19, ""},
                        {21, ""},
                        {25, ""},
                        {101, ""},
                        {-1, ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(
        CBackupContactDB::TypeToLabelText(Tavro_ContactItemType_Email, static_cast<Tavro_ContactItemLabelType>(c.type)),
        c.text)
        << c.type;
  }
  // Every plain form reads back as its type.
  for (int type = 0; type < 100; ++type) {
    // The loop ends at 99 because 100 shares the text 'other' with it, and with an empty item
    // label that text reads back as 99.
    const std::string text =
        CBackupContactDB::TypeToLabelText(Tavro_ContactItemType_Phone, static_cast<Tavro_ContactItemLabelType>(type));
    // Numbers without a text, such as 19 and 21, have nothing to read back.
    if (text.empty())
      continue;
    Tavro_ContactItemLabelType back = Tavro_ContactItemLabelType_Custom;
    CBackupContactDB::LabelToTextType(Tavro_ContactItemType_Phone, "", text, back);
    EXPECT_EQ(back, type) << text;
  }
}

}  // namespace
