// Address-book reader: persons, their multi-value items and entries, groups and the number index.
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"

#include "AppUtility.h"
#include "Kelvoro/DatabaseParse/Backup/DatabaseRow.h"
#include "Kelvoro/KelvoroModule.h"
#include "TextUtility.h"

namespace {

// Multi-value properties read.
constexpr int kPropertyPhone = 3;
constexpr int kPropertyEmail = 4;
constexpr int kPropertyAddress = 5;
constexpr int kPropertyIM = 13;
// How often one strip text is removed from one number at most.
constexpr int kMaxStripsPerText = 1000;

// The left join gives one row per membership. A group without members still gives one row, with a
// NULL member_id, which LoadGroup passes over.
const char kGroupsSql[] =
    "SELECT A.ROWID,A.Name,B.member_id FROM ABGroup A Left Join ABGroupMembers B ON A.ROWID=B.group_id";
const char kPersonsSql[] = "select ROWID,First,Last,Middle,Organization,Department,JobTitle,Note from ABPerson";
// ReadMultiValue consumes the columns in this order and kAddressesAndIMSql repeats it, so the
// three change together. The left join keeps items whose label has no row in the label table.
const char kPhonesAndMailsSql[] =
    "SELECT A.UID,A.record_id, A.property, A.identifier, A.label,A.value, B.value labelName From ABMultiValue A "
    "Left Join ABMultiValueLabel B ON A.label=B.ROWID WHERE A.property in (3,4) AND A.record_id=?";
const char kAddressesAndIMSql[] =
    "SELECT A.UID,A.record_id, A.property, A.identifier, A.label,A.value, B.value labelName FROM ABMultiValue A "
    "Left Join ABMultiValueLabel B ON A.label=B.ROWID WHERE A.property in (5,13) AND A.record_id=?";
const char kEntriesSql[] =
    "SELECT A.parent_id,A.key,A.value,B.value keyvalue FROM ABMultiValueEntry A "
    "Left Join ABMultiValueEntryKey B ON A.key=B.ROWID WHERE parent_id=?";

using zu::db::RowInteger;
using zu::db::RowText;

// One multi-value row: the columns the reader uses.
struct MultiValue {
  int uid;
  int property;
  std::string value;
  std::string labelName;
};

// RowInteger and RowText each take the next column, so the calls follow the select lists, and
// unused columns are still read to keep the later ones in place.
MultiValue ReadMultiValue(CSqliteOperator& row) {
  MultiValue item;
  item.uid = static_cast<int>(RowInteger(row));
  RowInteger(row);  // record_id
  item.property = static_cast<int>(RowInteger(row));
  RowInteger(row);  // identifier
  RowInteger(row);  // label
  item.value = RowText(row);
  item.labelName = RowText(row);
  return item;
}

// Keeps the label text itself in ShowName and its type in LabelType. The item label passed on is
// empty, so "other" becomes 99 here and not 100.
template <typename Item>
boost::shared_ptr<Item> LabelledItem(Tavro_ContactItemType kind, const std::string& labelName) {
  boost::shared_ptr<Item> item(new Item);
  item->ShowName = labelName;
  CBackupContactDB::LabelToTextType(kind, std::string(), labelName, item->LabelType);
  return item;
}

// Calls use(key text, value text) for each entry of the multi-value item, in row order.
template <typename Use>
void ForEachEntry(CSqliteOperator& rows, int uid, Use use) {
  // One prepared statement serves all addresses and accounts, and SQLite refuses a new binding on
  // a statement that is still mid-run, so it is rewound before the next uid is bound.
  rows.Reset();
  rows << uid;
  while (rows.Next()) {
    RowInteger(rows);  // parent_id
    RowInteger(rows);  // key
    // The value column stands before the key text, so it is read into a variable first. It is
    // handed on as a non-const text that the callback may move from.
    std::string value = RowText(rows);
    use(RowText(rows), value);
  }
}

bool SameKey(const std::string& key, const char* name) {
  return zu::text::string_utility_t<char>::compare_nocase(key.c_str(), name) == 0;
}

}  // namespace

