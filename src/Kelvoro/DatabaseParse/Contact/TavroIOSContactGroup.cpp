// Contacts module: the group writers: groups added, renamed and deleted, and the memberships of an update.
#include <algorithm>
#include <set>

#include "GUIDHelp.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactChanges.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContactRecords.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ServiceHandle.h"

using namespace contact_record;

namespace {

// Writes groups and memberships to the phone as whole group records. Both procedures collect one
// batch in CContactChanges and attach callbacks to it, so the list and the caches change with the
// phone's answer; a membership update with nothing to send runs its callbacks directly.
// UpdateContactGroup opens and ends its own session, while InterCreateContactGroup works on a
// connection its caller began. Memberships are looked up by ID in both caches, so added contacts
// and groups need the phone's ids before them.
CVariant GroupRecord(const std::string& name) {
  CVariant record;
  record.Add(kEntityKey, CVariant(kGroupEntity));
  record.Add(kName, CVariant(name.c_str()));
  return record;
}

CVariant Members(const std::list<std::string>& ids) {
  CVariant members(std::vector<CVariant>{});
  for (const std::string& id : ids)
    members.Add(CVariant(id.c_str()));
  return members;
}

}  // namespace

int CTavroIOSContact::UpdateContactGroup(Tavro_ContactGroupInfoList& groups) {
  CIOSServiceHandle connection;
  int result = m_pDevice->InterBeginMobileSync(kDataClass, connection.Put());
  if (result != 0)
    return result;
  CContactChanges changes;
  for (const auto& group : groups) {
    auto entry = m_mapGroups.find(group->ID);
    const boost::shared_ptr<Tavro_ContactGroupInfo> cached =
        entry != m_mapGroups.end() ? entry->second : boost::shared_ptr<Tavro_ContactGroupInfo>();
    CVariant record = GroupRecord(group->ShowName);
    switch (group->Operator) {
      case Tavro_OperationType_Add: {
        // A temporary key for this batch only: the group gets its ID, and its place in the cache,
        // from the id the phone answers with.
        const std::string key = CGUIDHelp::CreateGUID_D();
        changes.Put(key, record);
        changes.Remap(
            key,
            [this, group](const std::string& id) {
              group->ID = id;
              m_mapGroups[id] = group;
            },
            true);
        break;
      }
      case Tavro_OperationType_Modify: {
        if (!cached)
          break;  // a rename of a group the cache lacks would empty its members on the phone
        // The members come from the cache, not from the host's group: a rename must send back the
        // list the phone already has.
        record.Add(kMembers, Members(cached->Member));
        changes.Put(group->ID, record);
        const std::string name = group->ShowName;
        changes.OnAccepted([cached, name] { cached->ShowName = name; });
        changes.Remap(
            group->ID,
            [this, group, cached](const std::string& id) {
              group->ID = id;
              cached->ID = id;
              m_mapGroups[id] = cached;
            },
            false);
        break;
      }
      case Tavro_OperationType_Delete:
        if (!cached)
          break;
        changes.Delete(group->ID);
        changes.OnAccepted([this, id = group->ID] { m_mapGroups.erase(id); });
        break;
      default:
        break;
    }
  }
  result = changes.Exchange(connection.Get(), kGroupEntity);  // also without records
  // The session is ended after a failed exchange too, and the exchange's code is the one returned.
  CIOSDevice::InterEndMobileSync(connection.Get(), kDataClass);
  return result;
}

int CTavroIOSContact::InterCreateContactGroup(long long connection, Tavro_ContactInfoList& contacts) {
  CContactChanges changes;
  std::map<std::string, std::list<std::string>> members;  // group id -> its members after the changes
  std::set<std::string> changed;
  std::vector<std::function<void()>> done;  // changes of the list and the caches once the phone has them
  for (auto element = contacts.begin(); element != contacts.end(); ++element) {
    const boost::shared_ptr<Tavro_ContactInfo> contact = *element;
    auto entry = m_mapContacts.find(contact->ID);
    if (entry == m_mapContacts.end())
      continue;  // a contact the phone does not hold (deleted, or added without an id) joins and leaves nothing
    const boost::shared_ptr<Tavro_ContactInfo> cached = entry->second;
    for (const auto& membership : contact->Group) {
      auto groupEntry = m_mapGroups.find(membership->ID);
      if (groupEntry == m_mapGroups.end())
        continue;  // a group the cache lacks: the entry stays as it is
      const auto group = groupEntry->second;
      // The first change to a group copies its cached members and later ones find that same copy,
      // so changes by several contacts add up. With members A, adding B and then deleting A gives
      // A, B and then B, sent as one record. The cached list stays untouched until the phone
      // accepts.
      auto& list = members.emplace(group->ID, group->Member).first->second;
      auto member = std::find(list.begin(), list.end(), contact->ID);
      if (membership->Operator == Tavro_OperationType_Add) {
        if (member != list.end())
          continue;  // already a member
        list.push_back(contact->ID);
        changed.insert(group->ID);
        done.push_back([cached, membership] { cached->Group.push_back(membership); });
      } else if (membership->Operator == Tavro_OperationType_Delete) {
        if (member != list.end()) {
          list.erase(member);
          changed.insert(group->ID);
        }
        // Erasing waits for the callback because the loop is still walking contact->Group. It is
        // queued even when the group did not list the contact, so a stale entry leaves both
        // contacts without a record being sent.
        done.push_back([contact, cached, membership] {
          auto& own = contact->Group;
          own.erase(std::remove(own.begin(), own.end(), membership), own.end());
          auto found =
              std::find_if(cached->Group.begin(), cached->Group.end(),
                           [&](const boost::shared_ptr<Tavro_ContactGroupInfo>& g) { return g->ID == membership->ID; });
          if (found != cached->Group.end())
            cached->Group.erase(found);
        });
      }
    }
    // Queued after the contact's own membership changes, so the cached contact is complete when it
    // takes the place. The iterator is kept until then, so the element must stay in the list.
    done.push_back([element, cached] { *element = cached; });  // the host gets the cached contact back
  }
  // Groups that were looked at but not altered, such as by adding a present member, are in the
  // members map but not in this set, and are not sent.
  for (const std::string& id : changed) {
    // This lookup relies on each cached group being stored under its own ID, which the read and
    // the group writer both keep to.
    const auto group = m_mapGroups.at(id);
    CVariant record = GroupRecord(group->ShowName);
    record.Add(kMembers, Members(members[id]));
    changes.Put(id, record);
    changes.OnAccepted([group, list = members[id]] { group->Member = list; });
  }
  // Without a group to send there is no answer to wait for, but elements must still be replaced
  // and stale memberships dropped.
  if (changes.Empty()) {
    for (const auto& change : done)
      change();
    return 0;
  }
  // With records to send, the same steps wait for the phone's acceptance, so a failed exchange
  // leaves memberships and list elements as they were.
  for (auto& change : done)
    changes.OnAccepted(std::move(change));
  return changes.Exchange(connection, kGroupEntity);
}
