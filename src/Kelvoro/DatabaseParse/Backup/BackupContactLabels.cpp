// The label tables of contact items: the phone's label texts (its own "_$!<...>!$_" form and the plain
// form) to label types and label types to the plain form.
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"

namespace {

// Translates between label texts and label types by walking one constant table from the top, where
// the first matching row decides. Text to type accepts either form of a row, while type to text
// gives back only the plain form, so "_$!<Home>!$_" comes back as "home". The own-label type has
// no row: both directions handle it through the row for "other". Nothing is changed after
// start-up, so no call depends on an earlier one.
struct LabelRow {
  Tavro_ContactItemLabelType type;
  const char* deviceForm;  // null when the phone has no form of its own
  const char* plainForm;
};

// The plain form must not be null in a row, because both functions use it as text without a test.
// A new type needs one row here to work in both directions.
const LabelRow kLabels[] = {
    {Tavro_ContactItemLabelType_Home, "_$!<Home>!$_", "home"},
    {Tavro_ContactItemLabelType_Work, "_$!<Work>!$_", "work"},
    {Tavro_ContactItemLabelType_Mobile, "_$!<Mobile>!$_", "mobile"},
    {Tavro_ContactItemLabelType_iPhone, nullptr, "iPhone"},
    {Tavro_ContactItemLabelType_Main, "_$!<Main>!$_", "main"},
    {Tavro_ContactItemLabelType_Pager, "_$!<Pager>!$_", "pager"},
    {Tavro_ContactItemLabelType_HomeFax, "_$!<HomeFAX>!$_", "home fax"},
    {Tavro_ContactItemLabelType_WorkFax, "_$!<WorkFAX>!$_", "work fax"},
    {Tavro_ContactItemLabelType_QQ, nullptr, "qq"},
    {Tavro_ContactItemLabelType_AIM, nullptr, "aim"},
    {Tavro_ContactItemLabelType_Skype, nullptr, "skype"},
    {Tavro_ContactItemLabelType_ICQ, nullptr, "icq"},
    {Tavro_ContactItemLabelType_MSN, nullptr, "msn"},
    {Tavro_ContactItemLabelType_Jabber, nullptr, "jabber"},
    {Tavro_ContactItemLabelType_Yahoo, nullptr, "yahoo"},
    {Tavro_ContactItemLabelType_Facebook, nullptr, "facebook"},
    {Tavro_ContactItemLabelType_GoogleTalk, nullptr, "googletalk"},
    {Tavro_ContactItemLabelType_GaduGadu, nullptr, "gadugadu"},
    {Tavro_ContactItemLabelType_NetMeeting, nullptr, "netmetting"},
    {Tavro_ContactItemLabelType_HomePage, "_$!<HomePage>!$_", "home page"},
    {Tavro_ContactItemLabelType_Anniversary, nullptr, "anniversary"},
    {Tavro_ContactItemLabelType_Birthday, nullptr, "birthday"},
    {Tavro_ContactItemLabelType_Other, "_$!<Other>!$_", "other"},
};

}  // namespace

void CBackupContactDB::LabelToTextType(Tavro_ContactItemType, const std::string& itemLabel, const std::string& label,
                                       Tavro_ContactItemLabelType& type) {
  type = Tavro_ContactItemLabelType_Other;
  for (const LabelRow& row : kLabels) {
    // The comparison is exact, letter case included: "home" and "_$!<Home>!$_" match the first
    // row, "HOME" matches none and keeps the type set above.
    if (label != row.plainForm && (!row.deviceForm || label != row.deviceForm))
      continue;
    type = row.type;
    // Only a label that matched the "other" row can become the own-label type. With item label
    // "Boat", "other" gives 100, but an unknown label stays 99.
    if (type == Tavro_ContactItemLabelType_Other && !itemLabel.empty())
      type = Tavro_ContactItemLabelType_Custom;
    return;
  }
}

std::string CBackupContactDB::TypeToLabelText(Tavro_ContactItemType, Tavro_ContactItemLabelType type) {
  // The own-label type is mapped first, since the search would find no row for it and give "".
  if (type == Tavro_ContactItemLabelType_Custom)
    type = Tavro_ContactItemLabelType_Other;
  for (const LabelRow& row : kLabels) {
    if (row.type == type)
      return row.plainForm;
  }
  return std::string();
}