// The statements use the connection of one LoadDB call and must be gone before it is closed. The
// failed flag is shared: the loaders report through Check, and once set it stays set, which ends
// the person walk and keeps later errors from being logged again.
struct CBackupContactDB::Statements {
  // Stops at the first statement that could not read the database: the others would wait for it too.
  explicit Statements(CSqliteDb& db) : groups(db), persons(db), phonesAndMails(db), addressesAndIM(db), entries(db) {
    const std::pair<CSqliteOperator*, const char*> all[] = {{&groups, kGroupsSql},
                                                            {&persons, kPersonsSql},
                                                            {&phonesAndMails, kPhonesAndMailsSql},
                                                            {&addressesAndIM, kAddressesAndIMSql},
                                                            {&entries, kEntriesSql}};
    for (size_t i = 0; i < sizeof(all) / sizeof(all[0]) && !failed; ++i) {
      all[i].first->PrepareSQL(all[i].second);
      Check(*all[i].first);
    }
  }
  // Notes (and logs) the first statement whose rows ended in an error.
  void Check(const CSqliteOperator& rows) { failed = failed || zu::db::ReadFailed(rows, "contacts"); }
  CSqliteOperator groups, persons, phonesAndMails, addressesAndIM, entries;
  bool failed = false;
};

CBackupContactDB::CBackupContactDB() = default;

CBackupContactDB::~CBackupContactDB() = default;

// Walks the person rows and runs the multi-value and entry statements inside that walk, once per
// person or item. Groups are loaded into maps beforehand, because each contact looks up its own by
// person id.
bool CBackupContactDB::LoadDB(const std::string& path) {
  m_db.OpenReadOnly(path.c_str());
  const size_t before = m_listContacts.size();
  // A full copy, since a load can overwrite names from earlier loads as well as add numbers; going
  // back to an old size, as the list does, would not undo that.
  const std::map<std::string, std::string> index = m_mapNumberToName;
  bool failed = false;
  {
    // This block ends the life of the statements before Close runs.
    Statements sql(m_db);
    std::map<std::string, std::string> groupNames;
    std::map<std::string, std::list<std::string>> personGroups;
    LoadGroup(sql, groupNames, personGroups);
    // The flag is tested before stepping, so a failure in a nested loader stops the walk after the
    // current contact.
    while (!sql.failed && sql.persons.Next()) {
      boost::shared_ptr<Tavro_ContactInfo> contact(new Tavro_ContactInfo);
      contact->ID = std::to_string(RowInteger(sql.persons));
      contact->FirstName = RowText(sql.persons);
      contact->LastName = RowText(sql.persons);
      contact->MiddleName = RowText(sql.persons);
      contact->Company = RowText(sql.persons);
      contact->Department = RowText(sql.persons);
      contact->Job = RowText(sql.persons);
      contact->Note = RowText(sql.persons);
      // Both sides are row ids as decimal text: person 12 is looked up as "12", the key LoadGroup
      // made from member_id 12.
      auto groups = personGroups.find(contact->ID);
      if (groups != personGroups.end()) {
        for (const std::string& groupId : groups->second) {
          boost::shared_ptr<Tavro_ContactGroupInfo> group(new Tavro_ContactGroupInfo);
          group->ID = groupId;
          auto name = groupNames.find(groupId);
          if (name != groupNames.end())
            group->ShowName = name->second;
          contact->Group.push_back(group);
        }
      }
      LoadMulitValue(sql, contact);
      LoadMulitValueEntry(sql, contact);
      m_listContacts.push_back(contact);
      // The parts are joined without a separator: last "Smith", no middle name and first "Ann"
      // give "SmithAnn". When two contacts share a normalised number, the name of the later row
      // stands in the index.
      const std::string name = contact->LastName + contact->MiddleName + contact->FirstName;
      for (const auto& phone : contact->Phone)
        m_mapNumberToName[NormalizeNumber(phone->Name)] = name;
    }
    // Next ends the loop at the last row and on an error alike, so the reason is asked for
    // afterwards.
    sql.Check(sql.persons);
    failed = sql.failed;
  }
  m_db.Close();
  if (failed) {
    // Cuts off only what this load added: with 5 contacts before and 3 read, the size goes back
    // from 8 to 5.
    m_listContacts.resize(before);
    m_mapNumberToName = index;
  }
  return !failed;
}

// A group of three persons comes as three rows: emplace keeps the name from the first, and each
// row adds the group id to another person's list.
void CBackupContactDB::LoadGroup(Statements& sql, std::map<std::string, std::string>& groupNames,
                                 std::map<std::string, std::list<std::string>>& personGroups) {
  while (sql.groups.Next()) {
    const std::string groupId = std::to_string(RowInteger(sql.groups));
    std::string name = RowText(sql.groups);
    const long long member = RowInteger(sql.groups);  // NULL for a group without members
    if (member == 0)
      continue;
    groupNames.emplace(groupId, std::move(name));
    personGroups[std::to_string(member)].push_back(groupId);
  }
  sql.Check(sql.groups);
}

