// Device object: the contact and contact-group operations over the device's contacts module. An update
// reads the phone first when the device holds no module yet.
#include "JsonCovert.h"
#include "Kelvoro/DatabaseParse/Contact/TavroIOSContact.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSDevice/ResultCodes.h"

// Only a read that completed is kept in the slot: after a failed or partial one the next call reads again.
int CIOSDevice::InterContactModule(boost::shared_ptr<CTavroIOSContact>& module) {
  module = m_pContactManagerPtr;
  if (module)
    return 0;
  module.reset(new CTavroIOSContact(this));
  const int result = module->Parse();
  if (result == 0)
    m_pContactManagerPtr = module;
  return result;
}

int CIOSDevice::GetContact(TavroListCallback list, std::string& user) {
  std::string json = "[]";
  {
    boost::mutex::scoped_lock lock(m_mutexContact);
    boost::shared_ptr<CTavroIOSContact> module;
    int result = InterContactModule(module);
    if (result != 0)
      return result;
    if (!list)
      return 0;
    Tavro_ContactInfoList contacts;
    for (const auto& entry : module->m_mapContacts)
      contacts.push_back(entry.second);
    CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, json, true);
  }
  list->OnGetInfoList(json, user);  // outside the lock: the host may call the device again
  return 0;
}

int CIOSDevice::GetContactGroup(std::string& json) {
  boost::mutex::scoped_lock lock(m_mutexContact);
  m_pContactManagerPtr.reset();  // a group listing always reads again
  boost::shared_ptr<CTavroIOSContact> module;
  int result = InterContactModule(module);
  if (result != 0)
    return result;
  Tavro_ContactGroupInfoList groups;
  for (const auto& entry : module->m_mapGroups)
    groups.push_back(entry.second);
  CJsonConvert::JsonConvert(groups, json);
  return 0;
}

int CIOSDevice::UpdateContact(std::string& items, TavroProgress, std::string&, std::string& result) {
  boost::mutex::scoped_lock lock(m_mutexContact);
  boost::shared_ptr<CTavroIOSContact> module;
  int code = InterContactModule(module);
  if (code != 0)
    return code;
  Tavro_ContactInfoList contacts;
  if (!CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, items, contacts, Tavro_OperationType_None) ||
      contacts.empty())
    return ios_result::kBadJson;
  code = module->UpdateContact(contacts);
  if (code == 0)
    CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform_IOS, contacts, result, true);
  return code;
}

int CIOSDevice::UpdateContactGroup(std::string& items, std::string& result) {
  boost::mutex::scoped_lock lock(m_mutexContact);
  boost::shared_ptr<CTavroIOSContact> module;
  int code = InterContactModule(module);
  if (code != 0)
    return code;
  Tavro_ContactGroupInfoList groups;
  if (!CJsonConvert::JsonConvert(items, groups))
    return ios_result::kBadJson;
  code = module->UpdateContactGroup(groups);
  if (code == 0)
    CJsonConvert::JsonConvert(groups, result);
  return code;
}
