// A host built only against its own copy of the add-in contract: loads libOstrana, runs iOS monitors
// and drives their devices and the objects they hand out by commands on standard input, one JSON line
// per answer. Usage: ios_addin_host WORKDIR [MONITORS]. Commands (UDID selects the device "wait" got):
//   wait UDID | gone UDID (waits for its detach) | release UDID (drops the host's hold; "gone" says whether
//   the device object ended within the wait limit) | dropmonitor (destroys the first monitor)
//   connect UDID | disconnect UDID | infojson UDID MEDIA | shot UDID PATH | shotall PATHPREFIX (every device
//   at once, to PATHPREFIX<UDID>.png) | backup UDID | tail UDID
//   fs UDID ROOT | fsdrop ROOT | fslist ROOT DIR | fsget ROOT JSON
//   race UDID ROOT JSON ACTION (a copy to the computer while ACTION, connect or disconnect, runs)
//   inforace UDID ACTION (a device summary while ACTION runs)
//   smsall ROUNDS (every device's messages at once, ROUNDS times each: rounds whose list differs from the first)
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <boost/weak_ptr.hpp>
#include <json/json.h>

#include "AddinLoader.h"
#include "ProbeKit.h"

namespace {

// Keeps the text of the last list a device handed over.
class CKeptList : public IGetInfoListCallback {
 public:
  int OnGetInfoList(std::string& json, std::string&) override {
    text = json;
    return 0;
  }
  std::string text;
};

// How long a wait for a device change lasts.
constexpr std::chrono::seconds kWaitLimit(20);
// Head start of the request in a race before the competing call.
constexpr std::chrono::milliseconds kRaceHeadStart(300);

using probe::Print;
using probe::Rest;

Json::Value Parsed(const std::string& text) {
  Json::Value value;
  std::istringstream in(text);
  Json::CharReaderBuilder builder;
  std::string errors;
  return Json::parseFromStream(builder, in, &value, &errors) ? value : Json::Value(text);
}

// The devices the monitors report, by UDID.
class CDeviceSink : public ITavroDeviceEvent {
 public:
  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) override {
    std::string udid;
    device->GetIdentify(udid);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (change == Tavro_DeviceChange_Attached)
      m_mapAttached[udid] = device;
    else
      m_mapDetached[udid] = true;
    m_changed.notify_all();
    return 0;
  }

  boost::shared_ptr<ITavroDevice> WaitAttached(const std::string& udid) {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_changed.wait_for(guard, kWaitLimit, [&] { return m_mapAttached.count(udid) > 0; });
    auto found = m_mapAttached.find(udid);
    if (found == m_mapAttached.end())
      return {};
    m_mapDetached.erase(udid);
    boost::shared_ptr<ITavroDevice> device = found->second;
    m_mapAttached.erase(found);  // the host keeps its own hold
    return device;
  }

  bool WaitDetached(const std::string& udid) {
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_changed.wait_for(guard, kWaitLimit, [&] { return m_mapDetached.count(udid) > 0; });
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::map<std::string, boost::shared_ptr<ITavroDevice>> m_mapAttached;
  std::map<std::string, bool> m_mapDetached;
};

std::string Word(std::istringstream& in) {
  std::string word;
  in >> word;
  return word;
}

class CHost {
 public:
  CHost(const std::string& workDir, int monitors) : m_pSink(new CDeviceSink) {
    for (int i = 0; i < monitors; ++i) {
      ITavroMonitorAddin* monitor = Addin().create(InstanceType_IOS);
      m_vecMonitors.push_back(monitor);
      Json::Value line;
      line["init"] = monitor->Init(0, workDir, m_pSink);
      line["listen"] = monitor->StartListen();
      Print(line);
    }
  }
  ~CHost() {
    m_mapFiles.clear();
    m_mapDevices.clear();
    for (ITavroMonitorAddin* monitor : m_vecMonitors)
      Addin().destroy(monitor);
  }

  // Runs one command line; false for "quit".
  bool Run(const std::string& text) {
    std::istringstream in(text);
    const std::string command = Word(in);
    if (command == "quit")
      return false;
    Json::Value out;
    if (!Dispatch(command, in, out))
      out["error"] = "unknown command " + command;
    Print(out);
    return true;
  }

