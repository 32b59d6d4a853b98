// Simulator process, scenario folders and device-event watcher for the MobileDevice tests.
#include "SimPhone.h"

#include "Kelvoro/CoreFoundation.h"

#include <boost/filesystem.hpp>

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <future>

namespace {

// Creates each parent in turn, then the path itself. For "/a/b" the loop tries "/" and "/a", and
// the last call makes "/a/b". Results of mkdir are ignored, so folders that already exist do no
// harm.
void MakeDirs(const std::string& path) {
  for (size_t at = 1; at != std::string::npos; at = path.find('/', at + 1)) mkdir(path.substr(0, at).c_str(), 0755);
  mkdir(path.c_str(), 0755);
}

}  // namespace

// The folder is named after the udid, so two scenarios under one root need different udids or they
// write into the same folder.
std::string SimScenario::Write(const std::string& root) const {
  std::string folder = root + "/" + udid;
  MakeDirs(folder + "/fs");
  std::map<std::string, CVariant> flags;
  flags["Paired"] = CVariant(paired);
  flags["RefusePairing"] = CVariant(refusePairing);
  flags["USB"] = CVariant(usb);
  flags["WiFi"] = CVariant(wifi);
  CVariant rules;
  for (const auto& rule : hostile) rules.Add(CVariant(rule));
  // An empty rule list is left out, so the key is present only when there is at least one rule.
  if (!hostile.empty()) flags["Hostile"] = rules;
  // These go in last, so an entry here replaces a named field of the same key: flags["USB"] wins
  // over usb.
  for (const auto& flag : this->flags) flags[flag.first] = flag.second;
  std::map<std::string, CVariant> battery;
  battery["BatteryCurrentCapacity"] = CVariant(37);
  std::map<std::string, CVariant> domains;
  domains["com.apple.mobile.battery"] = CVariant(battery);
  std::map<std::string, CVariant> desc;
  desc["UDID"] = CVariant(udid);
  desc["Flags"] = CVariant(flags);
  desc["Domains"] = CVariant(domains);
  CVariant plist(desc);
  CCoreFoundation::CreateXML(plist, folder + "/phone.plist", true);
  auto put = [](const std::string& target, const std::string& content) {
    MakeDirs(target.substr(0, target.rfind('/')));
    std::ofstream(target, std::ios::binary) << content;
  };
  // Keys of files must begin with '/', because nothing is put between "/fs" and the key; keys of
  // appFiles get their slash here.
  for (auto& file : files) put(folder + "/fs" + file.first, file.second);
  for (auto& file : appFiles) put(folder + "/apps/" + file.first, file.second);
  return folder;
}

// Starts the simulator with a pipe on its standard input and one on its standard output, then
// blocks until it prints its first line. Success means that this line begins with READY.
bool CSimProcess::Start(const std::vector<SimScenario>& phones) {
  char root[] = "/tmp/mdsimXXXXXX";
  if (!mkdtemp(root)) return false;
  m_root = root;
  m_socket = m_root + "/mux.sock";
  std::vector<std::string> args = {"python3", TAVRO_IOS_SIM, "--socket", m_socket};
  for (const SimScenario& phone : phones) {
    args.push_back("--scenario");
    args.push_back(phone.Write(m_root));
  }
  int toChild[2], fromChild[2];
  if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
  m_pid = fork();
  if (m_pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGTERM);  // a test that dies takes its phones with it
    dup2(toChild[0], 0);
    dup2(fromChild[1], 1);
    // The child drops its copy of the write end; while it held one, it could not see end of file
    // on its own input.
    close(toChild[1]);
    close(fromChild[0]);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(&a[0]);
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only if execvp fails. _exit skips the exit handlers and buffered output copied from
    // the parent; the parent then reads end of file and Start returns false.
    _exit(127);
  }
  // Without closing the parent's copy of the child's output end, a dead simulator would never give
  // end of file and InterReadLine would block.
  close(toChild[0]);
  close(fromChild[1]);
  m_in = toChild[1];
  m_out = fromChild[0];
  std::string line = InterReadLine();
  // libusbmuxd takes its socket address from this variable, so it has to be set before the first
  // connection is made.
  setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + m_socket).c_str(), 1);
  return line.rfind("READY", 0) == 0;
}

