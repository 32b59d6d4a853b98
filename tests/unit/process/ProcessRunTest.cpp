// Outside programs run by argument vector: exact arguments, /dev/null input, drained outputs, time limits that
// take the whole process group, and what the program inherits.
#include "ProcessRun.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "ProcessCheck.h"

namespace zp = zu::process;

namespace {

using std::chrono::milliseconds;
// Starts small system programs through zp::Run and checks the outcome, status and kept text.
// RunKeep points the options at the caller's strings, which Run fills before it returns; a null
// pointer leaves that stream unkept. Tests that leave a background child let the shell print its
// process id and then ask ProcessEnds whether it is gone. This limit is only a guard against
// hanging.
constexpr milliseconds kLimit{30000};

zp::RunResult RunKeep(const std::vector<std::string>& argv, std::string* out, std::string* err = nullptr,
                      milliseconds limit = kLimit) {
  zp::RunOptions options;
  options.output = out;
  options.error_output = err;
  return zp::Run(argv, limit, options);
}

TEST(ProcessRun, ArgumentsReachTheProgramUnchanged) {
  const std::vector<std::string> args{"a b", "it's", "\"q\"", "$HOME", "`id`", "-n", "", "; rm -rf x", "*"};
  // printf repeats its format for each argument and ends each with a NUL byte, so even the empty
  // argument and the ones with blanks can be told apart.
  std::vector<std::string> argv{"/usr/bin/printf", "%s\\0"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string out;
  zp::RunResult r = RunKeep(argv, &out);
  ASSERT_TRUE(r.Succeeded());
  std::string expected;
  for (const std::string& a : args)
    expected += a + std::string(1, '\0');
  EXPECT_EQ(out, expected);
}

TEST(ProcessRun, Outcomes) {
  struct Row {
    const char* name;
    std::vector<std::string> argv;
    zp::RunOutcome outcome;
    // The exit code after kExited, the signal number after kSignalled (15 is SIGTERM), and -1 if
    // nothing was started.
    int status;
  } rows[] = {
      {"exit status", {"/bin/sh", "-c", "exit 3"}, zp::RunOutcome::kExited, 3},
      {"signal", {"/bin/sh", "-c", "kill -TERM $$"}, zp::RunOutcome::kSignalled, 15},
      {"missing program", {"/nonexistent/program"}, zp::RunOutcome::kNotStarted, -1},
      {"not executable", {"/etc/hostname"}, zp::RunOutcome::kNotStarted, -1},
      {"no program", {}, zp::RunOutcome::kNotStarted, -1},
      {"input is /dev/null", {"/bin/cat"}, zp::RunOutcome::kExited, 0},
  };
  for (const Row& r : rows) {
    zp::RunResult result = zp::Run(r.argv, kLimit);
    EXPECT_EQ(result.outcome, r.outcome) << r.name;
    EXPECT_EQ(result.status, r.status) << r.name;
  }
}

TEST(ProcessRun, InputIsDevNull) {
  std::string out;
  ASSERT_TRUE(RunKeep({"/usr/bin/readlink", "/proc/self/fd/0"}, &out).Succeeded());
  EXPECT_EQ(out, "/dev/null\n");
}

TEST(ProcessRun, BothStreamsDrained) {
  std::string out, err;
  // The error stream comes first and is far larger than a pipe holds, so reading output to its end
  // before errors would block both sides. Its size is 3000000 plus the 4 bytes of "end" and its
  // newline.
  zp::RunResult r =
      RunKeep({"/bin/sh", "-c", "head -c 3000000 /dev/zero >&2; head -c 2000000 /dev/zero; echo end >&2"}, &out, &err);
  ASSERT_TRUE(r.Succeeded());
  EXPECT_EQ(out.size(), 2000000u);
  EXPECT_EQ(err.size(), 3000004u);
  EXPECT_FALSE(r.output_cut);

  // Nobody keeps the streams: they are still read, so the program never blocks on a full pipe.
  EXPECT_TRUE(
      zp::Run({"/bin/sh", "-c", "head -c 3000000 /dev/zero; head -c 3000000 /dev/zero >&2"}, kLimit).Succeeded());
}

TEST(ProcessRun, KeptOutputIsBounded) {
  std::string out;
  // Asks for 4096 bytes more than is kept. The program still succeeds, so the surplus is read and
  // dropped.
  zp::RunResult r = RunKeep({"/usr/bin/head", "-c", std::to_string(zp::kMaxKeptOutput + 4096), "/dev/zero"}, &out);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_EQ(out.size(), zp::kMaxKeptOutput);
  EXPECT_TRUE(r.output_cut);
}

TEST(ProcessRun, TimeLimitKillsTheGroup) {
  std::string out;
  auto start = std::chrono::steady_clock::now();
  // The shell waits for its background sleep until the limit strikes; killing the shell alone
  // would leave the sleep running.
  zp::RunResult r = RunKeep({"/bin/sh", "-c", "sleep 300 & echo $!; wait"}, &out, nullptr, milliseconds(300));
  EXPECT_EQ(r.outcome, zp::RunOutcome::kTimedOut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  pid_t child = std::stoi(out);
  EXPECT_TRUE(ProcessEnds(child));
}

TEST(ProcessRun, LeftoversEndWithTheProgram) {
  std::string out;
  auto start = std::chrono::steady_clock::now();
  // The shell exits at once, but the sleep still holds the output pipe, so waiting for the end of
  // that stream would take 300 seconds.
  zp::RunResult r = RunKeep({"/bin/sh", "-c", "sleep 300 & echo $!"}, &out);
  EXPECT_TRUE(r.Succeeded());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
  pid_t child = std::stoi(out);
  EXPECT_TRUE(ProcessEnds(child));
}

TEST(ProcessRun, FolderEnvironmentAndDescriptors) {
  zp::RunOptions options;
  std::string out;
  options.output = &out;
  options.working_dir = "/tmp";
  // Replaces the whole environment instead of adding to it, which is why $HOME prints as nothing.
  options.environment = std::vector<std::string>{"A=1", "B=two words"};
  ASSERT_TRUE(zp::Run({"/bin/sh", "-c", "pwd; echo \"$A|$B|$HOME\""}, kLimit, options).Succeeded());
  EXPECT_EQ(out, "/tmp\n1|two words|\n");

  options.working_dir = "/nonexistent/folder";
  // /bin/pwd itself exists, so the missing folder alone stops the start.
  EXPECT_EQ(zp::Run({"/bin/pwd"}, kLimit, options).outcome, zp::RunOutcome::kNotStarted);

  // A descriptor the caller left open without close-on-exec does not reach the program.
  int fd = open("/dev/null", O_RDONLY);
  ASSERT_GE(fd, 0);
  // The options are reused and still point at out, so the old text and the bad folder are cleared
  // first.
  out.clear();
  options.working_dir.clear();
  ASSERT_TRUE(zp::Run({"/bin/sh", "-c", "ls /proc/$$/fd"}, kLimit, options).Succeeded());
  close(fd);
  // An inherited fd would add its number as a further line.
  EXPECT_EQ(out, "0\n1\n2\n");
}

}  // namespace