 private:
  ITavroDevice* Device(const std::string& udid, Json::Value& out) {
    auto found = m_mapDevices.find(udid);
    if (found == m_mapDevices.end() || !found->second) {
      out["error"] = "no device " + udid;
      return nullptr;
    }
    return found->second.get();
  }

  ITavroFileSystem* Files(const std::string& root, Json::Value& out) {
    auto found = m_mapFiles.find(root);
    if (found == m_mapFiles.end()) {
      out["error"] = "no file system " + root;
      return nullptr;
    }
    return found->second.get();
  }

  static int Act(ITavroDevice& device, const std::string& action) {
    std::string text;
    return action == "connect" ? device.ConnectToDevice(TavroProgress(), text) : device.DisConnectDevice();
  }

  // Runs the request on a thread of its own and the action meanwhile on this one.
  template <typename Request>
  static void Race(ITavroDevice& device, const std::string& action, Request request, Json::Value& out) {
    int requestResult = -100;
    std::thread worker([&] { requestResult = request(); });
    std::this_thread::sleep_for(kRaceHeadStart);
    out["action"] = Act(device, action);
    worker.join();
    out["request"] = requestResult;
  }

  bool Dispatch(const std::string& command, std::istringstream& in, Json::Value& out) {
    if (command == "wait") {
      const std::string udid = Word(in);
      boost::shared_ptr<ITavroDevice> device = m_pSink->WaitAttached(udid);
      if (device) {
        m_mapDevices[udid] = device;
        m_mapWatched[udid] = device;
      }
      out["wait"] = static_cast<bool>(device);
    } else if (command == "gone") {
      out["gone"] = m_pSink->WaitDetached(Word(in));
    } else if (command == "release") {
      const std::string udid = Word(in);
      m_mapDevices.erase(udid);
      // The listen thread lets go of the device only once the sink it called has returned.
      const auto limit = std::chrono::steady_clock::now() + kWaitLimit;
      while (!m_mapWatched[udid].expired() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      out["gone"] = m_mapWatched[udid].expired();
    } else if (command == "dropmonitor") {
      Addin().destroy(m_vecMonitors.front());
      m_vecMonitors.erase(m_vecMonitors.begin());
      out["monitors"] = static_cast<int>(m_vecMonitors.size());
    } else if (command == "shotall") {
      const std::string prefix = Word(in);
      std::map<std::string, int> results;
      std::vector<std::thread> workers;
      std::mutex lock;
      for (auto& entry : m_mapDevices) {
        workers.emplace_back([&, entry] {
          std::string path = prefix + entry.first + ".png", text;
          const int rc = entry.second->GetScreenShortcut(path, TavroProgress(), text);
          std::lock_guard<std::mutex> guard(lock);
          results[entry.first] = rc;
        });
      }
      for (std::thread& worker : workers)
        worker.join();
      for (const auto& result : results)
        out[result.first] = result.second;
    } else if (command == "smsall") {
      int rounds = 1;
      in >> rounds;
      std::map<std::string, Json::Value> results;
      std::vector<std::thread> workers;
      std::mutex lock;
      for (auto& entry : m_mapDevices) {
        workers.emplace_back([&, entry] {
          Json::Value result;
          result["differing"] = 0;
          std::string first;
          for (int i = 0; i < rounds; ++i) {
            boost::shared_ptr<CKeptList> list(new CKeptList);
            std::string user;
            const int rc = entry.second->GetSMS(list, TavroProgress(), user);
            if (i == 0) {
              first = list->text;
              result["rc"] = rc;
              result["list"] = Parsed(first);
            } else if (list->text != first) {
              result["differing"] = result["differing"].asInt() + 1;
              result["other"] = Parsed(list->text);
            }
          }
          std::lock_guard<std::mutex> guard(lock);
          results[entry.first] = result;
        });
      }
      for (std::thread& worker : workers)
        worker.join();
      for (const auto& result : results)
        out[result.first] = result.second;
    } else if (command == "fsdrop") {
      out["fsdrop"] = m_mapFiles.erase(Word(in)) == 1;
    } else if (command == "fslist" || command == "fsget") {
      const std::string root = Word(in);
      ITavroFileSystem* files = Files(root, out);
      if (!files)
        return true;
      std::string answer;
      if (command == "fslist") {
        std::string dir = Word(in);
        out["rc"] = files->GetFileList(dir, 0, answer);
        out["list"] = Parsed(answer);
      } else {
        std::string items = Rest(in);
        int cancel = 0;
        out["rc"] = files->CopyFileToLocal(items, &cancel, TavroProgress());
      }
    } else {
      return DispatchDevice(command, in, out);
    }
    return true;
  }

  bool DispatchDevice(const std::string& command, std::istringstream& in, Json::Value& out) {
    static const char* const kDeviceCommands[] = {"connect", "disconnect", "infojson", "shot",    "backup",
                                                  "tail",    "fs",         "race",     "inforace"};
    if (std::find(std::begin(kDeviceCommands), std::end(kDeviceCommands), command) == std::end(kDeviceCommands))
      return false;
    ITavroDevice* device = Device(Word(in), out);
    if (!device)
      return true;
    std::string text;
    if (command == "connect") {
      out["connect"] = device->ConnectToDevice(TavroProgress(), text);
    } else if (command == "disconnect") {
      out["disconnect"] = device->DisConnectDevice();
    } else if (command == "infojson") {
      int media = 0;
      in >> media;
      out["rc"] = device->GetDeviceInfo(media, text);
      out["json"] = Parsed(text);
    } else if (command == "shot") {
      std::string path = Word(in);
      out["rc"] = device->GetScreenShortcut(path, TavroProgress(), text);
    } else if (command == "backup") {
      boost::shared_ptr<ITavroBackup> backup = device->GetBackupInstance();
      out["object"] = static_cast<bool>(backup);
      if (backup) {
        std::string password;
        int cancel = 0;
        out["backup"] = backup->Backup("/nonexistent", TavroProgress(), &cancel, nullptr, nullptr);
        out["restore"] = backup->Restore("/nonexistent", password, TavroProgress(), nullptr);
      }
    } else if (command == "tail") {
      Tail(*device, out);
    } else if (command == "fs") {
      const std::string root = Word(in);
      m_mapFiles[root] = device->GetFileSystemInstance(root);
      out["fs"] = static_cast<bool>(m_mapFiles[root]);
    } else if (command == "race") {
      const std::string root = Word(in);
      std::string items = Word(in);
      const std::string action = Word(in);
      ITavroFileSystem* files = Files(root, out);
      if (files) {
        Race(
            *device, action,
            [&] {
              int cancel = 0;
              return files->CopyFileToLocal(items, &cancel, TavroProgress());
            },
            out);
      }
    } else {
      Race(
          *device, Word(in),
          [&] {
            std::string json;
            return device->GetDeviceInfo(0, json);
          },
          out);
    }
    return true;
  }

  // Slots from the end of the device table, each with a request it cannot carry out.
  static void Tail(ITavroDevice& device, Json::Value& out) {
    std::string url = "untouched", path, notJson = "not json", album, user, empty;
    out["GetMediaPlayUrl"] = device.GetMediaPlayUrl(url, path);
    out["url"] = url;
    out["DeletePhoto"] = device.DeletePhoto(notJson);
    out["GetRootDirectory"] = device.GetRootDirectory(empty);
    out["roots"] = Parsed(empty);
    std::string number = "1", ringtone = "r", package = "p";
    out["Call"] = device.Call(number);
    out["SetRingtone"] = device.SetRingtone(ringtone, Tavro_RingtoneMode());
    out["MoveApp"] = device.MoveApp(package, 1);
    Tavro_DevicePlatform platform = Tavro_DevicePlatform_Android;
    device.GetPlatform(platform);
    out["platform"] = static_cast<int>(platform);
  }

  boost::shared_ptr<CDeviceSink> m_pSink;
  std::vector<ITavroMonitorAddin*> m_vecMonitors;
  std::map<std::string, boost::shared_ptr<ITavroDevice>> m_mapDevices;
  std::map<std::string, boost::weak_ptr<ITavroDevice>> m_mapWatched;
  std::map<std::string, boost::shared_ptr<ITavroFileSystem>> m_mapFiles;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || !Addin().create) {
    std::cerr << "usage: ios_addin_host WORKDIR [MONITORS] (the add-in must load)\n";
    return 2;
  }
  CHost host(argv[1], argc > 2 ? std::max(1, atoi(argv[2])) : 1);
  std::string line;
  while (std::getline(std::cin, line) && host.Run(line)) {
  }
  return 0;
}
