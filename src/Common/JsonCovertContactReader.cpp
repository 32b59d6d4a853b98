// CJsonConvert readers of contacts and contact groups from host and backup JSON.
#include <cstring>

#include "JsonCovert.h"
#include "JsonCovertHelp.h"
#include "crypto/CryptUtil.h"

using namespace zu;

namespace {

// The text up to its first zero byte.
bool ParseUpToZero(const std::string& text, Json::Value& root) {
  // strlen sets the end, so a buffer with zero padding parses as if the padding were absent: "[]"
  // followed by zero bytes is read as "[]".
  return ParseJson(text.c_str(), text.c_str() + std::strlen(text.c_str()), root);
}

// Adds to items without clearing it, so a contact that already holds entries keeps them in front
// of the new ones.
template <typename Item>
void ReadItems(const Json::Value& array, std::vector<boost::shared_ptr<Item>>& items) {
  ForEachJsonElement(array, [&](const Json::Value& e) {
    boost::shared_ptr<Item> item(new Item);
    item->Name = JsonText(e, "Name");
    item->ShowName = JsonText(e, "Label");
    item->ID = JsonText(e, "ID");
    item->LabelType = static_cast<Tavro_ContactItemLabelType>(JsonInt(e, "LabelType"));
    item->Operator = static_cast<Tavro_OperationType>(JsonInt(e, "Operator"));
    items.push_back(item);
  });
}

void ReadMembers(const Json::Value& array, std::list<std::string>& members) {
  ForEachJsonElement(array, [&](const Json::Value& e) { members.push_back(JsonValueText(e)); });
}

// A data URL loses its prefix through the first comma; any other text is Base64 as a whole.
// An empty payload leaves the photo as it was.
void ReadPhoto(const Json::Value& e, Tavro_ContactPhoto& photo) {
  const std::string text = JsonText(e, "Photo");
  // For "data:image/jpg;base64,AAAA" the comma is at offset 21, so decoding starts at 22. A
  // "data:" text without a comma keeps start at 0 and is decoded whole.
  size_t start = 0;
  if (text.compare(0, 5, "data:") == 0) {
    const size_t comma = text.find(',');
    if (comma != std::string::npos)
      start = comma + 1;
  }
  // Covers both an empty text and a prefix with nothing after its comma. The return comes before
  // "UpdateHead" is read, so Operation keeps its value too.
  if (start >= text.size())
    return;
  std::string bytes;
  CCryptUtil::Base64Decoder(reinterpret_cast<const unsigned char*>(text.data()) + start,
                            static_cast<int>(text.size() - start), bytes);
  // The photo gets its own copy, since bytes ends with this call. If decoding yields nothing,
  // Length becomes 0 and PhotoText later writes an empty text.
  photo.Data.reset(new unsigned char[bytes.size()]);
  std::memcpy(photo.Data.get(), bytes.data(), bytes.size());
  photo.Length = static_cast<int>(bytes.size());
  photo.Operation = static_cast<Tavro_OperationType>(JsonInt(e, "UpdateHead"));
}

void ReadGroups(Tavro_DevicePlatform platform, const Json::Value& array,
                std::vector<boost::shared_ptr<Tavro_ContactGroupInfo>>& groups) {
  ForEachJsonElement(array, [&](const Json::Value& e) {
    boost::shared_ptr<Tavro_ContactGroupInfo> group(new Tavro_ContactGroupInfo);
    // Android elements are plain numbers: 7 becomes the ID "7", and the group's other fields stay
    // as constructed. Other platforms send objects with a label, an operator and members.
    if (platform == Tavro_DevicePlatform_Android) {
      group->ID = std::to_string(JsonValueInt(e));
    } else {
      group->ID = JsonText(e, "ID");
      group->ShowName = JsonText(e, "Label");
      group->Operator = static_cast<Tavro_OperationType>(JsonInt(e, "Operator"));
      ReadMembers(JsonMember(e, "Member"), group->Member);
    }
    groups.push_back(group);
  });
}

void ReadAddresses(const Json::Value& array, std::vector<boost::shared_ptr<Tavro_AddressInfo>>& addresses) {
  ForEachJsonElement(array, [&](const Json::Value& e) {
    boost::shared_ptr<Tavro_AddressInfo> a(new Tavro_AddressInfo);
    a->ShowName = JsonText(e, "Label");
    a->LabelType = static_cast<Tavro_ContactItemLabelType>(JsonInt(e, "LabelType"));
    a->City = JsonText(e, "City");
    a->Country = JsonText(e, "Country");
    a->CountryCode = JsonText(e, "CountryCode");
    a->PostalCode = JsonText(e, "PostalCode");
    a->State = JsonText(e, "State");
    a->Street = JsonText(e, "Street");
    a->ID = JsonText(e, "ID");
    a->Operator = static_cast<Tavro_OperationType>(JsonInt(e, "Operator"));
    addresses.push_back(a);
  });
}

// Plain fields are overwritten while the item, group and address lists are appended to. Birthday
// and BirthdayTime are not read; the birthday item that WriteEvents adds comes back as an ordinary
// entry in c.Event.
void ReadContact(Tavro_DevicePlatform platform, const Json::Value& e, Tavro_OperationType operation,
                 Tavro_ContactInfo& c) {
  c.FirstName = JsonText(e, "FirstName");
  c.MiddleName = JsonText(e, "MiddleName");
  c.LastName = JsonText(e, "LastName");
  c.Company = JsonText(e, "Company");
  c.Department = JsonText(e, "Department");
  c.Job = JsonText(e, "Job");
  c.AcountName = JsonText(e, "AcountName");
  c.NickerName = JsonText(e, "NickerName");
  c.ID = JsonText(e, "ID");
  // The override reaches the contact alone. Phones, addresses, groups and the other items keep the
  // "Operator" from their own JSON.
  c.Operator = JsonOperator(e, operation);
  // Goes through ReadPhoto, so a contact filled in place keeps its old photo when the text brings
  // none.
  ReadPhoto(e, c.Photo);
  ReadItems(JsonMember(e, "Phone"), c.Phone);
  ReadItems(JsonMember(e, "Email"), c.Email);
  ReadItems(JsonMember(e, "Website"), c.Website);
  ReadItems(JsonMember(e, "Event"), c.Event);
  ReadItems(JsonMember(e, "IM"), c.IM);
  ReadGroups(platform, JsonMember(e, "Group"), c.Group);
  ReadAddresses(JsonMember(e, "Address"), c.Address);
  c.Note = JsonText(e, "Note");
}

}  // namespace

