// Contacts module of one iOS device object: reads the phone's contacts and contact groups over MobileSync
// ("com.apple.Contacts") into two caches and writes the host's changes back.
// External synchronization required: the device object runs one contacts operation at a time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <boost/shared_ptr.hpp>

#include "Records/TavroContactItems.h"
#include "Variant.h"

class CIOSDevice;

class CTavroIOSContact {
 public:
  // Replies one read takes at most (the answer to the request and to each acknowledgement); a phone that
  // sends more makes the read fail with 9.
  static constexpr int kMaxReadReplies = 10000;

  explicit CTavroIOSContact(CIOSDevice* device);
  ~CTavroIOSContact();
  CTavroIOSContact(const CTavroIOSContact&) = delete;
  CTavroIOSContact& operator=(const CTavroIOSContact&) = delete;

  // Reads every contact, group and contact item of the phone into the caches: 0; the session start's code
  // (3000, 3001, 3002, 3003); 3001/3002 a request or acknowledgement not sent or not answered; 9 a reply
  // that is no array, or too many; 8 when both caches stay empty and the phone keeps contacts in iCloud.
  // Records read before a failure stay, linked.
  int Parse();
  // Takes one received record batch (record id -> record): contacts and groups into the caches, items kept
  // until the read ends, when they join the contacts they name.
  void ParseContact(std::map<std::string, CVariant>* records);

  // Writes the changed contacts (by their Operator): the contact records, then their items, kind by kind, in
  // one session, then the group memberships in a second one, started only after a good first. 0; 2 an added
  // or changed date whose Name is no "YYYY/MM/DD" day (nothing is sent); a session start's code; else the
  // first failed exchange's: 3001 not sent, 3002 not answered, cancelled or not three elements, 9 an added
  // record the phone gave no id. The caches change only with what the phone accepted. The list is changed
  // in place: the phone's ids, keep markers resolved, deleted items gone, elements replaced by the cached
  // contacts.
  int UpdateContact(Tavro_ContactInfoList& contacts);
  // Adds, renames and deletes groups in one session (an empty list too): 0, the start's code, 3001, 3002 or
  // 9 as above; added groups get the phone's ids.
  int UpdateContactGroup(Tavro_ContactGroupInfoList& groups);

  std::map<std::string, boost::shared_ptr<Tavro_ContactInfo>> m_mapContacts;     // by record id
  std::map<std::string, boost::shared_ptr<Tavro_ContactGroupInfo>> m_mapGroups;  // by record id

 private:
  template <typename Item>
  struct ItemWriter;
  // The writers of one session: each sends at most one batch and answers 0 or an exchange's code.
  int InterCreateContact(long long connection, Tavro_ContactInfoList& contacts);
  int InterCreateEmail(long long connection, Tavro_ContactInfoList& contacts);
  int InterCreatePhone(long long connection, Tavro_ContactInfoList& contacts);
  int InterCreateIM(long long connection, Tavro_ContactInfoList& contacts);
  int InterCreateAddress(long long connection, Tavro_ContactInfoList& contacts);
  int InterCreateURL(long long connection, Tavro_ContactInfoList& contacts);
  int InterCreateEvent(long long connection, Tavro_ContactInfoList& contacts);
  int InterCreateContactGroup(long long connection, Tavro_ContactInfoList& contacts);
  template <typename Item>
  int InterCreateItems(long long connection, Tavro_ContactInfoList& contacts, const ItemWriter<Item>& writer);
  // Before anything is sent: the host form's birthday item leaves the dates, the other dates get their
  // EventTime; false for an added or changed date without a valid day.
  bool InterPrepareDates(Tavro_ContactInfoList& contacts);
  // The session's first part: contacts and items; 0 or the first failure's code.
  int InterWriteContacts(long long connection, Tavro_ContactInfoList& contacts);

  // An item read but not yet joined: the ids of the contacts it names and how it joins one.
  struct PendingItem {
    std::vector<std::string> contacts;
    std::function<void(Tavro_ContactInfo&)> join;
  };
  int InterReadSession(long long connection);
  void InterParseContactRecord(const std::string& id, const CVariant& record);
  void InterParseGroupRecord(const std::string& id, const CVariant& record);
  template <typename Item>
  void InterKeepItem(const boost::shared_ptr<Item>& item, const std::string& id, const CVariant& record,
                     std::vector<boost::shared_ptr<Item>> Tavro_ContactInfo::*list);
  // After a read: items join their contacts, then groups their members.
  void InterLinkRead();

  std::vector<PendingItem> m_vecPendingItems;
  CIOSDevice* m_pDevice;  // not owned
};
