// Starting a program with an argument vector, and finding the user's running program.
#include "ScratchFolder.h"
#include "Utils/Comm/ProcessLaunch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <functional>
#include <filesystem>
#include <thread>

namespace {

namespace fs = std::filesystem;

bool Eventually(const std::function<bool()>& check) {
  for (int i = 0; i < 100; ++i) {
    if (check())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

TEST(HallomirProcessLaunch, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  const ScratchFolder scratch("hallomir-spawn");
  const std::string odd = scratch.Path("a b;touch injected;$(id) 'q' \"d\"");
  ASSERT_EQ(zu::SpawnDetached("/usr/bin/touch", {odd}), 0);
  EXPECT_TRUE(Eventually([&] { return fs::exists(odd); }));
  EXPECT_EQ(scratch.Names().size(), 1u);  // one file of that whole name, nothing split off
}

TEST(HallomirProcessLaunch, AMissingProgramGivesItsError) {
  EXPECT_EQ(zu::SpawnDetached("/nonexistent/Orlinde", {"arg="}), ENOENT);
  EXPECT_FALSE(zu::IsRunningForUser("/nonexistent/Orlinde"));
}

TEST(HallomirProcessLaunch, FindsARunningProgramByItsRealPath) {
  const ScratchFolder scratch("hallomir-running");
  const std::string link = scratch.Path("sleeper");
  fs::create_symlink(fs::canonical("/bin/sleep"), link);
  const pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(pid, 0);
  EXPECT_TRUE(Eventually([&] { return zu::IsRunningForUser(link); }));
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

}  // namespace
