// Shared by the iPhone benchmarks: program runs, and the simulated phone in its scratch folder.
#include "common/IosBenchPhone.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <thread>

#include "CoreFoundation/CoreFoundation.h"
#include "Kelvoro/MobileExportFun.h"

// Start forks the simulator, waits for its READY line, points the usbmuxd client at its socket and
// subscribes to device notifications on a second thread. OnNotify hands the first connected phone
// back through m_device, guarded by m_lock and signalled by m_seen. StartConnected and
// StartMediaLibrary wrap that phone in a CIOSDevice and connect it; the latter first generates the
// scenario with Run. The destructor stops the simulator before it deletes the folder.
extern char** environ;

namespace bench {

std::string ScratchBase(unsigned long long bytes) {
  const char memory[] = "/dev/shm";
  std::error_code ec;
  const std::filesystem::space_info room = std::filesystem::space(memory, ec);
  return !ec && room.available > bytes ? memory : "/tmp";
}

int Run(const std::vector<std::string>& args, std::string* output) {
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  int out[2];
  if (pipe(out) != 0)
    return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // read reports the end of the output only when no write end is left open, so the parent's must
  // go before the loop. After a failed spawn the loop then ends at once.
  close(out[1]);
  std::string text;
  char buffer[4096];
  // The pipe is drained before waitpid, since a child with more output than the pipe holds would
  // block and never exit.
  for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  // Also filled when the program exits with an error, but left alone when it could not be started.
  if (output)
    *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

double AfcPeerSeconds(const char* peer, const std::string& udid, const std::string& folder, const std::string& paths,
                      long present) {
  // The folder is emptied before each run, so copies from an earlier one cannot affect the timing.
  if (folder != "-") {
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
  }
  std::string answer;
  if (Run({peer, udid, folder, paths}, &answer) != 0)
    return -1;
  // The peer prints the seconds and then the number of paths found: "1.25 300" gives 1.25 when
  // present is 300. With 299 found the result is -1, so an incomplete run does not count as a fast
  // one.
  std::istringstream in(answer);
  double seconds = -1;
  long found = 0;
  in >> seconds >> found;
  return found == present ? seconds : -1;
}

BenchPhone::BenchPhone(const char* name, const std::string& base) : m_name(name) {
  std::string pattern = base + "/" + m_name + "-XXXXXX";
  // On failure m_dir stays empty; Start and StartMediaLibrary then return null and the destructor
  // deletes nothing.
  if (mkdtemp(&pattern[0]))
    m_dir = pattern;
}

BenchPhone::~BenchPhone() {
  // The simulator is ended and reaped first, so it no longer uses the scenario and socket when the
  // folder goes. m_pid is not positive when nothing was started.
  if (m_pid > 0) {
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_output)
    fclose(m_output);
  if (!m_dir.empty())
    std::filesystem::remove_all(m_dir);
}

am_device* BenchPhone::Start(const std::string& simulator) {
  const std::string socket = m_dir + "/mux.sock";
  const std::string scenario = Scenario();
  int out[2];
  if (m_dir.empty() || pipe(out) != 0)
    return nullptr;
  m_pid = fork();
  if (m_pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("python3", "python3", simulator.c_str(), "--socket", socket.c_str(), "--scenario", scenario.c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // Without this, fgets would hang if the simulator exited before printing its line.
  close(out[1]);
  m_output = fdopen(out[0], "r");
  char line[512] = {};
  if (!m_output || !fgets(line, sizeof(line), m_output) || std::string(line).rfind("READY", 0) != 0) {
    std::fprintf(stderr, "%s: the simulator did not start\n", m_name.c_str());
    return nullptr;
  }
  // Must be set before the subscription, because the client library takes the socket's address
  // from the environment when it connects.
  setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  fun->Init();
  // CFRunLoopRun blocks, so it gets its own thread, which is never joined. The subscription holds
  // this as its context, so the object has to outlive any notification.
  std::thread([this, fun] {
    am_device_notification* subscription = nullptr;
    fun->AMDeviceNotificationSubscribe(&BenchPhone::OnNotify, 0, 0, this, &subscription);
    CFRunLoopRun();
  }).detach();
  std::unique_lock<std::mutex> guard(m_lock);
  // The predicate is tested before waiting, so a phone that arrived before this point is not
  // missed. After 30 seconds without one, m_device is still null and is returned as such.
  m_seen.wait_for(guard, std::chrono::seconds(30), [this] { return m_device != nullptr; });
  if (!m_device)
    std::fprintf(stderr, "%s: the phone did not arrive\n", m_name.c_str());
  return m_device;
}

boost::shared_ptr<CIOSDevice> BenchPhone::StartConnected(const std::string& simulator) {
  am_device* phone = Start(simulator);
  if (!phone)
    return nullptr;
  boost::shared_ptr<CIOSDevice> device(new CIOSDevice(phone));
  std::string text;
  if (device->ConnectToDevice(TavroProgress(), text) != 0) {
    std::fprintf(stderr, "%s: the phone did not connect\n", m_name.c_str());
    return nullptr;
  }
  return device;
}

std::unique_ptr<CIOSDevice> BenchPhone::StartMediaLibrary(const std::string& simDir, const std::string& udid,
                                                          const std::string& version, int items,
                                                          const std::string& paths, bool musicOnly) {
  // Both the generator script and the simulator started later inherit this path for their Python
  // imports.
  setenv("PYTHONPATH", simDir.c_str(), 1);
  const std::string script = simDir + "/iossim/medialib.py";
  std::vector<std::string> make = {"python3", script, Scenario(), udid, version, std::to_string(items), paths};
  if (musicOnly)
    make.push_back("music");
  // The folder is checked first, as Scenario() would be "/phone" at the file system root without
  // it.
  if (m_dir.empty() || Run(make) != 0) {
    std::fprintf(stderr, "%s: the library could not be made\n", m_name.c_str());
    return nullptr;
  }
  am_device* phone = Start(simDir + "/simulator.py");
  if (!phone)
    return nullptr;
  std::unique_ptr<CIOSDevice> device(new CIOSDevice(phone));
  std::string text;
  if (device->ConnectToDevice(TavroProgress(), text) != 0) {
    std::fprintf(stderr, "%s: the phone did not connect\n", m_name.c_str());
    return nullptr;
  }
  return device;
}

void BenchPhone::OnNotify(am_device_notification_callback_info* info, void* self) {
  auto* phone = static_cast<BenchPhone*>(self);
  // Other messages, such as a disconnect, are ignored, so m_device keeps its pointer once it is
  // set.
  if (info->msg != ADNCI_MSG_CONNECTED)
    return;
  std::lock_guard<std::mutex> guard(phone->m_lock);
  // Only the first phone is kept. The write happens under m_lock because Start reads m_device from
  // the main thread.
  if (!phone->m_device)
    phone->m_device = info->dev;
  phone->m_seen.notify_all();
}

}  // namespace bench
