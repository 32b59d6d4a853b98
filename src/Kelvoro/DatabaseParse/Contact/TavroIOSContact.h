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

  std::map<std::string, boost::shared_ptr<Tavro_ContactInfo>> m_mapContacts;     // by record id
  std::map<std::string, boost::shared_ptr<Tavro_ContactGroupInfo>> m_mapGroups;  // by record id

 private:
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
