// The MobileSync record form of contacts ("com.apple.Contacts"): entity names and record keys, shared by
// the read and the writers of the contacts module.
#pragma once

#include <string>

#include "Records/TavroContactItems.h"

namespace contact_record {

constexpr char kDataClass[] = "com.apple.Contacts";
constexpr char kDataSyncName[] = "Contacts";  // the class in the phone's data_sync settings
constexpr char kEntityKey[] = "com.apple.syncservices.RecordEntityName";

constexpr char kContactEntity[] = "com.apple.contacts.Contact";
constexpr char kGroupEntity[] = "com.apple.contacts.Group";
constexpr char kEmailEntity[] = "com.apple.contacts.Email Address";
constexpr char kPhoneEntity[] = "com.apple.contacts.Phone Number";
constexpr char kAddressEntity[] = "com.apple.contacts.Street Address";
constexpr char kIMEntity[] = "com.apple.contacts.IM";
constexpr char kURLEntity[] = "com.apple.contacts.URL";
constexpr char kDateEntity[] = "com.apple.contacts.Date";

// Contact keys besides the texts below.
constexpr char kImage[] = "image";
constexpr char kBirthday[] = "birthday";
// Group keys.
constexpr char kName[] = "name";
constexpr char kMembers[] = "members";
// Item keys.
constexpr char kOwners[] = "contact";
constexpr char kValue[] = "value";
constexpr char kLabel[] = "label";
constexpr char kType[] = "type";
constexpr char kService[] = "service";
constexpr char kUser[] = "user";
constexpr char kStreet[] = "street";
constexpr char kCity[] = "city";
constexpr char kState[] = "state";
constexpr char kPostalCode[] = "postal code";
constexpr char kCountry[] = "country";
constexpr char kCountryCode[] = "country code";

// The text keys of a contact record and their fields, in the order the writers handle them.
struct TextField {
  const char* key;
  std::string Tavro_ContactInfo::*member;
};
constexpr TextField kContactTexts[] = {
    {"first name", &Tavro_ContactInfo::FirstName},
    {"middle name", &Tavro_ContactInfo::MiddleName},
    {"last name", &Tavro_ContactInfo::LastName},
    {"job title", &Tavro_ContactInfo::Job},
    {"department", &Tavro_ContactInfo::Department},
    {"company name", &Tavro_ContactInfo::Company},
    {"notes", &Tavro_ContactInfo::Note},
    {"nickname", &Tavro_ContactInfo::NickerName},
};

}  // namespace contact_record
