// Contacts module: received record batches into the contact model, and the linking after a read.
#include <cmath>
#include <cstring>

#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactRecords.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "TimeCovert.h"

using namespace contact_record;

namespace {

// A date value's whole seconds when they are within the range of record dates; false otherwise.
bool RecordDate(const CVariant& value, double& whole) {
  // Both types are let through because a birthday may come as either; ReadDate narrows its value
  // to a date beforehand.
  if (value.m_vType != VariantType_Date && value.m_vType != VariantType_Double)
    return false;
  const double seconds = value.Get<double>();
  // NaN needs the isfinite test, as it would pass the comparison. The limit itself is already out
  // of range, on both sides.
  if (!std::isfinite(seconds) || std::fabs(seconds) >= CTimeCovert::kRecordDateLimit2001)
    return false;
  // Rounds down and not towards zero: -0.5 becomes -1, the last second of 2000, where cutting off
  // the fraction would give 0 and so the first day of 2001.
  whole = std::floor(seconds);
  return true;
}

// The item's label text from the label key, then its label type from the kind key.
template <typename Item>
void ReadLabel(const CVariant& record, const char* labelKey, const char* kindKey, Tavro_ContactItemType kind,
               Item& item) {
  // The label text has to be read first, because the call below is handed it. Without a text under
  // the kind key, LabelType keeps the value the item was created with.
  zu::VariantText(record, labelKey, item.ShowName);
  if (const CVariant* text = zu::VariantEntry(record, kindKey, VariantType_String))
    CBackupContactDB::LabelToTextType(kind, item.ShowName, text->Get(), item.LabelType);
}

// E-mail addresses, phone numbers and web addresses.
template <typename Item>
boost::shared_ptr<Item> ReadValueItem(const CVariant& record, Tavro_ContactItemType kind) {
  boost::shared_ptr<Item> item(new Item);
  zu::VariantText(record, kValue, item->Name);
  ReadLabel(record, kLabel, kType, kind, *item);
  return item;
}

// Reads the keys that FillAddress writes, so a field added to one belongs in the other too.
boost::shared_ptr<Tavro_AddressInfo> ReadAddress(const CVariant& record) {
  boost::shared_ptr<Tavro_AddressInfo> item(new Tavro_AddressInfo);
  zu::VariantText(record, kCountry, item->Country);
  zu::VariantText(record, kState, item->State);
  zu::VariantText(record, kCity, item->City);
  zu::VariantText(record, kCountryCode, item->CountryCode);
  zu::VariantText(record, kPostalCode, item->PostalCode);
  zu::VariantText(record, kStreet, item->Street);
  ReadLabel(record, kLabel, kType, Tavro_ContactItemType_Address, *item);
  return item;
}

// The keys are shifted against the other kinds: "type" holds the label text and "service" the
// label type, as FillAccount writes them.
boost::shared_ptr<Tavro_IMInfo> ReadAccount(const CVariant& record) {
  boost::shared_ptr<Tavro_IMInfo> item(new Tavro_IMInfo);
  ReadLabel(record, kType, kService, Tavro_ContactItemType_IM, *item);
  zu::VariantText(record, kUser, item->Name);
  return item;
}

// A missing or out-of-range date leaves Name empty, but the item is still returned and keeps its
// label and its place in the contact.
boost::shared_ptr<Tavro_EventInfo> ReadDate(const CVariant& record) {
  boost::shared_ptr<Tavro_EventInfo> item(new Tavro_EventInfo);
  double whole = 0;
  const CVariant* value = zu::VariantEntry(record, kValue, VariantType_Date);
  if (value && RecordDate(*value, whole)) {
    const std::string when = CTimeCovert::iTunesTimeSpanToString_2001(whole, 0);
    // Keeps the day, the part before the first space; without a space, find gives npos and the
    // whole text stays.
    item->Name = when.substr(0, when.find(' '));
  }
  ReadLabel(record, kLabel, kType, Tavro_ContactItemType_Date, *item);
  return item;
}

}  // namespace

// Sorts each record by its entity name and ignores names it does not know. The map runs in record
// id order, so an item can come before its contact; that is why items are only kept here and
// joined in InterLinkRead.
void CTavroIOSContact::ParseContact(std::map<std::string, CVariant>* records) {
  if (!records)
    return;
  for (const auto& entry : *records) {
    const std::string& id = entry.first;
    const CVariant& record = entry.second;
    const CVariant* entity = zu::VariantEntry(record, kEntityKey, VariantType_String);
    if (!entity)
      continue;  // no record dictionary, or no entity name that is text
    const std::string name = entity->Get();
    if (name == kContactEntity) {
      InterParseContactRecord(id, record);
    } else if (name == kGroupEntity) {
      InterParseGroupRecord(id, record);
    } else if (name == kEmailEntity) {
      InterKeepItem(ReadValueItem<Tavro_EmailInfo>(record, Tavro_ContactItemType_Email), id, record,
                    &Tavro_ContactInfo::Email);
    } else if (name == kPhoneEntity) {
      InterKeepItem(ReadValueItem<Tavro_PhoneInfo>(record, Tavro_ContactItemType_Phone), id, record,
                    &Tavro_ContactInfo::Phone);
    } else if (name == kAddressEntity) {
      InterKeepItem(ReadAddress(record), id, record, &Tavro_ContactInfo::Address);
    } else if (name == kIMEntity) {
      InterKeepItem(ReadAccount(record), id, record, &Tavro_ContactInfo::IM);
    } else if (name == kURLEntity) {
      InterKeepItem(ReadValueItem<Tavro_URLInfo>(record, Tavro_ContactItemType_URL), id, record,
                    &Tavro_ContactInfo::Website);
    } else if (name == kDateEntity) {
      InterKeepItem(ReadDate(record), id, record, &Tavro_ContactInfo::Event);
    }
  }
}

