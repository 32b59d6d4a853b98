// A program of a user's own, built against an installed orlinde.pc without sanitizers: watches with the monitor
// named by its first argument, connects the first phone that attaches and prints its name.
// Usage: phone_user ios|android WORKDIR SECONDS; prints "init N", "listen N", then "name NAME" and exits 0, or
// exits 1 when a step failed or no phone came within SECONDS.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <boost/shared_ptr.hpp>

#include "Ostrana/ITavroDevice.h"
#include "Ostrana/ITavroMonitorAddin.h"

namespace {

class CFirstPhone : public ITavroDeviceEvent {
 public:
  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) override {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (change == Tavro_DeviceChange_Attached && !m_pDevice) {
      m_pDevice = device;
      m_cond.notify_all();
    }
    return 0;
  }
  boost::shared_ptr<ITavroDevice> Wait(int seconds) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_cond.wait_for(lock, std::chrono::seconds(seconds), [this] { return static_cast<bool>(m_pDevice); });
    return m_pDevice;
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_cond;
  boost::shared_ptr<ITavroDevice> m_pDevice;
};

int Run(ITavroMonitorAddin& monitor, const std::string& workDir, int seconds) {
  boost::shared_ptr<CFirstPhone> sink(new CFirstPhone());
  const int init = monitor.Init(0, workDir, sink);
  std::printf("init %d\n", init);
  const int listen = monitor.StartListen();
  std::printf("listen %d\n", listen);
  std::fflush(stdout);
  if (init != 0 || listen != 0)
    return 1;
  boost::shared_ptr<ITavroDevice> device = sink->Wait(seconds);
  if (!device) {
    std::printf("no phone\n");
    return 1;
  }
  std::string text;
  const int connect = device->ConnectToDevice(TavroProgress(), text);
  std::string name;
  const int named = connect == 0 ? device->GetDeviceName(name) : connect;
  device->DisConnectDevice();
  if (named != 0) {
    std::printf("connect %d, name %d\n", connect, named);
    return 1;
  }
  std::printf("name %s\n", name.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "ios") != 0 && std::strcmp(argv[1], "android") != 0)) {
    std::fprintf(stderr, "usage: phone_user ios|android WORKDIR SECONDS\n");
    return 2;
  }
  ITavroMonitorAddin* monitor =
      ITavroMonitorAddin::CreateInstance(std::strcmp(argv[1], "ios") == 0 ? InstanceType_IOS : InstanceType_Android);
  if (monitor == nullptr)
    return 1;
  const int status = Run(*monitor, argv[2], std::atoi(argv[3]));
  monitor->UnInit();
  ITavroMonitorAddin::DestroyInstance(monitor);
  return status;
}
