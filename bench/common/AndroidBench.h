// Shared by the Android benchmarks: a free loopback port, running a program, timing a run, comparing two files,
// and one simulated phone on a copy of the default scenario.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace bench {

// A loopback TCP port that was free a moment ago.
int FreePort();
// Runs a program (found on PATH) with its output dropped; its exit status, -1 when it could not run or exit.
int Spawn(const std::vector<std::string>& args);
// "/dev/shm" when it has room for bytes more, else "/tmp": files in memory keep writes to disk out of the timings.
std::string TempRoot(unsigned long long bytes);
// True when both files hold the same bytes.
bool SameFile(const std::string& a, const std::string& b);

// Seconds one run takes; negative when it failed.
template <typename F>
double Time(F&& run) {
  const auto start = std::chrono::steady_clock::now();
  const bool ok = run();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  return ok ? elapsed.count() : -1.0;
}

// The simulated phone on a TCP port of its own, serving a copy of the default scenario in dir/phone.
class AndroidBenchPhone {
 public:
  explicit AndroidBenchPhone(const std::string& dir);
  ~AndroidBenchPhone();
  AndroidBenchPhone(const AndroidBenchPhone&) = delete;
  AndroidBenchPhone& operator=(const AndroidBenchPhone&) = delete;

  // 0 when the simulator did not start.
  int port() const { return port_; }
  // The computer's path of a phone path.
  std::string File(const std::string& path) const { return scenario_ + "/fs" + path; }

 private:
  std::string scenario_;
  pid_t pid_ = -1;
  FILE* output_ = nullptr;
  int port_ = 0;
};

}  // namespace bench