void CTavroIOSContact::InterParseContactRecord(const std::string& id, const CVariant& record) {
  boost::shared_ptr<Tavro_ContactInfo> contact(new Tavro_ContactInfo);
  contact->ID = id;
  // The table drives the read, so a text field added to kContactTexts is picked up here without
  // further code.
  for (const TextField& field : kContactTexts)
    zu::VariantText(record, field.key, (*contact).*field.member);
  if (const CVariant* image = zu::VariantEntry(record, kImage, VariantType_Buffer)) {
    // A negative length counts as zero. An image of no bytes still gets a buffer, with Length 0,
    // and the copy is skipped.
    const int length = image->m_nBufLen > 0 ? image->m_nBufLen : 0;
    contact->Photo.Data.reset(new unsigned char[length]);
    // The bytes are copied so that the photo does not depend on the reply, which is cleared before
    // the next batch.
    if (length > 0)
      std::memcpy(contact->Photo.Data.get(), image->GetP<boost::shared_array<unsigned char>>()->get(), length);
    contact->Photo.Length = length;
  }
  // The record is known to be a dictionary here, since ParseContact found its entity name in it.
  // The birthday is looked up directly because VariantEntry asks for one type and two are
  // accepted.
  const auto& keys = *record.GetP<std::map<std::string, CVariant>>();
  auto birthday = keys.find(kBirthday);
  // Filled by RecordDate but not used further: BirthdayTime keeps the value with its fraction.
  double whole = 0;
  // A birthday of less than a whole second either side of 2001 stands for none.
  if (birthday != keys.end() && RecordDate(birthday->second, whole) && std::trunc(birthday->second.Get<double>()) != 0)
    contact->BirthdayTime = birthday->second.Get<double>();
  // A record id that comes again replaces the earlier contact. No item is lost by that, as none
  // has joined before the read ends.
  m_mapContacts[id] = contact;
}

void CTavroIOSContact::InterParseGroupRecord(const std::string& id, const CVariant& record) {
  boost::shared_ptr<Tavro_ContactGroupInfo> group(new Tavro_ContactGroupInfo);
  group->ID = id;
  zu::VariantText(record, kName, group->ShowName);
  if (const CVariant* members = zu::VariantEntry(record, kMembers, VariantType_Array)) {
    // Ids are kept even if no such contact is read, so a later rename sends them back to the phone
    // and does not drop them.
    for (const CVariant& member : *members->GetP<std::vector<CVariant>>())
      group->Member.push_back(member.Get());
  }
  m_mapGroups[id] = group;
}

// Finishes the item and sets it aside with its owners' ids. Hiding the item's type and list inside
// a function lets every kind wait in one vector.
template <typename Item>
void CTavroIOSContact::InterKeepItem(const boost::shared_ptr<Item>& item, const std::string& id, const CVariant& record,
                                     std::vector<boost::shared_ptr<Item>> Tavro_ContactInfo::*list) {
  item->ID = id;
  const CVariant* owners = zu::VariantEntry(record, kOwners, VariantType_Array);
  if (!owners)
    return;  // joins no contact
  PendingItem pending;
  for (const CVariant& owner : *owners->GetP<std::vector<CVariant>>())
    pending.contacts.push_back(owner.Get());
  // The item is held by shared pointer, so one that names two contacts becomes the same object in
  // both.
  pending.join = [item, list](Tavro_ContactInfo& contact) { (contact.*list).push_back(item); };
  m_vecPendingItems.push_back(std::move(pending));
}

// Joins in the order the items were received, which becomes their order in each contact's lists.
// Ids without a cached contact are skipped, as happens when a read breaks off early.
void CTavroIOSContact::InterLinkRead() {
  for (const PendingItem& item : m_vecPendingItems) {
    for (const std::string& id : item.contacts) {
      auto contact = m_mapContacts.find(id);
      if (contact != m_mapContacts.end())
        item.join(*contact->second);
    }
  }
  // Emptied so that a further read does not join the same items a second time.
  m_vecPendingItems.clear();
  // The contact gets the cached group object itself, so a rename accepted later shows in the
  // contacts linked here without another pass.
  for (const auto& group : m_mapGroups) {
    for (const std::string& id : group.second->Member) {
      auto contact = m_mapContacts.find(id);
      if (contact != m_mapContacts.end())
        contact->second->Group.push_back(group.second);
    }
  }
}
