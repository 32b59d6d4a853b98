// The adb port guard: the listener probe over /proc and the guard's passes.
#include "Vestrel/AdbPortGuard.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include "AdbLib/ExecuteADBCommand.h"
#include "AdbLib/adb_words.h"
#include "TavroSettings.h"
#include "WriteLog.h"

namespace {

constexpr char kListenState[] = "0A";
constexpr char kOtherAdbSetting[] = "UseOtherAdb";

void InterLog(const std::string& text) { CWriteLog::Get()->WriteAndroidLog(text.c_str()); }

bool InterIsDigits(const char* text) {
  if (*text == '\0')
    return false;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9')
      return false;
  }
  return true;
}

// The socket inode of a listener on 127.0.0.1:port in a table of /proc/net/tcp; 0 when there is none.
unsigned long InterListeningInode(std::istream& table, int port) {
  // The kernel prints the address as the hex of its 32-bit value in memory (network order).
  char wanted[32];
  snprintf(wanted, sizeof wanted, "%08X:%04X", static_cast<unsigned>(htonl(INADDR_LOOPBACK)), port);
  std::string line;
  std::getline(table, line);  // the header
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout;
    unsigned long inode = 0;
    if (!(fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode))
      continue;
    if (local == wanted && state == kListenState && inode != 0)
      return inode;
  }
  return 0;
}

// Whether one of the process's descriptors is the socket.
bool InterHoldsSocket(const std::string& pid, const std::string& socket) {
  const std::string folder = "/proc/" + pid + "/fd";
  std::unique_ptr<DIR, int (*)(DIR*)> fds(opendir(folder.c_str()), closedir);
  if (!fds)
    return false;
  char target[64];
  while (const dirent* entry = readdir(fds.get())) {
    const std::string path = folder + "/" + entry->d_name;
    const ssize_t length = readlink(path.c_str(), target, sizeof target);
    if (length > 0 && std::string(target, static_cast<size_t>(length)) == socket)
      return true;
  }
  return false;
}

// The real user id of a process, or -1.
long InterProcessUser(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string key;
  long uid = -1;
  while (status >> key) {
    if (key == "Uid:")
      return status >> uid ? uid : -1;
    status.ignore(4096, '\n');
  }
  return -1;
}

// A process the guard may end: one of this user's, not this one.
bool InterMayEnd(int pid) { return pid > 1 && pid != getpid() && InterProcessUser(pid) == static_cast<long>(getuid()); }

// Sends SIGKILL; true when sent.
bool InterEnd(int pid) {
  InterLog("ListenAdbEvent ends process " + std::to_string(pid));
  if (kill(pid, SIGKILL) != 0) {
    InterLog("ListenAdbEvent kill failed: errno " + std::to_string(errno));
    return false;
  }
  return true;
}

}  // namespace

int FindLoopbackListener(int port) {
  if (port <= 0 || port > 65535)
    return 0;
  std::ifstream table("/proc/thread-self/net/tcp");
  if (!table)
    table.open("/proc/net/tcp");
  const unsigned long inode = InterListeningInode(table, port);
  if (inode == 0)
    return 0;
  const std::string socket = "socket:[" + std::to_string(inode) + "]";
  const std::string self = std::to_string(getpid());
  bool selfHolds = false;
  std::unique_ptr<DIR, int (*)(DIR*)> processes(opendir("/proc"), closedir);
  while (processes) {
    const dirent* entry = readdir(processes.get());
    if (entry == nullptr)
      break;
    if (!InterIsDigits(entry->d_name) || !InterHoldsSocket(entry->d_name, socket))
      continue;
    if (self != entry->d_name)
      return std::atoi(entry->d_name);
    selfHolds = true;
  }
  return selfHolds ? getpid() : 0;
}

bool ReadUseOtherAdb(const std::string& appDir) {
  const std::string text = ReadTavroSetting(appDir, kOtherAdbSetting);
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  return !text.empty() && *end == '\0' && errno == 0 && value != 0;
}

void RunAdbPortGuard(const std::atomic<bool>& stop, bool otherAdb,
                     const std::function<void(const AdbGuardPass&)>& onPass) {
  int leftAlone = 0;                // the last listener that was not ours to end, logged once
  bool startFailureLogged = false;  // the failed start since the last good one, logged once
  while (!stop) {
    AdbGuardPass pass;
    pass.listener = FindLoopbackListener(AdbServerLoopbackPort());
    std::string out;
    if (pass.listener == 0) {
      ExecuteADBCommand("devices", out);  // starts the own server when none answers
      pass.started = FindLoopbackListener(AdbServerLoopbackPort()) != 0;
      if (!pass.started && !startFailureLogged)
        InterLog("ListenAdbEvent: no adb server listens and the own one did not start: " + out);
      startFailureLogged = !pass.started;
    } else if (!otherAdb) {
      ExecuteADBCommand(TAVRO_ADB_IDENTITY_WORD, out);
      pass.identified = out == TAVRO_ADB_IDENTITY_WORD;
      if (!pass.identified && InterMayEnd(pass.listener)) {
        pass.ended = InterEnd(pass.listener);
      } else if (!pass.identified && pass.listener != leftAlone) {
        leftAlone = pass.listener;
        InterLog("ListenAdbEvent leaves process " + std::to_string(leftAlone) + " alone: not one of this user's");
      }
    }
    if (onPass)
      onPass(pass);
    if (otherAdb)
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(pass.listener == 0 ? kAdbGuardIdleMs : kAdbGuardWatchMs));
  }
}
