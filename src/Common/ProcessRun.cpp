// Outside programs through posix_spawn, in their own process group, with a poll loop over their output pipes.
#include "ProcessRun.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

// Runs a program to its end, or until a time limit, while collecting what it prints. Run creates
// two pipes, InterSpawn starts the child as leader of its own process group, and a poll loop then
// reads the pipes and watches for the end. The child is left unreaped until the loop is over,
// because its zombie reserves the group id that kill(-pid) uses. Only then does waitpid fetch the
// status for the result.
extern char** environ;

namespace zu {
namespace process {

namespace {

using Clock = std::chrono::steady_clock;

// Longest sleep between two looks at the child where no process descriptor wakes the loop.
constexpr int kPollTickMs = 10;
constexpr size_t kReadPiece = 65536;

// Owns one descriptor and closes it on scope exit, so the early returns in Run leak nothing;
// copying is forbidden because two owners would close it twice.
struct Fd {
  int fd = -1;
  Fd() = default;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { Close(); }
  void Close() {
    if (fd >= 0)
      close(fd);
    fd = -1;
  }
};

struct SpawnSetup {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attr;
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;
  ~SpawnSetup() {
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&actions);
  }
};

// One output stream of the child: its pipe's read end and where its bytes go.
struct Stream {
  Fd read_end;
  std::string* keep = nullptr;
  bool cut = false;

