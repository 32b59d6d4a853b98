// Drives Android monitors by commands read from standard input, one JSON line per answer:
//   init DIR     a new monitor, Init with the working folder and a sink that records each report
//   destroy      UnInit, then destroys the monitor
//   events       the reports so far: {"change", "id"}
//   wait N       waits (up to 30 s) until N reports have come
//   counts       the process's threads and open descriptors
//   quit
#include <dirent.h>

#include <chrono>
#include <condition_variable>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>

#include <json/json.h>

#include "Vestrel/TavroVestrel.h"

namespace {

void Print(const Json::Value& line) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  std::cout << Json::writeString(builder, line) << std::endl;
}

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
    std::lock_guard<std::mutex> guard(m_mutex);
    m_events.append(event);
    m_changed.notify_all();
    return 0;
  }
  Json::Value Events() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_events;
  }
  int Wait(unsigned count) {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait_for(guard, std::chrono::seconds(30), [&] { return m_events.size() >= count; });
    return static_cast<int>(m_events.size());
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  Json::Value m_events{Json::arrayValue};
};

// Entries of a /proc folder, "." and ".." left out.
int CountEntries(const char* folder) {
  int count = 0;
  if (DIR* dir = opendir(folder)) {
    while (const dirent* entry = readdir(dir))
      count += entry->d_name[0] != '.';
    closedir(dir);
  }
  return count;
}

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
      out["threads"] = CountEntries("/proc/self/task");
      out["fds"] = CountEntries("/proc/self/fd") - 1;  // the listing's own
    } else {
      out["error"] = "unknown command";
    }
    Print(out);
  }
  monitor.reset();
  return 0;
}
