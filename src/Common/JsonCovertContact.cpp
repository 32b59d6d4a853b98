// CJsonConvert writers of contacts and contact groups.
#include <cmath>

#include "JsonCovert.h"
#include "JsonCovertHelp.h"
#include "TimeCovert.h"
#include "crypto/CryptUtil.h"

using namespace zu;

namespace {

// Writes contacts and contact groups as JSON, either into a Json::Value tree or straight into
// text. WriteContact holds the layout for both and calls the smaller writers for items, addresses,
// events and groups. Json::Value sorts its keys, so members are written in key order to make the
// text come out in the same order as the tree. The forHost flag picks the short form or the full
// form. Writing is not read-only, because WriteEvents may set the contact's Birthday.
const char kPhotoPrefix[] = "data:image/jpg;base64,";
const char kBirthdayItemID[] = "11111";

// Phone numbers, mail addresses, web sites, events and accounts: one object each, members in key order.
template <typename Item, typename W>
void WriteItem(const Item& item, W& o) {
  o.StartObject();
  o.Member("ID", item.ID);
  o.Member("Label", item.ShowName);
  o.Member("LabelType", item.LabelType);
  o.Member("Name", item.Name);
  o.Member("Operator", item.Operator);
  o.EndObject();
}

// An empty list still gives its key with an empty array. Each pointer is dereferenced, so the list
// must hold no empty ones.
template <typename Item, typename W>
void WriteItems(const char* key, const std::vector<boost::shared_ptr<Item>>& items, W& o) {
  o.Key(key);
  o.StartArray();
  for (const auto& item : items)
    WriteItem(*item, o);
  o.EndArray();
}

template <typename W>
void WriteMembers(const std::list<std::string>& members, W& o) {
  o.Key("Member");
  o.StartArray();
  for (const auto& member : members)
    o.Value(member);
  o.EndArray();
}

std::string PhotoText(const Tavro_ContactPhoto& photo) {
  // A length of 0 or 1 counts as no photo. The empty text it gives makes ReadPhoto leave a photo
  // unchanged.
  if (!photo.Data || photo.Length <= 1)
    return std::string();
  std::string text(kPhotoPrefix);
  CCryptUtil::Base64Encoder(photo.Data.get(), photo.Length, text);
  return text;
}

// A birthday count with its fraction dropped that is not 0 and lies within 2^31 seconds of 2001.
bool UsableBirthday(double count) {
  // The fraction goes first, so 0.5 and -0.5 both become 0 and count as no birthday. NaN and
  // infinity fail the finite test.
  const double whole = std::trunc(count);
  return std::isfinite(whole) && whole != 0 && std::fabs(whole) < CTimeCovert::kRecordDateLimit2001;
}

// The events, then the birthday item made from a usable count (which also sets the Birthday text).
template <typename W>
void WriteEvents(Tavro_ContactInfo& c, W& o) {
  o.Key("Event");
  o.StartArray();
  for (const auto& item : c.Event)
    WriteItem(*item, o);
  if (UsableBirthday(c.BirthdayTime)) {
    const std::string when = CTimeCovert::iTunesTimeSpanToString_2001(c.BirthdayTime, 0);
    // Keeps the part before the first space, which drops the time of day; without a space the
    // whole text stays.
    c.Birthday = when.substr(0, when.find(' '));
    // This item lives only for the output and is not added to c.Event, so writing the contact
    // again does not pile up birthdays.
    Tavro_EventInfo birthday;
    birthday.Name = c.Birthday;
    birthday.LabelType = Tavro_ContactItemLabelType_Birthday;
    birthday.ID = kBirthdayItemID;
    birthday.Operator = c.Operator;
    WriteItem(birthday, o);
  }
  o.EndArray();
}

template <typename W>
void WriteGroups(const Tavro_ContactInfo& c, W& o, bool forHost) {
  o.Key("Group");
  o.StartArray();
  for (const auto& group : c.Group) {
    // The host form is a bare ID per group, the shape ReadGroups expects for Android. For other
    // platforms ReadGroups looks up the members of the object form.
    if (forHost) {
      o.Value(group->ID);
      continue;
    }
    o.StartObject();
    o.Member("ID", group->ID);
    o.Member("Label", group->ShowName);
    WriteMembers(group->Member, o);
    o.Member("Operator", group->Operator);
    o.EndObject();
  }
  o.EndArray();
}

template <typename W>
void WriteAddresses(const Tavro_ContactInfo& c, W& o) {
  o.Key("Address");
  o.StartArray();
  for (const auto& address : c.Address) {
    o.StartObject();
    o.Member("City", address->City);
    o.Member("Country", address->Country);
    o.Member("CountryCode", address->CountryCode);
    o.Member("ID", address->ID);
    o.Member("Label", address->ShowName);
    o.Member("LabelType", address->LabelType);
    o.Member("Operator", address->Operator);
    o.Member("PostalCode", address->PostalCode);
    o.Member("State", address->State);
    o.Member("Street", address->Street);
    o.EndObject();
  }
  o.EndArray();
}

// The members of one contact, in key order.
template <typename W>
void WriteContact(Tavro_ContactInfo& c, W& o, bool forHost) {
  o.Member("AcountName", c.AcountName);
  WriteAddresses(c, o);
  // Key order puts this ahead of "Event", so a Birthday set by WriteEvents appears under this key
  // only from the next write on.
  if (!forHost)
    o.Member("Birthday", c.Birthday);  // the text held before the events are written
  o.Member("Company", c.Company);
  o.Member("Department", c.Department);
  WriteItems("Email", c.Email, o);
  WriteEvents(c, o);
  o.Member("FirstName", c.FirstName);
  WriteGroups(c, o, forHost);
  o.Member("ID", c.ID);
  WriteItems("IM", c.IM, o);
  o.Member("Job", c.Job);
  o.Member("LastName", c.LastName);
  o.Member("MiddleName", c.MiddleName);
  o.Member("NickerName", c.NickerName);
  o.Member("Note", c.Note);
  o.Member("Operator", c.Operator);
  WriteItems("Phone", c.Phone, o);
  o.Member("Photo", PhotoText(c.Photo));
  if (!forHost)
    o.Member("UpdateHead", c.Photo.Operation);
  WriteItems("Website", c.Website, o);
}

}  // namespace

void CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform, boost::shared_ptr<Tavro_ContactInfo>& contact,
                                       Json::Value& out, bool forHost) {
  CJsonTreeWriter writer(out);
  WriteContact(*contact, writer, forHost);
}

void CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform platform, Tavro_ContactInfoList& contacts, Json::Value& out,
                                       bool forHost) {
  // Elements are set from 0 upward, so out must be null or an array. Two contacts written over an
  // array of three replace elements 0 and 1 and leave element 2; an empty list leaves out
  // untouched.
  Json::ArrayIndex index = 0;
  for (auto& contact : contacts) {
    Json::Value& object = out[index++];
    object = Json::Value(Json::objectValue);
    JsonConvert_Contact(platform, contact, object, forHost);
  }
}

void CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform, Tavro_ContactInfoList& contacts, std::string& out,
                                       bool forHost) {
  // The record is taken by non-const reference because WriteEvents may change its Birthday.
  JsonListText(contacts, out, [forHost](Tavro_ContactInfo& c, CJsonTextWriter& o) { WriteContact(c, o, forHost); });
}

// Here a group's ID and ShowName go under "AlbumID" and "AlbumName", the keys the group list
// reader looks up. Inside a contact the same fields are "ID" and "Label".
void CJsonConvert::JsonConvert(const Tavro_ContactGroupInfoList& groups, std::string& out) {
  JsonListText(groups, out, [](const Tavro_ContactGroupInfo& g, CJsonTextWriter& o) {
    o.Member("AlbumID", g.ID);
    o.Member("AlbumName", g.ShowName);
    WriteMembers(g.Member, o);
    o.Member("Operator", g.Operator);
  });
}
