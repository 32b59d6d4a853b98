// Probe commands for the contact operations of the device object.
#include "ContactCommands.h"

#include "JsonText.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Ostrana/ITavroCallback.h"

namespace {

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  return zu::ParseJson(text, value) ? value : Json::Value(text);
}

std::string Rest(std::istringstream& in) {
  std::string rest;
  std::getline(in >> std::ws, rest);
  return rest;
}

class CListKeeper : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string&) override {
    m_list = Parsed(json);
    return 0;
  }
  Json::Value m_list;
};

}  // namespace

bool RunContactCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command == "contacts") {
    boost::shared_ptr<CListKeeper> keeper(new CListKeeper);
    std::string user = "probe";
    out["contacts"] = device.GetContact(keeper, user);
    out["list"] = keeper->m_list;
  } else if (command == "groups") {
    std::string json;
    out["groups"] = device.GetContactGroup(json);
    out["json"] = Parsed(json);
  } else if (command == "updatecontacts") {
    std::string items = Rest(in), text, result;
    out["updatecontacts"] = device.UpdateContact(items, TavroProgress(), text, result);
    out["result"] = Parsed(result);
  } else if (command == "updategroups") {
    std::string items = Rest(in), result;
    out["updategroups"] = device.UpdateContactGroup(items, result);
    out["result"] = Parsed(result);
  } else if (command == "syncpause") {
    in >> CIOSDevice::s_nSyncStartPauseMs;
    out["syncpause"] = CIOSDevice::s_nSyncStartPauseMs;
  } else {
    return false;
  }
  return true;
}
