// Probe commands for the device information, battery and control operations.
#include "DeviceCommands.h"

#include <cstring>
#include <set>

#include "JsonText.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/KelvoroModule.h"
#include "Kelvoro/MobileExportFun.h"
#include "ProbeText.h"

namespace {

using probe::Parsed;
using probe::Rest;

// The last connection handed out by "vend".
afc_connection* g_lastVended = nullptr;

// The names in the root folder of the connection, sorted; null for no connection.
Json::Value List(afc_connection* afc) {
  // A null connection gives a JSON null, while a folder that can't be opened, or holds no names,
  // gives an empty array, so the two cases stay apart in the output.
  if (!afc)
    return Json::Value();
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  afc_directory* dir = nullptr;
  // The set sorts the names, so the listing doesn't depend on the order in which the device
  // returns them.
  std::set<std::string> names;
  if (fun->AFCDirectoryOpen(afc, "/", &dir) == 0) {
    char* entry = nullptr;
    // A nonzero code or a null entry ends the loop. The null test has to come before strcmp, which
    // can't take a null pointer.
    while (fun->AFCDirectoryRead(afc, dir, &entry) == 0 && entry) {
      if (strcmp(entry, ".") != 0 && strcmp(entry, "..") != 0)
        names.insert(entry);
    }
    fun->AFCDirectoryClose(afc, dir);
  }
  Json::Value list(Json::arrayValue);
  for (const std::string& name : names)
    list.append(name);
  return list;
}

}  // namespace

// Reads each command's arguments from what is left of in, and stores the device's return value as
// "rc" where the operation has one. False comes back only when no name matched, and out is then
// unchanged.
bool RunDeviceCommand(CIOSDevice& device, const std::string& command, std::istringstream& in, Json::Value& out) {
  std::string text;
  if (command == "info") {
    Tavro_DeviceInfo info;
    out["rc"] = device.GetDeviceInfo(false, info);
    out["DeviceName"] = info.DeviceName;
    out["Model"] = info.Model;
    out["SDKVersionID"] = info.SDKVersionID;
    out["Root"] = info.Root;
    out["Power"] = info.Power;
    out["RegionInfo"] = info.RegionInfo;
    out["IMEI"] = info.IMEI;
    out["TotalDiskSize"] = Json::Int64(info.TotalDiskSize);
    // Made an array up front so that a device without numbers reports [] and not a missing entry.
    out["PhoneNumber"] = Json::Value(Json::arrayValue);
    for (const std::string& number : info.PhoneNumber)
      out["PhoneNumber"].append(number);
  } else if (command == "infojson") {
    int media = 0;
    in >> media;
    // The seed text tells a call that left its output alone from one that emptied it. The battery
    // and invoke commands use it the same way.
    text = "unchanged";
    out["rc"] = device.GetDeviceInfo(media, text);
    out["json"] = Parsed(text);
  } else if (command == "battery") {
    text = "unchanged";
    out["rc"] = device.GetBatteryState(text);
    out["json"] = Parsed(text);
  } else if (command == "batterywait") {
    in >> CIOSDevice::s_nBatteryReplyMs;
    // The wait is a static member, so the new value applies to later commands too, until it is set
    // again.
    out["batterywait"] = CIOSDevice::s_nBatteryReplyMs;
  } else if (command == "name") {
    out["rc"] = device.GetDeviceName(text);
    out["name"] = text;
  } else if (command == "setname") {
    text = Rest(in);
    out["rc"] = device.SetDeviceName(text);
  } else if (command == "invoke") {
    std::string request = Rest(in);
    text = "unchanged";
    out["rc"] = device.DeviceInvoke(request, text);
    out["result"] = text;
  } else if (command == "rootdir") {
    out["rc"] = device.GetRootDirectory(text);
    out["json"] = Parsed(text);
  } else if (command == "itunes") {
    int on = 0;
    in >> on;
    out["rc"] = device.SetiTunesAutoStart(on != 0);
  } else if (command == "shot") {
    std::string picture;
    in >> picture;
    out["rc"] = device.GetScreenShortcut(picture, TavroProgress(), text);
  } else if (command == "workdir") {
    in >> _AtlModuleIOS.m_strWorkDir;
    out["workdir"] = _AtlModuleIOS.m_strWorkDir;
  } else if (command == "vend") {
    std::string name = Rest(in);
    // Starts null so that a vend which sets no connection lists as null.
    afc_connection* afc = nullptr;
    out["rc"] = device.OpenVendContainerFileSystem(name, &afc);
    out["list"] = List(afc);
    // A vend without a connection keeps the earlier one, so unvend still has that one to close.
    if (afc)
      g_lastVended = afc;
  } else if (command == "unvend") {
    device.CloseVendContainerFileSystem(g_lastVended);
    // Forgetting the pointer keeps a second unvend from closing the same connection twice.
    g_lastVended = nullptr;
    out["unvend"] = true;
  } else if (command == "zip") {
    std::string folder, file;
    in >> folder >> file;
    out["rc"] = device.ZipDirToOneFile(folder, file);
  } else {
    return false;
  }
  return true;
}
