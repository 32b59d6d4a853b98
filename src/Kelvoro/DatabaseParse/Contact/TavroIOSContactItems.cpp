// Contacts module: the six writers of contact items (e-mail addresses, phone numbers, accounts, postal
// addresses, web addresses, dates), one procedure over a table of what each kind sends.
#include <algorithm>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactChanges.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactRecords.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"

using namespace contact_record;

// Sends the added, changed and deleted items of contacts, one kind of item per call. Each
// InterCreate method holds an ItemWriter that names the record entity, the list inside the contact
// and the functions that fill a record and copy a change; InterCreateItems walks the contacts with
// it and sends at most one batch. Callbacks on that batch carry ids, copies and removals into the
// host's list and the cached contact once the phone has answered. Contacts must be cached under
// the phone's ids first, since the items name their owner by that id.
template <typename Item>
struct CTavroIOSContact::ItemWriter {
  const char* entity;
  // Passed on to fill, where it selects the label types that TypeToLabelText works with.
  Tavro_ContactItemType kind;
  // Points to the list within any contact, so the same code reaches the host's contact and the
  // cached one.
  std::vector<boost::shared_ptr<Item>> Tavro_ContactInfo::*list;
  void (*fill)(const Item& item, Tavro_ContactItemType kind, CVariant& record);
  void (*copy)(const Item& from, Item& to);  // what a change copies into the cached item
};

namespace {

// Goes through a C string, so a text ends at its first zero byte.
CVariant Text(const std::string& text) { return CVariant(text.c_str()); }

// The address, number or URL under "value", the label text under "label", the label type under "type".
template <typename Item>
void FillValue(const Item& item, Tavro_ContactItemType kind, CVariant& record) {
  record.Add(kLabel, Text(item.ShowName));
  record.Add(kType, Text(CBackupContactDB::TypeToLabelText(kind, item.LabelType)));
  record.Add(kValue, Text(item.Name));
}

// An account's label text goes under "type", its label type (the service) under "service".
void FillAccount(const Tavro_IMInfo& item, Tavro_ContactItemType kind, CVariant& record) {
  record.Add(kType, Text(item.ShowName));
  record.Add(kService, Text(CBackupContactDB::TypeToLabelText(kind, item.LabelType)));
  record.Add(kUser, Text(item.Name));
}

// Empty address fields are left out.
void FillAddress(const Tavro_AddressInfo& item, Tavro_ContactItemType kind, CVariant& record) {
  const std::pair<const char*, const std::string*> fields[] = {{kCity, &item.City},
                                                               {kCountry, &item.Country},
                                                               {kCountryCode, &item.CountryCode},
                                                               {kPostalCode, &item.PostalCode},
                                                               {kState, &item.State},
                                                               {kStreet, &item.Street}};
  for (const auto& field : fields) {
    if (!field.second->empty())
      record.Add(field.first, Text(*field.second));
  }
  record.Add(kLabel, Text(item.ShowName));
  record.Add(kType, Text(CBackupContactDB::TypeToLabelText(kind, item.LabelType)));
}

// The day goes as a date, from EventTime.
void FillDate(const Tavro_EventInfo& item, Tavro_ContactItemType kind, CVariant& record) {
  record.Add(kType, Text(CBackupContactDB::TypeToLabelText(kind, item.LabelType)));
  record.Add(kLabel, Text(item.ShowName));
  record.Add(kValue, zu::VariantDate(item.EventTime));
}

// Serves the kinds whose content is a Name with a label. ID, Operator and a date's EventTime are
// not copied.
template <typename Item>
void CopyNamed(const Item& from, Item& to) {
  to.Name = from.Name;
  to.LabelType = from.LabelType;
  to.ShowName = from.ShowName;
}

// An address has no single value to copy, so each part is taken over, empty ones too: a field the
// host cleared is cleared in the cache as well.
void CopyAddress(const Tavro_AddressInfo& from, Tavro_AddressInfo& to) {
  to.City = from.City;
  to.Country = from.Country;
  to.CountryCode = from.CountryCode;
  to.PostalCode = from.PostalCode;
  to.State = from.State;
  to.Street = from.Street;
  to.LabelType = from.LabelType;
  to.ShowName = from.ShowName;
}

// Gives end() when no item has the id; callers check for it before they use or erase the result.
template <typename Item>
typename std::vector<boost::shared_ptr<Item>>::iterator FindID(std::vector<boost::shared_ptr<Item>>& list,
                                                               const std::string& id) {
  return std::find_if(list.begin(), list.end(), [&](const boost::shared_ptr<Item>& item) { return item->ID == id; });
}

}  // namespace

