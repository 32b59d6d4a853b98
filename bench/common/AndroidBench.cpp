// The Android benchmarks' helpers: ports, programs, file comparison and the simulated phone's process.
#include "common/AndroidBench.h"

#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

// Child processes are started in two ways here. Spawn sends a program's output to /dev/null and
// waits for its end, while the AndroidBenchPhone constructor forks python3 and keeps a pipe to its
// standard output. The simulator's first line on that pipe carries the port it chose; the
// destructor ends and reaps the process.
extern char** environ;

namespace bench {

int FreePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  // sin_port stays 0, which lets the kernel pick the port; getsockname then reads it back. Once
  // the socket is closed another process may take the port, so use it soon.
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  close(fd);
  return ntohs(addr.sin_port);
}

int Spawn(const std::vector<std::string>& args) {
  // The pointers refer to the strings in args, which must stay unchanged until the spawn has
  // returned.
  std::vector<char*> argv;
  for (const std::string& a : args)
    argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  pid_t pid;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string TempRoot(unsigned long long bytes) {
  struct statvfs fs {};
  if (statvfs("/dev/shm", &fs) == 0 && fs.f_bavail * fs.f_frsize > bytes)
    return "/dev/shm";
  return "/tmp";
}

bool SameFile(const std::string& a, const std::string& b) {
  std::ifstream fa(a, std::ios::binary), fb(b, std::ios::binary);
  std::vector<char> ba(1 << 20), bb(1 << 20);
  // The last read comes up short and sets eof: files of 2.5 MiB match on two full blocks and one
  // of 512 KiB. Two empty files are equal; a file that cannot be opened never reaches eof, so the
  // result is false.
  while (fa && fb) {
    fa.read(ba.data(), static_cast<std::streamsize>(ba.size()));
    fb.read(bb.data(), static_cast<std::streamsize>(bb.size()));
    if (fa.gcount() != fb.gcount() || !std::equal(ba.begin(), ba.begin() + fa.gcount(), bb.begin()))
      return false;
  }
  return fa.eof() && fb.eof();
}

AndroidBenchPhone::AndroidBenchPhone(const std::string& dir) : scenario_(dir + "/phone") {
  // Uploads change the phone's files, so the simulator works on a copy and the source scenario
  // stays as it was.
  std::filesystem::copy(TAVRO_ANDROID_SCENARIO, scenario_, std::filesystem::copy_options::recursive);
  int out[2];
  if (pipe(out) != 0)
    return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("python3", "python3", TAVRO_ANDROID_SIM, "--port", "0", "--scenario", scenario_.c_str(),
           static_cast<char*>(nullptr));
    // Reached only when execlp fails; _exit skips the exit handlers and stdio buffers inherited
    // from the parent.
    _exit(127);
  }
  // With the parent's write end closed, fgets sees the end of the pipe if the simulator dies
  // early, instead of waiting forever.
  close(out[1]);
  output_ = fdopen(out[0], "r");
  char line[256] = {};
  if (fgets(line, sizeof(line), output_) != nullptr)
    sscanf(line, "android simulator ready on 127.0.0.1:%d", &port_);
}

AndroidBenchPhone::~AndroidBenchPhone() {
  // pid_ is -1 when the pipe or the fork failed, and kill(-1) would signal every process this user
  // may signal.
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  if (output_ != nullptr)
    fclose(output_);
}

}  // namespace bench
