// Drives the USB watcher by commands read from standard input, one JSON line per answer:
//   init               registers a recording callback, then starts the watcher
//   list               the watcher's list with each record's device id
//   callbacks          every callback so far: the thread it ran on ("init" or "watcher") and the list size
//   wait N             waits (up to 15 s) until N callbacks have come
//   filter VENDOR PRODUCT   the registry's filtered copies (decimal ids)
//   quit
#include <chrono>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include <json/json.h>

#include "ProbeKit.h"
#include "Vestrel/Usb/DeviceRegistry.h"
#include "Vestrel/Usb/MessageWindow.h"

namespace {

// What each callback saw.
class CCallbacks {
 public:
  explicit CCallbacks(std::thread::id initThread) : m_initThread(initThread) {}

  void OnChange() {
    Json::Value seen;
    seen["thread"] = std::this_thread::get_id() == m_initThread ? "init" : "watcher";
    seen["listed"] = static_cast<int>(CMessageWindow::get_instance()->GetUSBDevices().size());
    m_seen.Add(seen);
  }

  Json::Value Seen() { return m_seen.All(); }

  int Wait(unsigned count) { return m_seen.Wait(count, std::chrono::seconds(15)); }

 private:
  const std::thread::id m_initThread;
  probe::CReports m_seen;
};

Json::Value ListJson() {
  Json::Value list(Json::arrayValue);
  for (const auto& device : CMessageWindow::get_instance()->GetUSBDevices()) {
    Json::Value entry;
    entry["VendorID"] = device->VendorID;
    entry["ProductID"] = device->ProductID;
    entry["Name"] = device->Name;
    entry["InstanceID"] = device->InstanceID;
    entry["WifiIP"] = device->WifiIP;
    entry["AdbSerial"] = device->GetAdbSerial();
    entry["SerialNumber"] = device->GetSerialNumber();
    entry["id"] = device->GetUniqueDeviceID();
    list.append(entry);
  }
  return list;
}

Json::Value FilterJson(uint32_t vendor, uint32_t product) {
  std::vector<std::unique_ptr<ListResultItem_t>> items;
  CreateFilteredList(items, vendor, product);
  Json::Value out(Json::arrayValue);
  for (const auto& item : items) {
    Json::Value entry;
    entry["location"] = item->LocationID;
    entry["vendor"] = item->VendorID;
    entry["product"] = item->ProductID;
    entry["address"] = item->DeviceAddress;
    entry["name"] = item->DeviceName;
    entry["vendorName"] = item->VendorName;
    entry["serial"] = item->SerialNumber;
    out.append(entry);
  }
  return out;
}

}  // namespace

int main() {
  CCallbacks callbacks(std::this_thread::get_id());
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    Json::Value out;
    if (command == "quit")
      break;
    if (command == "init") {
      CMessageWindow* watcher = CMessageWindow::get_instance();
      watcher->RegWindowsMsg([&callbacks] { callbacks.OnChange(); });
      out["init"] = watcher->Init("usb_probe");
    } else if (command == "list") {
      out["list"] = ListJson();
    } else if (command == "callbacks") {
      out["callbacks"] = callbacks.Seen();
    } else if (command == "wait") {
      unsigned count = 0;
      in >> count;
      out["callbacks"] = callbacks.Wait(count);
    } else if (command == "filter") {
      uint32_t vendor = 0, product = 0;
      in >> vendor >> product;
      out["filter"] = FilterJson(vendor, product);
    } else {
      out["error"] = "unknown command";
    }
    probe::Print(out);
  }
  // The callback refers to this frame: take it back before leaving.
  CMessageWindow::get_instance()->RegWindowsMsg(boost::function<void()>());
  return 0;
}