// Reruns the shared statement for this person. It has to come before LoadDB fills the index, which
// takes its numbers from contact->Phone.
void CBackupContactDB::LoadMulitValue(Statements& sql, const boost::shared_ptr<Tavro_ContactInfo>& contact) {
  CSqliteOperator& rows = sql.phonesAndMails;
  rows.Reset();
  rows << contact->ID;
  while (rows.Next()) {
    MultiValue item = ReadMultiValue(rows);
    if (item.property == kPropertyPhone) {
      auto phone = LabelledItem<Tavro_PhoneInfo>(Tavro_ContactItemType_Phone, item.labelName);
      phone->Name = std::move(item.value);
      contact->Phone.push_back(phone);
    } else if (item.property == kPropertyEmail) {
      auto email = LabelledItem<Tavro_EmailInfo>(Tavro_ContactItemType_Email, item.labelName);
      email->Name = std::move(item.value);
      contact->Email.push_back(email);
    }
  }
  sql.Check(rows);
}

// Each address or account row starts a second query for its entries, keyed by the item's UID. That
// query has a statement of its own, so the outer walk keeps its place.
void CBackupContactDB::LoadMulitValueEntry(Statements& sql, const boost::shared_ptr<Tavro_ContactInfo>& contact) {
  CSqliteOperator& rows = sql.addressesAndIM;
  rows.Reset();
  rows << contact->ID;
  while (rows.Next()) {
    MultiValue item = ReadMultiValue(rows);
    if (item.property == kPropertyAddress) {
      auto address = LabelledItem<Tavro_AddressInfo>(Tavro_ContactItemType_Address, item.labelName);
      LoadMulitValueEntryAddress(sql, item.uid, address);
      contact->Address.push_back(address);
    } else if (item.property == kPropertyIM) {
      auto account = LabelledItem<Tavro_IMInfo>(Tavro_ContactItemType_IM, item.labelName);
      LoadMulitValueEntryIM(sql, item.uid, account);
      contact->IM.push_back(account);
    }
  }
  sql.Check(rows);
}

void CBackupContactDB::LoadMulitValueEntryAddress(Statements& sql, int uid,
                                                  const boost::shared_ptr<Tavro_AddressInfo>& address) {
  // Keys match in any letter case and other keys are ignored. When a key comes twice, the later
  // value stands.
  ForEachEntry(sql.entries, uid, [&](const std::string& key, std::string& value) {
    if (SameKey(key, "country"))
      address->Country = std::move(value);
    else if (SameKey(key, "state"))
      address->State = std::move(value);
    else if (SameKey(key, "city"))
      address->City = std::move(value);
    else if (SameKey(key, "street"))
      address->Street = std::move(value);
    else if (SameKey(key, "CountryCode"))
      address->CountryCode = std::move(value);
    else if (SameKey(key, "zip"))
      address->PostalCode = std::move(value);
  });
  sql.Check(sql.entries);
}

void CBackupContactDB::LoadMulitValueEntryIM(Statements& sql, int uid, const boost::shared_ptr<Tavro_IMInfo>& account) {
  ForEachEntry(sql.entries, uid, [&](const std::string& key, std::string& value) {
    // The service replaces the type taken from the label: an item labelled "_$!<Work>!$_" with
    // service "skype" starts as Work and ends as Skype, while ShowName keeps the label. An unknown
    // service gives 99.
    if (SameKey(key, "service"))
      LabelToTextType(Tavro_ContactItemType_IM, std::string(), value, account->LabelType);
    else if (SameKey(key, "username"))
      account->Name = std::move(value);
  });
  sql.Check(sql.entries);
}

// The index keys went through NormalizeNumber too, so numbers that differ only in strip texts
// match.
void CBackupContactDB::QueryNameByNumber(const std::string& number, std::string& name) const {
  auto found = m_mapNumberToName.find(NormalizeNumber(number));
  if (found != m_mapNumberToName.end())
    name = found->second;
}

std::string CBackupContactDB::NormalizeNumber(const std::string& number) {
  std::string out = number;
  // Each text works on the result of the one before, so their order can matter: with "-" and then
  // "00", "0-012" becomes "0012" and then "12"; the other way round it would end as "0012".
  for (const std::string& strip : _AtlModuleIOS.m_vecNumberStrip) {
    if (out.find(strip) != std::string::npos)  // most texts are absent; copy only when one is there
      out = CAppUtil::Replace(out, strip, std::string(), kMaxStripsPerText);
  }
  return out;
}