void CSimProcess::Stop() {
  if (m_pid > 0) {
    // The process is reaped before its folder is removed, so it no longer uses the files. The ids
    // return to -1, which lets a second Stop pass over them.
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  if (m_in >= 0) close(m_in);
  if (m_out >= 0) close(m_out);
  m_pid = m_in = m_out = -1;
  if (!m_root.empty()) {
    boost::system::error_code ignored;
    boost::filesystem::remove_all(m_root, ignored);
  }
}

// Answers are matched to commands by order alone, so one command must finish before the next
// begins. A failed write, a closed pipe and a blank answer all give an empty string.
std::string CSimProcess::Command(const std::string& line) {
  std::string text = line + "\n";
  if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return std::string();
  return InterReadLine();
}

std::string CSimProcess::Add(const SimScenario& phone) { return Command("add " + phone.Write(m_root)); }

// A read may end anywhere, so what follows the newline stays in m_pending for the next call: after
// "OK\nRE" this returns "OK" and keeps "RE".
std::string CSimProcess::InterReadLine() {
  for (;;) {
    size_t at = m_pending.find('\n');
    if (at != std::string::npos) {
      std::string line = m_pending.substr(0, at);
      m_pending.erase(0, at + 1);
      return line;
    }
    char buffer[512];
    ssize_t n = read(m_out, buffer, sizeof buffer);
    if (n <= 0) return std::string();
    m_pending.append(buffer, static_cast<size_t>(n));
  }
}

// Returns once the thread has stored its run loop and subscribed, since Stop needs both m_loop and
// m_subscription.
void CDeviceWatcher::Start() {
  std::promise<void> ready;
  m_thread = std::thread([this, &ready] {
    m_loopThread = std::this_thread::get_id();
    m_loop = CFRunLoopGetCurrent();
    AMDeviceNotificationSubscribe(&CDeviceWatcher::InterCallback, 0, 0, this, &m_subscription);
    ready.set_value();
    CFRunLoopRun();
  });
  ready.get_future().wait();
}

void CDeviceWatcher::Stop() {
  if (!m_thread.joinable()) return;
  // Queued on the loop so that unsubscribing happens on the thread that subscribed.
  CFRunLoopPerformBlock(m_loop, [this] {
    AMDeviceNotificationUnsubscribe(m_subscription);
    CFRunLoopStop(m_loop);
  });
  m_thread.join();
}

void CDeviceWatcher::InterCallback(am_device_notification_callback_info* info, void* cookie) {
  auto* self = static_cast<CDeviceWatcher*>(cookie);
  // A Copy function hands over ownership, hence the CFRelease once the text is taken.
  CFStringRef id = AMDeviceCopyDeviceIdentifier(info->dev);
  char text[128] = {0};
  CFStringGetCString(id, text, sizeof text, kCFStringEncodingUTF8);
  CFRelease(id);
  std::lock_guard<std::mutex> guard(self->m_lock);
  self->m_events.push_back({text, info->msg, std::this_thread::get_id() == self->m_loopThread});
  // Any message other than "connected" drops the device, so m_attached holds just those whose
  // latest event was an attach.
  if (info->msg == ADNCI_MSG_CONNECTED)
    self->m_attached[text] = info->dev;
  else
    self->m_attached.erase(text);
  self->m_changed.notify_all();
}

am_device* CDeviceWatcher::WaitAttached(const std::string& udid, int seconds) {
  std::unique_lock<std::mutex> guard(m_lock);
  // The predicate is tested before waiting, so a phone attached before this call is found at once.
  m_changed.wait_for(guard, std::chrono::seconds(seconds), [&] { return m_attached.count(udid) > 0; });
  auto it = m_attached.find(udid);
  return it == m_attached.end() ? nullptr : it->second;
}

bool CDeviceWatcher::WaitEvents(size_t count, int seconds) {
  std::unique_lock<std::mutex> guard(m_lock);
  // Events are never removed, so count is a total since the watcher began, not a number of new
  // events.
  return m_changed.wait_for(guard, std::chrono::seconds(seconds), [&] { return m_events.size() >= count; });
}

std::vector<CDeviceWatcher::Event> CDeviceWatcher::Events() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_events;
}
