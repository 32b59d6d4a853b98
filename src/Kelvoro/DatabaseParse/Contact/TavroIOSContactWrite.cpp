// Contacts module: the contact update's sessions and the contact records it writes.
#include <cctype>
#include <cmath>
#include <ctime>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactChanges.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactRecords.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"
#include "Kelvoro/IOSDevice/VariantLookup.h"
#include "TimeCovert.h"

using namespace contact_record;

namespace {

// A text field of a modified contact holding this keeps the phone's value; elsewhere it means none.
const char kKeepMarker[] = "zentrovanull";
// The birthday as the host's form lists it among the dates.
const char kHostBirthdayID[] = "11111";

// A birthday count stands for a birthday when its whole seconds are not 0 and a record date can carry it.
bool UsableBirthday(double seconds) {
  const double whole = std::trunc(seconds);
  return std::isfinite(whole) && whole != 0 && std::fabs(whole) < CTimeCovert::kRecordDateLimit2001;
}

// "YYYY/MM/DD" read as that day at 00:00:00 UTC, counted from 2001; false for any other text or a day a
// record date cannot carry.
bool DayToSeconds(const std::string& day, double& seconds) {
  if (day.size() != 10 || day[4] != '/' || day[7] != '/')
    return false;
  for (size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!std::isdigit(static_cast<unsigned char>(day[i])))
      return false;
  struct tm when = {};
  when.tm_year = std::stoi(day.substr(0, 4)) - 1900;
  when.tm_mon = std::stoi(day.substr(5, 2)) - 1;
  when.tm_mday = std::stoi(day.substr(8, 2));
  const int year = when.tm_year, month = when.tm_mon, mday = when.tm_mday;
  const time_t at = timegm(&when);
  if (when.tm_year != year || when.tm_mon != month || when.tm_mday != mday)
    return false;  // no such day: timegm moved it
  seconds = CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(static_cast<double>(at), 0);
  return std::fabs(seconds) < CTimeCovert::kRecordDateLimit2001;
}

bool Changes(Tavro_OperationType operation) {
  return operation == Tavro_OperationType_Add || operation == Tavro_OperationType_Modify;
}

// A modified contact's list: empty, it becomes the cached one; else the cached items it does not name follow
// it. The cached list changes only with the item batches the phone accepts.
template <typename Item>
void CompleteList(Tavro_ContactInfo& contact, const boost::shared_ptr<Tavro_ContactInfo>& cached,
                  std::vector<boost::shared_ptr<Item>> Tavro_ContactInfo::*member) {
  auto& list = contact.*member;
  const auto& kept = (*cached).*member;
  if (list.empty()) {
    list = kept;
    return;
  }
  const size_t named = list.size();
  for (const auto& item : kept) {
    bool found = false;
    for (size_t i = 0; i < named && !found; ++i)
      found = list[i]->ID == item->ID;
    if (!found)
      list.push_back(item);
  }
}

// What an added contact is cached as once the phone gave it an id: its items and memberships join it as
// their batches are accepted.
boost::shared_ptr<Tavro_ContactInfo> CachedAddition(const Tavro_ContactInfo& contact) {
  boost::shared_ptr<Tavro_ContactInfo> cached(new Tavro_ContactInfo(contact));
  cached->Phone.clear();
  cached->Email.clear();
  cached->IM.clear();
  cached->Address.clear();
  cached->Website.clear();
  cached->Event.clear();
  cached->Group.clear();
  return cached;
}

// Every Operator but Modify: the texts that hold something, the birthday when there is one.
void PlainRecord(Tavro_ContactInfo& contact, CVariant& record) {
  for (const TextField& field : kContactTexts) {
    std::string& text = contact.*field.member;
    if (!text.empty() && text != kKeepMarker)
      record.Add(field.key, CVariant(text.c_str()));
    else
      text.clear();
  }
  if (UsableBirthday(contact.BirthdayTime))
    record.Add(kBirthday, zu::VariantDate(contact.BirthdayTime));
  else
    contact.BirthdayTime = 0;
}

// A modify carries the whole record: a key it lacks is gone from the phone's record.
void ModifyRecord(Tavro_ContactInfo& contact, const boost::shared_ptr<Tavro_ContactInfo>& cached, CVariant& record,
                  CContactChanges& changes) {
  for (const TextField& field : kContactTexts) {
    std::string& text = contact.*field.member;
    if (text == kKeepMarker)
      text = (*cached).*field.member;
    else
      changes.OnAccepted([cached, field, text] { (*cached).*field.member = text; });
    record.Add(field.key, CVariant(text.c_str()));
  }
  const double whole = std::trunc(contact.BirthdayTime);
  if (whole == 0) {
    contact.BirthdayTime = cached->BirthdayTime;  // the phone keeps the cached birthday
    if (UsableBirthday(contact.BirthdayTime))
      record.Add(kBirthday, zu::VariantDate(contact.BirthdayTime));
  } else if (whole == 1) {
    changes.OnAccepted([cached] { cached->BirthdayTime = 0; });  // 1 clears the birthday
  } else if (UsableBirthday(contact.BirthdayTime)) {
    const double birthday = contact.BirthdayTime;
    record.Add(kBirthday, zu::VariantDate(birthday));
    changes.OnAccepted([cached, birthday] { cached->BirthdayTime = birthday; });
  }
  switch (contact.Photo.Operation) {
    case Tavro_OperationType_None:
      contact.Photo = cached->Photo;
      break;
    case Tavro_OperationType_Modify: {
      const Tavro_ContactPhoto photo = contact.Photo;
      changes.OnAccepted([cached, photo] { cached->Photo = photo; });
      break;
    }
    case Tavro_OperationType_Delete:
      contact.Photo = Tavro_ContactPhoto();
      changes.OnAccepted([cached] { cached->Photo = Tavro_ContactPhoto(); });
      break;
    default:
      break;
  }
  CompleteList(contact, cached, &Tavro_ContactInfo::Phone);
  CompleteList(contact, cached, &Tavro_ContactInfo::Email);
  CompleteList(contact, cached, &Tavro_ContactInfo::IM);
  CompleteList(contact, cached, &Tavro_ContactInfo::Address);
  CompleteList(contact, cached, &Tavro_ContactInfo::Website);
  CompleteList(contact, cached, &Tavro_ContactInfo::Event);
}

}  // namespace