// Queues the changes of all contacts in one batch and sends it at the end. Nothing in the loop
// alters a list or the cache, which lets it walk lists that the callbacks later change.
template <typename Item>
int CTavroIOSContact::InterCreateItems(long long connection, Tavro_ContactInfoList& contacts,
                                       const ItemWriter<Item>& writer) {
  CContactChanges changes;
  // The callbacks take these two by value, so they do not depend on the writer.
  const auto member = writer.list;
  const auto copy = writer.copy;
  for (const auto& contact : contacts) {
    auto entry = m_mapContacts.find(contact->ID);
    if (entry == m_mapContacts.end())
      continue;  // the items of a contact the phone does not hold (deleted, or added without an id) stay
    const boost::shared_ptr<Tavro_ContactInfo> cached = entry->second;
    // Items with another Operator, such as None, are passed over and cause no traffic.
    for (const boost::shared_ptr<Item>& item : (*contact).*member) {
      if (item->Operator == Tavro_OperationType_Add || item->Operator == Tavro_OperationType_Modify) {
        const bool added = item->Operator == Tavro_OperationType_Add;
        // An added item has no phone id yet and goes under a fresh GUID; a changed one must go
        // under the id the phone knows, or it would not reach the existing record.
        const std::string key = added ? CGUIDHelp::CreateGUID_D() : item->ID;
        CVariant record;
        record.Add(kEntityKey, CVariant(writer.entity));
        // The owner goes as an array of one id, the same form in which InterKeepItem reads the
        // owners back.
        record.Add(kOwners, CVariant(std::vector<CVariant>{Text(contact->ID)}));
        writer.fill(*item, writer.kind, record);
        changes.Put(key, record);
        // The host's item and the cached one are the same object after an addition, so the id set
        // here shows in both.
        auto assign = [cached, member, item, added](const std::string& id) {
          item->ID = id;
          if (added)
            ((*cached).*member).push_back(item);  // an added item is cached only with the phone's id
        };
        changes.Remap(key, assign, added);
        if (added) {
          // The cache now shares this item, so a leftover Add would send it again as new with the
          // next update of the cached contact.
          changes.OnAccepted([item] { item->Operator = Tavro_OperationType_None; });
        } else {
          // A changed item is matched by id because the cached contact may hold its own object for
          // it. Only the content is copied, so the cached item does not take over the Modify mark.
          changes.OnAccepted([cached, member, copy, item] {
            auto& kept = (*cached).*member;
            auto found = FindID(kept, item->ID);
            if (found != kept.end())
              copy(*item, **found);
          });
        }
      } else if (item->Operator == Tavro_OperationType_Delete) {
        changes.Delete(item->ID);
        // Runs after the loop, since erasing now would break the walk over this list. The host's
        // list loses exactly this object, while the cached list is searched by id, as its item may
        // be another object.
        changes.OnAccepted([contact, cached, member, item] {
          auto& own = (*contact).*member;
          own.erase(std::remove(own.begin(), own.end(), item), own.end());
          auto& kept = (*cached).*member;
          auto found = FindID(kept, item->ID);
          if (found != kept.end())
            kept.erase(found);
        });
      }
    }
  }
  // A kind without changes sends nothing and counts as success, so the caller can run the writers
  // one after the other.
  return changes.Empty() ? 0 : changes.Exchange(connection, writer.entity);
}

// Shares FillValue and CopyNamed with phone numbers and web addresses; only the entity, the kind
// and the list differ.
int CTavroIOSContact::InterCreateEmail(long long connection, Tavro_ContactInfoList& contacts) {
  static const ItemWriter<Tavro_EmailInfo> kWriter = {kEmailEntity, Tavro_ContactItemType_Email,
                                                      &Tavro_ContactInfo::Email, &FillValue<Tavro_EmailInfo>,
                                                      &CopyNamed<Tavro_EmailInfo>};
  return InterCreateItems(connection, contacts, kWriter);
}

int CTavroIOSContact::InterCreatePhone(long long connection, Tavro_ContactInfoList& contacts) {
  static const ItemWriter<Tavro_PhoneInfo> kWriter = {kPhoneEntity, Tavro_ContactItemType_Phone,
                                                      &Tavro_ContactInfo::Phone, &FillValue<Tavro_PhoneInfo>,
                                                      &CopyNamed<Tavro_PhoneInfo>};
  return InterCreateItems(connection, contacts, kWriter);
}

// Uses FillAccount because an account's label text goes under the key that holds the label type in
// the other kinds.
int CTavroIOSContact::InterCreateIM(long long connection, Tavro_ContactInfoList& contacts) {
  static const ItemWriter<Tavro_IMInfo> kWriter = {kIMEntity, Tavro_ContactItemType_IM, &Tavro_ContactInfo::IM,
                                                   &FillAccount, &CopyNamed<Tavro_IMInfo>};
  return InterCreateItems(connection, contacts, kWriter);
}

// Needs its own fill and copy functions, as an address consists of separate fields and not of one
// Name.
int CTavroIOSContact::InterCreateAddress(long long connection, Tavro_ContactInfoList& contacts) {
  static const ItemWriter<Tavro_AddressInfo> kWriter = {kAddressEntity, Tavro_ContactItemType_Address,
                                                        &Tavro_ContactInfo::Address, &FillAddress, &CopyAddress};
  return InterCreateItems(connection, contacts, kWriter);
}

// The list is called Website in the contact, although the entity and the kind say URL.
int CTavroIOSContact::InterCreateURL(long long connection, Tavro_ContactInfoList& contacts) {
  static const ItemWriter<Tavro_URLInfo> kWriter = {kURLEntity, Tavro_ContactItemType_URL, &Tavro_ContactInfo::Website,
                                                    &FillValue<Tavro_URLInfo>, &CopyNamed<Tavro_URLInfo>};
  return InterCreateItems(connection, contacts, kWriter);
}

// FillDate sends EventTime and not Name, so EventTime has to be set from the day before this runs;
// InterPrepareDates is the step for that.
int CTavroIOSContact::InterCreateEvent(long long connection, Tavro_ContactInfoList& contacts) {
  static const ItemWriter<Tavro_EventInfo> kWriter = {
      kDateEntity, Tavro_ContactItemType_Date, &Tavro_ContactInfo::Event, &FillDate, &CopyNamed<Tavro_EventInfo>};
  return InterCreateItems(connection, contacts, kWriter);
}
