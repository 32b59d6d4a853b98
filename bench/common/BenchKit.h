// Shared by the benchmarks: timing, running a program, measuring a path in a child process, and the ratio lines.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

enum class Bound { AtLeast, AtMost };

// Prints "NAME: ratio R (needs >= B)" or "(needs <= B)"; true when the ratio meets the bound.
inline bool ReportRatio(const char* name, double ratio, Bound bound, double limit) {
  const bool atLeast = bound == Bound::AtLeast;
  std::printf("%s: ratio %.3f (needs %s %.2f)\n", name, ratio, atLeast ? ">=" : "<=", limit);
  std::fflush(stdout);
  return ratio == ratio && (atLeast ? ratio >= limit : ratio <= limit);  // NaN never passes
}

inline long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

// Makes every page of this process's mapped files (code and data of the program and its libraries) resident. Called
// first in a measured child, it gives two children the same file pages whichever path each runs, so their peaks
// differ by what the paths allocate, not by which pages the kernel mapped around each path's first faults.
inline void TouchMappedFiles() {
  std::FILE* maps = std::fopen("/proc/self/maps", "r");
  if (!maps)
    return;
  const unsigned long page = static_cast<unsigned long>(sysconf(_SC_PAGESIZE));
  char line[4096];
  while (std::fgets(line, sizeof line, maps)) {
    unsigned long start = 0, end = 0;
    char perms[5] = {};
    int pathAt = 0;
    if (std::sscanf(line, "%lx-%lx %4s %*s %*s %*s %n", &start, &end, perms, &pathAt) < 3 || perms[0] != 'r' ||
        line[pathAt] != '/')
      continue;
    for (unsigned long at = start; at < end; at += page)
      (void)*reinterpret_cast<volatile const char*>(at);
  }
  std::fclose(maps);
}

// The middle value (the upper one of an even count); the list must not be empty.
inline double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

inline double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Runs a program (found on PATH) with this process's output; its exit status, -1 when it did not exit.
inline int RunProgram(std::vector<const char*> argv) {
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    execvp(argv[0], const_cast<char* const*>(argv.data()));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs a program (found on PATH) and gathers its standard output into `out`; true when it exited with 0. Spawned
// without a fork, so that a benchmark serving from its own threads does not copy its pages for the child.
inline bool ProgramOutput(std::vector<const char*> argv, std::string& out) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0)
    return false;
  argv.push_back(nullptr);
  std::fflush(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  pid_t pid = -1;
  const bool spawned =
      posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  if (!spawned) {
    close(fds[0]);
    return false;
  }
  char buffer[256];
  ssize_t got;
  while ((got = read(fds[0], buffer, sizeof buffer)) > 0)
    out.append(buffer, static_cast<size_t>(got));
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Measured {
  bool ok = false;
  std::vector<double> values;  // what the work measured, in its order
  long peakKiB = 0;            // the child's peak resident memory, the parent's pages it started with included
};

// Runs `work(values)` in a forked child, so that each path's peak memory is its own; the work returns
// false on a failure. Call only while this process has one thread.
template <typename Work>
Measured InChild(Work work) {
  Measured result;
  int fds[2];
  if (pipe(fds) != 0)
    return result;
  std::fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    std::vector<double> values;
    const bool ok = work(values);
    values.push_back(static_cast<double>(PeakMemoryKiB()));
    const size_t bytes = values.size() * sizeof(double);
    const bool sent = write(fds[1], values.data(), bytes) == static_cast<ssize_t>(bytes);
    std::fflush(nullptr);
    _exit(ok && sent ? 0 : 1);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return result;
  }
  std::vector<double> values;
  double v = 0;
  while (read(fds[0], &v, sizeof v) == static_cast<ssize_t>(sizeof v))
    values.push_back(v);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || values.empty())
    return result;
  result.peakKiB = static_cast<long>(values.back());
  values.pop_back();
  result.values = std::move(values);
  result.ok = true;
  return result;
}

}  // namespace bench