  // Reads what is there; closes the pipe at its end or on an error.
  void ReadSome() {
    char buf[kReadPiece];
    // The pipe is blocking, so this is called only after poll has reported something, and reads
    // once per report.
    ssize_t n = read(read_end.fd, buf, sizeof(buf));
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
      return;
    if (n <= 0) {
      read_end.Close();
      return;
    }
    // Unwanted output is still read and dropped; otherwise the child could block on a full pipe.
    if (keep == nullptr)
      return;
    // With 100 bytes of room and 300 read, 100 are appended and cut becomes true. Text already in
    // the string counts toward the limit.
    size_t room = kMaxKeptOutput > keep->size() ? kMaxKeptOutput - keep->size() : 0;
    size_t take = static_cast<size_t>(n) < room ? static_cast<size_t>(n) : room;
    keep->append(buf, take);
    cut = cut || take < static_cast<size_t>(n);
  }
};

bool InterPipe(Fd& read_end, Fd& write_end) {
  int fds[2];
  // O_CLOEXEC keeps the descriptors out of programs started by other threads, which could
  // otherwise hold the pipe open.
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  read_end.fd = fds[0];
  write_end.fd = fds[1];
  return true;
}

// Milliseconds until the time point, at least 0, at most what poll takes.
int InterMsUntil(Clock::time_point when) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(when - Clock::now()).count();
  if (left <= 0)
    return 0;
  // Capping is harmless, as the loop works out the remaining time again after each wait.
  return left > 1000000 ? 1000000 : static_cast<int>(left);
}

// True once the child has ended; it stays a zombie, so its process group id cannot be taken by another process.
// A child that is not ours to wait for (the caller ignores SIGCHLD) counts as ended.
bool InterHasEnded(pid_t pid) {
  // Zeroed so that si_pid stays 0, and differs from pid, while the child is still running.
  siginfo_t info{};
  if (waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0)
    return errno == ECHILD;
  return info.si_pid == pid;
}

pid_t InterSpawn(const std::vector<std::string>& argv, const RunOptions& options, int out_fd, int err_fd) {
  SpawnSetup setup;
  posix_spawn_file_actions_addopen(&setup.actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&setup.actions, out_fd, STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&setup.actions, err_fd, STDERR_FILENO);
  if (!options.working_dir.empty())
    posix_spawn_file_actions_addchdir_np(&setup.actions, options.working_dir.c_str());
  // Must follow the two dup2 actions, since it closes the pipe descriptors they copy from.
  posix_spawn_file_actions_addclosefrom_np(&setup.actions, STDERR_FILENO + 1);

  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  sigdelset(&all, SIGKILL);
  sigdelset(&all, SIGSTOP);
  posix_spawnattr_setflags(&setup.attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  // Group 0 means the child's own pid becomes its group id, which is what kill(-pid) relies on.
  posix_spawnattr_setpgroup(&setup.attr, 0);
  posix_spawnattr_setsigmask(&setup.attr, &none);
  posix_spawnattr_setsigdefault(&setup.attr, &all);

  std::vector<char*> args;
  for (const std::string& a : argv)
    args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  std::vector<char*> env;
  if (options.environment) {
    for (const std::string& e : *options.environment)
      env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
  }
  pid_t pid = -1;
  // posix_spawn does not search PATH, so the first argument must be a path to the program.
  if (posix_spawn(&pid, args[0], &setup.actions, &setup.attr, args.data(),
                  options.environment ? env.data() : environ) != 0)
    return -1;
  return pid;
}

}  // namespace

RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds time_limit, const RunOptions& options) {
  RunResult result;
  if (argv.empty() || argv[0].empty())
    return result;
  Stream out, err;
  out.keep = options.output;
  err.keep = options.error_output;
  Fd out_write, err_write;
  if (!InterPipe(out.read_end, out_write) || !InterPipe(err.read_end, err_write))
    return result;
  const pid_t pid = InterSpawn(argv, options, out_write.fd, err_write.fd);
  if (pid < 0)
    return result;
  // While the parent holds the write ends, the read ends would never report end of file.
  out_write.Close();
  err_write.Close();
  Fd pidfd;
  // If the kernel refuses, this is -1 and the loop falls back to looking every kPollTickMs.
  pidfd.fd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));

  const Clock::time_point start = Clock::now();
  // A limit too large to add to start would overflow the deadline, so it counts as no limit.
  const bool limited =
      time_limit < std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
  const Clock::time_point deadline = limited ? start + time_limit : Clock::time_point::max();
  bool ended = false, timed_out = false;
  Clock::time_point drain_until{};
  for (;;) {
    // Tested before the deadline, so a child already seen as ended is not marked as timed out.
    if (!ended && InterHasEnded(pid)) {
      ended = true;
      kill(-pid, SIGKILL);  // whatever it left behind in its group
      // A process that left the group may still hold a pipe open; the grace period bounds the wait
      // for it.
      drain_until = Clock::now() + kDrainGrace;
    }
    if (!ended && !timed_out && limited && Clock::now() >= deadline) {
      timed_out = true;
      kill(-pid, SIGKILL);
    }
    const bool open = out.read_end.fd >= 0 || err.read_end.fd >= 0;
    if (ended && (!open || Clock::now() >= drain_until))
      break;

    int wait_ms = -1;
    if (ended)
      wait_ms = InterMsUntil(drain_until);
    else if (limited && !timed_out)
      wait_ms = InterMsUntil(deadline);
    if (!ended && pidfd.fd < 0 && (wait_ms < 0 || wait_ms > kPollTickMs))
      wait_ms = kPollTickMs;

    pollfd fds[3];
    Stream* streams[2];
    nfds_t n = 0;
    for (Stream* s : {&out, &err}) {
      if (s->read_end.fd >= 0) {
        streams[n] = s;
        fds[n++] = pollfd{s->read_end.fd, POLLIN, 0};
      }
    }
    const nfds_t stream_count = n;
    if (!ended && pidfd.fd >= 0)
      fds[n++] = pollfd{pidfd.fd, POLLIN, 0};
    int ready = poll(fds, n, wait_ms);
    if (ready < 0 && errno != EINTR) {
      if (!ended)
        kill(-pid, SIGKILL);
      break;
    }
    for (nfds_t i = 0; ready > 0 && i < stream_count; ++i) {
      // Testing for nonzero also catches POLLHUP, which is how a closed pipe is reported without
      // POLLIN.
      if (fds[i].revents != 0)
        streams[i]->ReadSome();
    }
  }
  out.read_end.Close();
  err.read_end.Close();

  result.output_cut = out.cut || err.cut;
  int status = 0;
  // Reaps the zombie, so the pid must not be signalled after this; an interrupted wait is
  // repeated.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) {
      result.outcome = timed_out ? RunOutcome::kTimedOut : RunOutcome::kSignalled;  // ended, status unknown
      return result;
    }
  }
  // The time limit takes precedence over the status, which would otherwise show only the kill.
  if (timed_out) {
    result.outcome = RunOutcome::kTimedOut;
  } else if (WIFEXITED(status)) {
    result.outcome = RunOutcome::kExited;
    result.status = WEXITSTATUS(status);
  } else {
    result.outcome = RunOutcome::kSignalled;
    result.status = WIFSIGNALED(status) ? WTERMSIG(status) : -1;
  }
  return result;
}

}  // namespace process
}  // namespace zu
