// Simulated iPhones for the MobileDevice tests: the simulator process, scenario folders and device events.
#pragma once

#include "MobileDevice/MobileDevice.h"
#include "Variant.h"

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// One scenario folder: phone.plist and fs/.
struct SimScenario {
  std::string udid;
  std::map<std::string, std::string> files;  // phone path -> content
  bool paired = false;
  std::string refusePairing;
  bool usb = true;
  bool wifi = false;
  std::map<std::string, std::string> appFiles;           // "bundle id/path in its container" -> content
  std::vector<std::map<std::string, CVariant>> hostile;  // replies the phone spoils on purpose
  std::map<std::string, CVariant> flags;                 // further flags of phone.plist
  std::string Write(const std::string& root) const;
};

// The simulator process, driven through its standard input.
class CSimProcess {
 public:
  bool Start(const std::vector<SimScenario>& phones);
  void Stop();
  // One command and its answer line.
  std::string Command(const std::string& line);
  // Writes the phone's scenario and attaches it ("add"): the answer line.
  std::string Add(const SimScenario& phone);
  const std::string& Socket() const { return m_socket; }

 private:
  std::string InterReadLine();
  int m_pid = -1;
  int m_in = -1;
  int m_out = -1;
  std::string m_root;
  std::string m_socket;
  std::string m_pending;
};

// A thread that subscribes to device notifications and runs its run loop.
class CDeviceWatcher {
 public:
  struct Event {
    std::string udid;
    unsigned int msg;
    bool onLoopThread;
  };
  void Start();
  void Stop();
  // The device once it is attached, or null after the time-out.
  am_device* WaitAttached(const std::string& udid, int seconds = 30);
  // Waits until `count` events have arrived.
  bool WaitEvents(size_t count, int seconds = 30);
  std::vector<Event> Events();

 private:
  static void InterCallback(am_device_notification_callback_info* info, void* cookie);
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::vector<Event> m_events;
  std::map<std::string, am_device*> m_attached;
  std::thread m_thread;
  std::thread::id m_loopThread;
  CFRunLoopRef m_loop = nullptr;
  am_device_notification* m_subscription = nullptr;
};