bool CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform platform, const std::string& text,
                                       boost::shared_ptr<Tavro_ContactInfo>& contact, Tavro_OperationType operation) {
  Json::Value root;
  if (!ParseUpToZero(text, root))
    return false;
  // Runs only after the parse succeeded, so bad text neither creates a contact nor alters one. A
  // contact passed in is filled in place, and everyone sharing that pointer sees the change.
  if (!contact)
    contact.reset(new Tavro_ContactInfo);
  ReadContact(platform, root, operation, *contact);
  return true;
}

// Each element becomes a new contact at the end of the list, and contacts already there are not
// matched by ID or updated. The whole text is parsed before the first one is added.
bool CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform platform, const std::string& text,
                                       Tavro_ContactInfoList& contacts, Tavro_OperationType operation) {
  Json::Value root;
  if (!ParseUpToZero(text, root))
    return false;
  ForEachJsonElement(root, [&](const Json::Value& e) {
    boost::shared_ptr<Tavro_ContactInfo> contact(new Tavro_ContactInfo);
    ReadContact(platform, e, operation, *contact);
    contacts.push_back(contact);
  });
  return true;
}

// Unlike the contact readers this takes no operation, so each group's Operator comes from the text
// alone. Groups are appended, and two elements with the same "AlbumID" give two groups.
bool CJsonConvert::JsonConvert(const std::string& text, Tavro_ContactGroupInfoList& groups) {
  Json::Value root;
  if (!ParseUpToZero(text, root))
    return false;
  ForEachJsonElement(root, [&](const Json::Value& e) {
    boost::shared_ptr<Tavro_ContactGroupInfo> group(new Tavro_ContactGroupInfo);
    group->ID = JsonText(e, "AlbumID");
    group->ShowName = JsonText(e, "AlbumName");
    group->Operator = static_cast<Tavro_OperationType>(JsonInt(e, "Operator"));
    // Members are plain values in an array, as WriteMembers puts them out.
    ReadMembers(JsonMember(e, "Member"), group->Member);
    groups.push_back(group);
  });
  return true;
}
