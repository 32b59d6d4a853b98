// Loads the photo library of a simulated iPhone on iOS 10.3 with 20,000 assets in WAL mode (Parse: the three
// database files copied over AFC, the queries run, the library built) and, in the same run, times the peer:
// libimobiledevice's AFC client (ios_sim_client) copying the three files plus Python's sqlite3 running the same
// queries on them. The best of several runs counts on each side.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDBManager.h"
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ThumbnailManager.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "SqliteManager.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

constexpr int kAssets = 20000;
constexpr int kRuns = 5;
constexpr double kAllowedRatio = 1.3;
const char kUdid[] = "00008101-000B16C42E9A001E";
const char* const kPhoneFiles[] = {"/PhotoData/Photos.sqlite", "/PhotoData/Photos.sqlite-wal",
                                   "/PhotoData/Photos.sqlite-shm"};

double Now() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Runs a program; its standard output (when asked for) and exit status.
int Run(const std::vector<std::string>& args, std::string* output = nullptr) {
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
  close(out[1]);
  std::string text;
  char buffer[4096];
  for (ssize_t n; (n = read(out[0], buffer, sizeof(buffer))) > 0;)
    text.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  if (output)
    *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The simulator process with the benchmark's phone, up once it printed READY.
class Simulator {
 public:
  bool Start(const std::string& socket, const std::string& scenario) {
    int out[2];
    if (pipe(out) != 0)
      return false;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execlp("python3", "python3", TAVRO_IOS_SIM, "--socket", socket.c_str(), "--scenario", scenario.c_str(),
             static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    m_output = fdopen(out[0], "r");
    char line[512] = {};
    return m_output && fgets(line, sizeof(line), m_output) && std::string(line).rfind("READY", 0) == 0;
  }
  ~Simulator() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
    if (m_output)
      fclose(m_output);
  }

 private:
  pid_t m_pid = -1;
  FILE* m_output = nullptr;
};

// The first arrival of the phone, seen on a run-loop thread of its own.
struct Arrival {
  std::mutex lock;
  std::condition_variable seen;
  am_device* device = nullptr;

  static void OnNotify(am_device_notification_callback_info* info, void* self) {
    auto* arrival = static_cast<Arrival*>(self);
    if (info->msg != ADNCI_MSG_CONNECTED)
      return;
    std::lock_guard<std::mutex> guard(arrival->lock);
    if (!arrival->device)
      arrival->device = info->dev;
    arrival->seen.notify_all();
  }
  am_device* Wait() {
    std::unique_lock<std::mutex> guard(lock);
    seen.wait_for(guard, std::chrono::seconds(30), [this] { return device != nullptr; });
    return device;
  }
};

// Seconds of the peer: the client's three copies (a process) plus Python's time on the queries; negative on failure.
double PeerRun(const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> copy = {TAVRO_IOS_SIM_CLIENT, "afc", kUdid, "com.apple.afc"};
  for (const char* file : kPhoneFiles) {
    copy.push_back("get");
    copy.push_back(file);
    copy.push_back(folder + "/" + fs::path(file).filename().string());
  }
  std::string copied;
  const double start = Now();
  if (Run(copy, &copied) != 0 || copied.find("ERR") != std::string::npos)
    return -1;
  const double copySeconds = Now() - start;
  std::string answer;
  if (Run({"python3", TAVRO_BENCH_DIR "/queries.py", folder}, &answer) != 0)
    return -1;
  return copySeconds + std::atof(answer.c_str());
}

}  // namespace

int main() {
  char pattern[] = "/tmp/photo_load-XXXXXX";
  if (!mkdtemp(pattern))
    return 1;
  const std::string dir = pattern;
  struct Cleanup {
    std::string dir;
    ~Cleanup() { fs::remove_all(dir); }
  } cleanup{dir};

  setenv("PYTHONPATH", TAVRO_SIM_DIR, 1);
  if (Run({"python3", TAVRO_BENCH_DIR "/make_library.py", dir + "/phone", kUdid, std::to_string(kAssets)}) != 0) {
    std::fprintf(stderr, "photo_load: the library could not be made\n");
    return 1;
  }
  Simulator simulator;
  const std::string socket = dir + "/mux.sock";
  if (!simulator.Start(socket, dir + "/phone")) {
    std::fprintf(stderr, "photo_load: the simulator did not start\n");
    return 1;
  }
  setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + socket).c_str(), 1);

  CMobileExportFun* fun = CMobileExportFun::get_instance();
  fun->Init();
  CSqliteManager::get_instance()->Init(dir + "/Kelvoro.db");
  CThumbnailManager::get_instance()->Init();
  Arrival arrival;
  std::thread([&arrival, fun] {
    am_device_notification* subscription = nullptr;
    fun->AMDeviceNotificationSubscribe(&Arrival::OnNotify, 0, 0, &arrival, &subscription);
    CFRunLoopRun();
  }).detach();
  am_device* phone = arrival.Wait();
  if (!phone)
    return 1;
  CIOSDevice device(phone);
  std::string text;
  if (device.ConnectToDevice(TavroProgress(), text) != 0) {
    std::fprintf(stderr, "photo_load: the phone did not connect\n");
    return 1;
  }

  std::unique_ptr<ISqlitePhotoDB> library(CSqlitePhotoDBManager::get_instance()->CreateInstance(&device));
  double ours = 1e9, peer = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const double start = Now();
    const bool loaded = library && library->Parse();
    const double seconds = Now() - start;
    if (!loaded || library->Items.size() != static_cast<size_t>(kAssets)) {
      std::fprintf(stderr, "photo_load: the library did not load whole\n");
      return 1;
    }
    ours = std::min(ours, seconds);
    const double other = PeerRun(dir + "/peer");
    if (other < 0) {
      std::fprintf(stderr, "photo_load: the peer failed\n");
      return 1;
    }
    peer = std::min(peer, other);
  }
  library.reset();
  const double ratio = ours / peer;
  std::printf("photo_load: Parse of %d assets %.3f s; ios_sim_client copy + Python sqlite3 queries %.3f s\n", kAssets,
              ours, peer);
  std::printf("photo_load: ratio %.2f (needs <= %.1f)\n", ratio, kAllowedRatio);
  return ratio <= kAllowedRatio ? 0 : 1;
}
