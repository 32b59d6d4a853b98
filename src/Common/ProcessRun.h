// Running an outside program from an argument vector: no shell, standard input from /dev/null, both output
// streams drained, its own process group, and a time limit after which the whole group is killed.
// Stateless; safe for concurrent use.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace zu {
namespace process {

// Time limit of a run that may take as long as it needs.
constexpr std::chrono::milliseconds kNoTimeLimit = std::chrono::milliseconds::max();
// Bytes of each output stream kept for the caller; the rest is read and dropped.
constexpr size_t kMaxKeptOutput = 64u << 20;
// How long the pipes are still read once the program has ended or been killed.
constexpr std::chrono::milliseconds kDrainGrace{1000};

struct RunOptions {
  // Folder the program starts in; "" keeps the caller's.
  std::string working_dir;
  // The program's whole environment ("NAME=value" entries); unset passes the caller's on.
  std::optional<std::vector<std::string>> environment;
  // Where standard output and standard error are kept (null: read and dropped).
  std::string* output = nullptr;
  std::string* error_output = nullptr;
};

enum class RunOutcome {
  kNotStarted,  // the program could not be started
  kExited,      // it ended by itself; status is its exit status
  kSignalled,   // a signal ended it; status is the signal's number (-1 when its end could not be read)
  kTimedOut,    // the time limit passed and the process group was killed
};

struct RunResult {
  RunOutcome outcome = RunOutcome::kNotStarted;
  int status = -1;
  // An output stream was longer than kMaxKeptOutput and was cut there.
  bool output_cut = false;

  bool Succeeded() const { return outcome == RunOutcome::kExited && status == 0; }
};

// Runs argv[0] (a path; no search of PATH) with argv as its arguments and waits until it ends or the time limit
// passes. Processes it left behind in its process group are killed when it ends.
RunResult Run(const std::vector<std::string>& argv, std::chrono::milliseconds time_limit,
              const RunOptions& options = RunOptions());

}  // namespace process
}  // namespace zu
