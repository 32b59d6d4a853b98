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

#include "AdbServerEnd.h"
#include "BackupOptions.h"
#include "CallExamples.h"
#include "DeviceCalls.h"
#include "FileSystemStore.h"
#include "HostEvents.h"
#include "HostOptions.h"
#include "HostOutput.h"
#include "ResultCodes.h"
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

// A temporary folder of the host's own, removed with everything in it when the host ends, or all but its
// "log" folder when the logs are kept.
class CTemporaryFolder {
 public:
  CTemporaryFolder() = default;
  ~CTemporaryFolder() {
    std::error_code ec;
    if (m_path.empty())
      return;
    if (!m_bKeepLogs) {
      fs::remove_all(m_path, ec);
      return;
    }
    for (const auto& entry : fs::directory_iterator(m_path, ec)) {
      if (entry.path().filename() != "log")
        fs::remove_all(entry.path(), ec);
    }
  }
  void KeepLogs() { m_bKeepLogs = true; }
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
  bool m_bKeepLogs = false;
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

// Exit statuses besides 0 and the options' 2.
constexpr int kExitFailed = 1;
constexpr int kExitNoDevice = 3;

// Prints a monitor slot's answer; true when it is 0.
bool PrintMonitorResult(const char* slot, int code) {
  Json::Value line;
  line["monitor"] = slot;
  line["code"] = code;
  host::AddFailure(line, code);
  host::PrintLine(line);
  return code == 0;
}

bool RunInvoke(ITavroMonitorAddin& monitor, std::string request) {
  std::string result;
  Json::Value line;
  line["invoke"] = host::JsonOrText(request);
  const int code = monitor.MonitorInvoke(request, result);
  line["code"] = code;
  line["result"] = host::JsonOrText(result);
  host::AddFailure(line, code);
  host::PrintLine(line);
  return code == 0;
}

// Watches for devices until the deadline (or, with --until-done, until every attached device has run its calls)
// and runs the calls on each one as it attaches; true when every call answered 0.
bool WatchDevices(host::CDeviceSink& sink, const host::HostOptions& options) {
  constexpr double kLongestWait = 1e7;  // keeps the deadline within the clock's range
  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(std::min(options.waitSeconds, kLongestWait)));
  bool ok = true;
  bool ran = false;
  while (boost::shared_ptr<ITavroDevice> device =
             sink.WaitAttached(ran && options.untilDone ? std::chrono::steady_clock::now() : deadline)) {
    for (const auto& call : options.calls)
      ok = host::RunDeviceCall(device, call.first, call.second) && ok;
    ran = true;
  }
  if (sink.AttachedCount() == 0) {
    Json::Value line;
    line["event"] = "none";
    line["message"] = "no device is attached";
    host::PrintLine(line);
  }
  return ok;
}

const char* LogFileName(int monitor) { return monitor == 0 ? "TavroKelvoro.log" : "TavroVestrel.log"; }

}  // namespace

int main(int argc, char** argv) {
  host::HostOptions options;
  std::string error;
  if (!host::ParseOptions(argc, argv, options, error)) {
    std::cerr << error << "\n" << host::Usage();
    return 2;
  }
  if (options.help) {
    std::cout << host::Usage() << "\n"
              << host::ResultCodesHelp() << "\n"
              << host::DeviceCallsHelp() << "\n"
              << host::RequestListHelp() << "\n"
              << host::MonitorRequestsHelp();
    return 0;
  }
  if (options.version) {
    std::cout << "Host " TAVRO_VERSION "\n";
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
    return kExitFailed;
  }
  const fs::path logs = (fs::path(options.workDir).parent_path() / "log").lexically_normal();
  host::EnableFailureDetails((logs / LogFileName(options.monitor)).string());
  const fs::path addin = AddinPath();
  // The add-in stays loaded until the process ends: its libraries keep process-wide services.
  void* library = dlopen(addin.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    PrintError(std::string("cannot load the add-in: ") + dlerror());
    return kExitFailed;
  }
  auto create = reinterpret_cast<CreateFunc>(dlsym(library, kCreateSymbol));
  auto destroy = reinterpret_cast<DestroyFunc>(dlsym(library, kDestroySymbol));
  if (create == nullptr || destroy == nullptr) {
    PrintError("the add-in lacks its factory");
    return kExitFailed;
  }
  ITavroMonitorAddin* monitor = create(static_cast<InstanceType>(options.monitor));
  if (monitor == nullptr) {
    PrintError("the add-in made no monitor");
    return kExitFailed;
  }
  Json::Value start;
  start["event"] = "started";
  start["monitor"] = options.monitor == 0 ? "ios" : "android";
  start["workdir"] = options.workDir;
  host::PrintLine(start);

  boost::shared_ptr<host::CDeviceSink> sink(new host::CDeviceSink());
  bool ok = PrintMonitorResult("Init", monitor->Init(0, options.workDir, sink));
  ok = PrintMonitorResult("StartListen", monitor->StartListen()) && ok;
  const std::string usbmuxd = host::UsbmuxdAddress();
  if (options.monitor == 0 && !host::UsbmuxdReachable(usbmuxd)) {
    Json::Value line;
    line["event"] = "usbmuxd";
    line["message"] = "usbmuxd cannot be reached at " + usbmuxd + ": iPhones on USB or Wi-Fi are not seen";
    host::PrintLine(line);
  }
  for (const auto& request : options.invokes)
    ok = RunInvoke(*monitor, request) && ok;
  host::RunBackupOptions(*monitor, options);
  ok = WatchDevices(*sink, options) && ok;
  const bool noDevice = !options.calls.empty() && sink->AttachedCount() == 0;
  host::ReleaseFileSystems();
  monitor->UnInit();
  destroy(monitor);
  if (options.endAdb) {
    Json::Value line;
    line["event"] = "adb";
    line["port"] = host::AdbPort();
    line["server"] = host::EndLibraryAdbServer(host::AdbPort());
    host::PrintLine(line);
  }
  if (!ok || options.keepLogs) {
    temporary.KeepLogs();
    Json::Value line;
    line["event"] = "logs";
    line["path"] = logs.string();
    host::PrintLine(line);
  }
  return !ok ? kExitFailed : noDevice ? kExitNoDevice : 0;
}
