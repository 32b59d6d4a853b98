// Contact records: a contact with its phone, e-mail, web, date, IM and address items, and contact groups.
#pragma once

#include <list>
#include <string>
#include <vector>

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include "Records/TavroBaseItem.h"

enum Tavro_ContactItemLabelType : int {
  Tavro_ContactItemLabelType_Home = 0,
  Tavro_ContactItemLabelType_Work = 1,
  Tavro_ContactItemLabelType_Mobile = 2,
  Tavro_ContactItemLabelType_iPhone = 3,
  Tavro_ContactItemLabelType_Main = 4,
  Tavro_ContactItemLabelType_Pager = 5,
  Tavro_ContactItemLabelType_HomeFax = 6,
  Tavro_ContactItemLabelType_WorkFax = 7,
  Tavro_ContactItemLabelType_QQ = 8,
  Tavro_ContactItemLabelType_AIM = 9,
  Tavro_ContactItemLabelType_Skype = 10,
  Tavro_ContactItemLabelType_ICQ = 11,
  Tavro_ContactItemLabelType_MSN = 12,
  Tavro_ContactItemLabelType_Jabber = 13,
  Tavro_ContactItemLabelType_Yahoo = 14,
  Tavro_ContactItemLabelType_Facebook = 15,
  Tavro_ContactItemLabelType_GoogleTalk = 16,
  Tavro_ContactItemLabelType_GaduGadu = 17,
  Tavro_ContactItemLabelType_NetMeeting = 18,
  Tavro_ContactItemLabelType_HomePage = 22,
  Tavro_ContactItemLabelType_Anniversary = 23,
  Tavro_ContactItemLabelType_Birthday = 24,
  Tavro_ContactItemLabelType_Other = 99,
  Tavro_ContactItemLabelType_Custom = 100,  // label text in ShowName
};

// Item kinds handed to the label conversions; the records themselves do not store it.
enum Tavro_ContactItemType : int {
  Tavro_ContactItemType_Address = 0,
  Tavro_ContactItemType_IM = 1,
  Tavro_ContactItemType_Email = 2,
  Tavro_ContactItemType_Phone = 3,
  Tavro_ContactItemType_URL = 4,
  Tavro_ContactItemType_Date = 6,
};

// Base of every contact part; the item's label text is the root's ShowName.
class Tavro_ContactBaseItem : public Tavro_BaseItem {
 public:
  Tavro_ContactItemLabelType LabelType = Tavro_ContactItemLabelType_Other;
};

class Tavro_PhoneInfo : public Tavro_ContactBaseItem {
 public:
  std::string Name;  // the number
};

class Tavro_EmailInfo : public Tavro_ContactBaseItem {
 public:
  std::string Name;  // the address
};

class Tavro_URLInfo : public Tavro_ContactBaseItem {
 public:
  std::string Name;  // the web address
};

class Tavro_EventInfo : public Tavro_ContactBaseItem {
 public:
  std::string Name;        // the date as text
  double EventTime = 0.0;  // the same day at 00:00:00 UTC, seconds since 2001-01-01; no JSON key
};

class Tavro_IMInfo : public Tavro_ContactBaseItem {
 public:
  std::string Name;  // the account
};

class Tavro_AddressInfo : public Tavro_ContactBaseItem {
 public:
  std::string City;
  std::string Country;
  std::string CountryCode;
  std::string PostalCode;
  std::string State;
  std::string Street;
};

// ID is the group id, ShowName its name.
class Tavro_ContactGroupInfo : public Tavro_ContactBaseItem {
 public:
  std::list<std::string> Member;  // contact ids
};

// The contact picture: its bytes, their count and the pending change of the picture.
struct Tavro_ContactPhoto {
  boost::shared_array<unsigned char> Data;
  int Length = 0;
  Tavro_OperationType Operation = Tavro_OperationType_None;
};

// One contact; ID is the contact id and Operator its pending change.
class Tavro_ContactInfo : public Tavro_ContactBaseItem {
 public:
  std::string FirstName;
  std::string MiddleName;
  std::string LastName;
  std::string Company;
  std::string Department;
  std::string Job;
  std::string AcountName;
  std::string NickerName;
  std::string Birthday;
  double BirthdayTime = 0.0;  // seconds since 2001-01-01 00:00:00; 0 = none
  std::vector<boost::shared_ptr<Tavro_PhoneInfo>> Phone;
  std::vector<boost::shared_ptr<Tavro_EmailInfo>> Email;
  std::vector<boost::shared_ptr<Tavro_ContactGroupInfo>> Group;
  std::vector<boost::shared_ptr<Tavro_IMInfo>> IM;
  std::vector<boost::shared_ptr<Tavro_AddressInfo>> Address;
  std::vector<boost::shared_ptr<Tavro_URLInfo>> Website;
  std::vector<boost::shared_ptr<Tavro_EventInfo>> Event;
  std::string Note;
  Tavro_ContactPhoto Photo;
};

typedef std::list<boost::shared_ptr<Tavro_ContactInfo>> Tavro_ContactInfoList;
typedef std::list<boost::shared_ptr<Tavro_ContactGroupInfo>> Tavro_ContactGroupInfoList;
