// Probe commands for the contact operations of the device object.
#include "ContactCommands.h"

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ProbeText.h"

using probe::CListKeeper;
using probe::Parsed;
using probe::Rest;

// Each contact command becomes one call on the device, with the return value stored under the
// command's own name. Listings arrive through a CListKeeper and JSON replies pass through Parsed.
// An unrecognised word returns false before out is touched, so a caller can offer it to another
// handler.
bool RunContactCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  if (command == "contacts") {
    boost::shared_ptr<CListKeeper> keeper(new CListKeeper);
    std::string user = "probe";
    out["contacts"] = device.GetContact(keeper, user);
    // m_list is read as soon as GetContact returns, so it shows just what was handed over by then.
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
