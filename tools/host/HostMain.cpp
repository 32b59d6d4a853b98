// The sample host: loads libOstrana from the bundle, creates a monitor, prints device events and runs
// monitor requests and device operations, one JSON object per line.
#include <dlfcn.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>

#include "DeviceCalls.h"
#include "FileSystemStore.h"
#include "HostEvents.h"
#include "HostOptions.h"
#include "HostOutput.h"
#include "UsbmuxdCheck.h"

namespace {

namespace fs = std::filesystem;

// Exported names of ITavroMonitorAddin::CreateInstance and ITavroMonitorAddin::DestroyInstance.
const char kCreateSymbol[] = "_ZN18ITavroMonitorAddin14CreateInstanceE12InstanceType";
const char kDestroySymbol[] = "_ZN18ITavroMonitorAddin15DestroyInstanceEPS_";

typedef ITavroMonitorAddin* (*CreateFunc)(InstanceType);
typedef void (*DestroyFunc)(ITavroMonitorAddin*);

void PrintError(const std::string& message) {
  Json::Value line;
  line["error"] = message;
  host::PrintLine(line);
}

// The add-in in the bundle: the host runs as <bundle>/Contents/Tools/Host.app/Contents/MacOS/Host.
fs::path AddinPath() {
  std::error_code ec;
  fs::path contents = fs::read_symlink("/proc/self/exe", ec);
  for (int i = 0; i < 5; ++i)
    contents = contents.parent_path();
  return contents / "Frameworks" / "libOstrana.so";
}

// A temporary folder of the host's own, removed with everything in it when the host ends.
class CTemporaryFolder {
 public:
  CTemporaryFolder() = default;
  ~CTemporaryFolder() {
    std::error_code ec;
    if (!m_path.empty())
      fs::remove_all(m_path, ec);
  }
  CTemporaryFolder(const CTemporaryFolder&) = delete;
  CTemporaryFolder& operator=(const CTemporaryFolder&) = delete;
  bool Make() {
    std::error_code ec;
    std::string pattern = (fs::temp_directory_path(ec) / "orlinde-host-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr)
      return false;
    m_path = pattern;
    return true;
  }
  const fs::path& Path() const { return m_path; }

 private:
  fs::path m_path;
};

// The working folder with the log folder beside it, as the monitors expect; a fresh temporary one when none
// is given.
bool PrepareWorkDir(std::string& workDir, CTemporaryFolder& temporary) {
  std::error_code ec;
  if (workDir.empty()) {
    if (!temporary.Make())
      return false;
    workDir = (temporary.Path() / "work").string();
  }
  fs::create_directories(workDir, ec);
  fs::create_directories(fs::path(workDir) / ".." / "log", ec);
  return fs::is_directory(workDir, ec);
}

void PrintMonitorResult(const char* slot, int code) {
  Json::Value line;
  line["monitor"] = slot;
  line["code"] = code;
  host::PrintLine(line);
}

void RunInvoke(ITavroMonitorAddin& monitor, std::string request) {
  std::string result;
  Json::Value line;
  line["invoke"] = host::JsonOrText(request);
  line["code"] = monitor.MonitorInvoke(request, result);
  line["result"] = host::JsonOrText(result);
  host::PrintLine(line);
}

// Watches for devices until the deadline and runs the calls on each one as it attaches.
void WatchDevices(host::CDeviceSink& sink, const host::HostOptions& options) {
  constexpr double kLongestWait = 1e7;  // keeps the deadline within the clock's range
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::min(options.waitSeconds, kLongestWait)));
  while (boost::shared_ptr<ITavroDevice> device = sink.WaitAttached(deadline)) {
    for (const auto& call : options.calls)
      host::RunDeviceCall(device, call.first, call.second);
  }
  if (sink.AttachedCount() == 0) {
    Json::Value line;
    line["event"] = "none";
    line["message"] = "no device is attached";
    host::PrintLine(line);
  }
}

}  // namespace

int main(int argc, char** argv) {
  host::HostOptions options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::cerr << error << "\n" << host::Usage();
    return 2;
  }
  if (options.help) {
    std::cout << host::Usage() << "\n" << host::DeviceCallsHelp();
    return 0;
  }
  for (const auto& call : options.calls) {
    if (!host::CheckDeviceCall(call.first, call.second, error)) {
      std::cerr << error << "\n";
      return 2;
    }
  }
  CTemporaryFolder temporary;
  if (!PrepareWorkDir(options.workDir, temporary)) {
    PrintError("cannot make the working folder");
    return 1;
  }
  const fs::path addin = AddinPath();
  // The add-in stays loaded until the process ends: its libraries keep process-wide services.
  void* library = dlopen(addin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    PrintError(std::string("cannot load the add-in: ") + dlerror());
    return 1;
  }
  auto create = reinterpret_cast<CreateFunc>(dlsym(library, kCreateSymbol));
  auto destroy = reinterpret_cast<DestroyFunc>(dlsym(library, kDestroySymbol));
  if (create == nullptr || destroy == nullptr) {
    PrintError("the add-in lacks its factory");
    return 1;
  }
  ITavroMonitorAddin* monitor = create(static_cast<InstanceType>(options.monitor));
  if (monitor == nullptr) {
    PrintError("the add-in made no monitor");
    return 1;
  }
  Json::Value start;
  start["event"] = "started";
  start["monitor"] = options.monitor == 0 ? "ios" : "android";
  start["workdir"] = options.workDir;
  host::PrintLine(start);

  boost::shared_ptr<host::CDeviceSink> sink(new host::CDeviceSink());
  PrintMonitorResult("Init", monitor->Init(0, options.workDir, sink));
  PrintMonitorResult("StartListen", monitor->StartListen());
  const std::string usbmuxd = host::UsbmuxdAddress();
  if (options.monitor == 0 && !host::UsbmuxdReachable(usbmuxd)) {
    Json::Value line;
    line["event"] = "usbmuxd";
    line["message"] = "usbmuxd cannot be reached at " + usbmuxd + ": iPhones on USB or Wi-Fi are not seen";
    host::PrintLine(line);
  }
  for (const auto& request : options.invokes)
    RunInvoke(*monitor, request);
  WatchDevices(*sink, options);
  host::ReleaseFileSystems();
  monitor->UnInit();
  destroy(monitor);
  return 0;
}