int CTavroIOSContact::UpdateContact(Tavro_ContactInfoList& contacts) {
  if (!InterPrepareDates(contacts))
    return ios_result::kBadJson;
  int result = 0;
  {
    CIOSServiceHandle connection;
    result = m_pDevice->InterBeginMobileSync(kDataClass, connection.Put());
    if (result != 0)
      return result;  // nothing is sent on a session that did not start
    result = InterWriteContacts(connection.Get(), contacts);
    CIOSDevice::InterEndMobileSync(connection.Get(), kDataClass);
  }
  if (result != 0)
    return result;
  CIOSServiceHandle connection;
  result = m_pDevice->InterBeginMobileSync(kDataClass, connection.Put());
  if (result != 0)
    return result;
  result = InterCreateContactGroup(connection.Get(), contacts);
  CIOSDevice::InterEndMobileSync(connection.Get(), kDataClass);
  return result;
}

int CTavroIOSContact::InterWriteContacts(long long connection, Tavro_ContactInfoList& contacts) {
  int result = InterCreateContact(connection, contacts);
  if (result != 0)
    return result;
  for (auto writer : {&CTavroIOSContact::InterCreateEmail, &CTavroIOSContact::InterCreatePhone,
                      &CTavroIOSContact::InterCreateIM, &CTavroIOSContact::InterCreateAddress,
                      &CTavroIOSContact::InterCreateURL, &CTavroIOSContact::InterCreateEvent}) {
    const int code = (this->*writer)(connection, contacts);  // each runs, whatever the one before answered
    if (result == 0)
      result = code;
  }
  return result;
}

bool CTavroIOSContact::InterPrepareDates(Tavro_ContactInfoList& contacts) {
  for (const auto& contact : contacts) {
    auto cached = m_mapContacts.find(contact->ID);
    bool cachedBirthdayID = false;
    if (cached != m_mapContacts.end()) {
      for (const auto& date : cached->second->Event)
        cachedBirthdayID = cachedBirthdayID || date->ID == kHostBirthdayID;
    }
    auto& dates = contact->Event;
    for (auto it = dates.begin(); it != dates.end();) {
      if (!cachedBirthdayID && (*it)->ID == kHostBirthdayID &&
          (*it)->LabelType == Tavro_ContactItemLabelType_Birthday) {
        it = dates.erase(it);
        continue;
      }
      if (Changes((*it)->Operator) && !DayToSeconds((*it)->Name, (*it)->EventTime))
        return false;
      ++it;
    }
  }
  return true;
}

int CTavroIOSContact::InterCreateContact(long long connection, Tavro_ContactInfoList& contacts) {
  CContactChanges changes;
  for (const auto& contact : contacts) {
    auto cachedEntry = m_mapContacts.find(contact->ID);
    boost::shared_ptr<Tavro_ContactInfo> cached;
    if (cachedEntry != m_mapContacts.end())
      cached = cachedEntry->second;
    CVariant record;
    record.Add(kEntityKey, CVariant(kContactEntity));
    if (contact->Operator == Tavro_OperationType_Modify) {
      if (!cached)
        continue;  // a contact the cache lacks is not written
      ModifyRecord(*contact, cached, record, changes);
    } else {
      PlainRecord(*contact, record);
    }
    if (contact->Photo.Length != 0 && contact->Photo.Operation != Tavro_OperationType_Delete && contact->Photo.Data) {
      CVariant image;
      image.SetBuffer(contact->Photo.Data.get(), contact->Photo.Length);
      record.Add(kImage, image);
    }
    switch (contact->Operator) {
      case Tavro_OperationType_Delete:
        if (!cached)
          break;
        changes.Delete(contact->ID);
        changes.OnAccepted([this, id = contact->ID] {  // the phone's groups lose the contact too
          m_mapContacts.erase(id);
          for (const auto& group : m_mapGroups)
            group.second->Member.remove(id);
        });
        break;
      case Tavro_OperationType_Modify:
        changes.Put(contact->ID, record);
        changes.Remap(
            contact->ID,
            [this, cached](const std::string& id) {
              cached->ID = id;
              m_mapContacts[id] = cached;
            },
            false);
        break;
      case Tavro_OperationType_Add: {
        const std::string key = CGUIDHelp::CreateGUID_D();
        changes.Put(key, record);
        changes.Remap(
            key,
            [this, contact](const std::string& id) {
              contact->ID = id;
              m_mapContacts[id] = CachedAddition(*contact);
            },
            true);
        break;
      }
      default:
        break;
    }
  }
  return changes.Empty() ? 0 : changes.Exchange(connection, kContactEntity);
}
