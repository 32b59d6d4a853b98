// Drives Android monitors by commands read from standard input, one JSON line per answer:
//   init DIR     a new monitor, Init with the working folder and a sink that records each report
//   destroy      UnInit, then destroys the monitor
//   events       the reports so far: {"change", "id"}
//   wait N       waits (up to 30 s) until N reports have come
//   counts       the process's threads and open descriptors
//   quit
#include <chrono>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include <json/json.h>

#include "ProbeKit.h"
#include "Vestrel/TavroVestrel.h"

namespace {

// Records each report; keeps no device.
class CRecordingSink : public ITavroDeviceEvent {
 public:
  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) override {
    Json::Value event;
    std::string id;
    if (device)
      device->GetIdentify(id);
    event["id"] = id;
    event["change"] = static_cast<int>(change);
    m_events.Add(event);
    return 0;
  }
  Json::Value Events() { return m_events.All(); }
  int Wait(unsigned count) { return m_events.Wait(count, std::chrono::seconds(30)); }

 private:
  probe::CReports m_events;
};

}  // namespace

int main() {
  boost::shared_ptr<CRecordingSink> sink(new CRecordingSink());
  std::unique_ptr<CTavroVestrel> monitor;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    Json::Value out;
    if (command == "quit")
      break;
    if (command == "init") {
      std::string dir;
      in >> dir;
      monitor.reset(new CTavroVestrel());
      out["init"] = monitor->Init(0, dir, sink);
    } else if (command == "destroy") {
      if (monitor)
        monitor->UnInit();
      monitor.reset();
      out["destroy"] = true;
    } else if (command == "events") {
      out["events"] = sink->Events();
    } else if (command == "wait") {
      unsigned count = 0;
      in >> count;
      out["events"] = sink->Wait(count);
    } else if (command == "counts") {
      out["threads"] = probe::CountEntries("/proc/self/task");
      out["fds"] = probe::CountEntries("/proc/self/fd") - 1;  // the listing's own
    } else {
      out["error"] = "unknown command";
    }
    probe::Print(out);
  }
  monitor.reset();
  return 0;
}
