// CJsonConvert writers of contacts and contact groups.
#include <cmath>

#include "JsonCovert.h"
#include "JsonCovertHelp.h"
#include "TimeCovert.h"
#include "crypto/CryptUtil.h"

using namespace zu;

namespace {

const char kPhotoPrefix[] = "data:image/jpg;base64,";
const char kBirthdayItemID[] = "11111";

template <typename Item>
void WriteItems(const std::vector<boost::shared_ptr<Item>>& items, Json::Value& array) {
  Json::ArrayIndex index = 0;
  for (const auto& item : items) {
    Json::Value& o = array[index++];
    o["Name"] = item->Name;
    o["Label"] = item->ShowName;
    o["LabelType"] = item->LabelType;
    o["ID"] = item->ID;
    o["Operator"] = item->Operator;
  }
}

void WriteMembers(const std::list<std::string>& members, Json::Value& array) {
  Json::ArrayIndex index = 0;
  for (const auto& member : members) array[index++] = member;
}

void WritePhoto(const Tavro_ContactPhoto& photo, Json::Value& out) {
  if (!photo.Data || photo.Length <= 1) {
    out = "";
    return;
  }
  std::string text(kPhotoPrefix);
  CCryptUtil::Base64Encoder(photo.Data.get(), photo.Length, text);
  out = text;
}

// A birthday count with its fraction dropped that is not 0 and lies within 2^31 seconds of 2001.
bool UsableBirthday(double count) {
  const double whole = std::trunc(count);
  return std::isfinite(whole) && whole != 0 && std::fabs(whole) < CTimeCovert::kRecordDateLimit2001;
}

}  // namespace

void CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform, boost::shared_ptr<Tavro_ContactInfo>& contact,
                                       Json::Value& out, bool forHost) {
  Tavro_ContactInfo& c = *contact;
  out["FirstName"] = c.FirstName;
  out["MiddleName"] = c.MiddleName;
  out["LastName"] = c.LastName;
  out["Company"] = c.Company;
  out["Department"] = c.Department;
  out["Job"] = c.Job;
  out["NickerName"] = c.NickerName;
  out["AcountName"] = c.AcountName;
  if (!forHost) {
    out["Birthday"] = c.Birthday;
    out["UpdateHead"] = c.Photo.Operation;
  }
  WritePhoto(c.Photo, out["Photo"]);
  out["ID"] = c.ID;
  out["Operator"] = c.Operator;

  WriteItems(c.Phone, out["Phone"] = Json::Value(Json::arrayValue));
  WriteItems(c.Email, out["Email"] = Json::Value(Json::arrayValue));
  WriteItems(c.Website, out["Website"] = Json::Value(Json::arrayValue));
  Json::Value& events = out["Event"] = Json::Value(Json::arrayValue);
  WriteItems(c.Event, events);
  if (UsableBirthday(c.BirthdayTime)) {
    const std::string when = CTimeCovert::iTunesTimeSpanToString_2001(c.BirthdayTime, 0);
    c.Birthday = when.substr(0, when.find(' '));
    Json::Value& o = events[events.size()];
    o["Name"] = c.Birthday;
    o["Label"] = "";
    o["LabelType"] = Tavro_ContactItemLabelType_Birthday;
    o["ID"] = kBirthdayItemID;
    o["Operator"] = c.Operator;
  }
  WriteItems(c.IM, out["IM"] = Json::Value(Json::arrayValue));

  Json::Value& groups = out["Group"] = Json::Value(Json::arrayValue);
  Json::ArrayIndex index = 0;
  for (const auto& group : c.Group) {
    Json::Value& g = groups[index++];
    if (forHost) {
      g = group->ID;
      continue;
    }
    g["ID"] = group->ID;
    g["Label"] = group->ShowName;
    g["Operator"] = group->Operator;
    WriteMembers(group->Member, g["Member"] = Json::Value(Json::arrayValue));
  }

  Json::Value& addresses = out["Address"] = Json::Value(Json::arrayValue);
  index = 0;
  for (const auto& address : c.Address) {
    Json::Value& a = addresses[index++];
    a["City"] = address->City;
    a["Country"] = address->Country;
    a["CountryCode"] = address->CountryCode;
    a["PostalCode"] = address->PostalCode;
    a["State"] = address->State;
    a["Street"] = address->Street;
    a["Label"] = address->ShowName;
    a["LabelType"] = address->LabelType;
    a["ID"] = address->ID;
    a["Operator"] = address->Operator;
  }
  out["Note"] = c.Note;
}

void CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform platform, Tavro_ContactInfoList& contacts,
                                       Json::Value& out, bool forHost) {
  Json::ArrayIndex index = 0;
  for (auto& contact : contacts) {
    Json::Value& object = out[index++];
    object = Json::Value(Json::objectValue);
    JsonConvert_Contact(platform, contact, object, forHost);
  }
}

void CJsonConvert::JsonConvert_Contact(Tavro_DevicePlatform platform, Tavro_ContactInfoList& contacts,
                                       std::string& out, bool forHost) {
  Json::Value array(Json::arrayValue);
  JsonConvert_Contact(platform, contacts, array, forHost);
  out = toSimpleString(array);
}

void CJsonConvert::JsonConvert(const Tavro_ContactGroupInfoList& groups, std::string& out) {
  JsonListText(groups, out, [](const Tavro_ContactGroupInfo& g, Json::Value& o) {
    o["AlbumID"] = g.ID;
    o["AlbumName"] = g.ShowName;
    WriteMembers(g.Member, o["Member"] = Json::Value(Json::arrayValue));
    o["Operator"] = g.Operator;
  });
}
