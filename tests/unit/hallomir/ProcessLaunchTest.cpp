// Starting a program with an argument vector, finding the user's running product however it was started, and what
// the launched program is handed.
#include "HallomirFixture.h"
#include "ScratchFolder.h"
#include "Utils/Comm/ProcessLaunch.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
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

std::string Executable(const ScratchFolder& scratch, const std::string& name, const std::string& text) {
  const std::string path = scratch.Path(name);
  std::ofstream(path) << text;
  chmod(path.c_str(), 0700);
  return path;
}

// Ends a whole process group and reaps its leader when it is this process's child.
void EndGroup(pid_t group) {
  kill(-group, SIGKILL);
  waitpid(group, nullptr, 0);
}

TEST(HallomirProcessLaunch, ArgumentsReachTheProgramUnchangedWithoutAShell) {
  const ScratchFolder scratch("hallomir-spawn");
  const std::string odd = scratch.Path("a b;touch injected;$(id) 'q' \"d\"");
  pid_t pid = 0;
  ASSERT_EQ(zu::SpawnDetached("/usr/bin/touch", {odd}, zu::EnvironmentWith({}), pid), 0);
  EXPECT_TRUE(Eventually([&] { return fs::exists(odd); }));
  EXPECT_EQ(scratch.Names().size(), 1u);  // one file of that whole name, nothing split off
  waitpid(pid, nullptr, 0);
}

TEST(HallomirProcessLaunch, AMissingProgramGivesItsError) {
  pid_t pid = 0;
  EXPECT_EQ(zu::SpawnDetached("/nonexistent/Orlinde", {"arg="}, {}, pid), ENOENT);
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

struct ProductCase {
  const char* what;
  const char* text;   // the product file; empty: a copy of the sleep program
  const char* image;  // what the started product runs as in the end; empty: the product itself
  bool byHand;        // recognised when the user starts it, without the service's launch
};

class HallomirProductKind : public HallomirRelay, public ::testing::WithParamInterface<ProductCase> {
 protected:
  std::string Product() {
    const ProductCase& c = GetParam();
    if (*c.text)
      return Executable(products, "Orlinde", c.text);
    const std::string path = products.Path("Orlinde");
    fs::copy_file("/bin/sleep", path);
    chmod(path.c_str(), 0700);
    return path;
  }
  ScratchFolder products{"hallomir-product"};
};

// Launched by the service, the product counts as running while what it started lives, whatever it became; started
// by hand, by its image or, for a script, by the script its interpreter runs.
TEST_P(HallomirProductKind, LaunchedOnceAndRecognised) {
  const std::string product = Product();
  Comm launcher(framework, product, "");
  ASSERT_TRUE(launcher.LaunchHallomirWithArguments({"30"}));
  ASSERT_TRUE(launcher.LaunchHallomirWithArguments({"30"}));
  const auto count = [&](const char* text) {
    return std::count_if(framework.log.begin(), framework.log.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  };
  EXPECT_EQ(count("product launched"), 1);
  EXPECT_EQ(count("runs already"), 1);

  // The launched program is this process's only child, the leader of its own group.
  pid_t group = 0;
  ASSERT_TRUE(Eventually([&] {
    for (const fs::directory_entry& entry : fs::directory_iterator("/proc")) {
      std::string stat;
      std::getline(std::ifstream(entry.path() / "stat"), stat);
      const size_t close = stat.rfind(')');
      long parent = 0, leader = 0;
      if (close != std::string::npos && std::sscanf(stat.c_str() + close + 1, " %*c %ld %ld", &parent, &leader) == 2 &&
          parent == getpid())
        group = static_cast<pid_t>(leader);
    }
    return group > 0 && group != getpgrp();
  }));
  EndGroup(group);
  EXPECT_TRUE(Eventually([&] { return !zu::IsRunningForUser(product, group); }));  // ended: launched again

  const pid_t byHand = fork();
  if (byHand == 0) {
    setpgid(0, 0);
    execl(product.c_str(), product.c_str(), "30", static_cast<char*>(nullptr));
    _exit(127);
  }
  ASSERT_GT(byHand, 0);
  const fs::path image = fs::canonical(*GetParam().image ? GetParam().image : product.c_str());
  ASSERT_TRUE(Eventually([&] {
    std::error_code error;
    return fs::read_symlink("/proc/" + std::to_string(byHand) + "/exe", error) == image;
  }));
  EXPECT_EQ(zu::IsRunningForUser(product), GetParam().byHand);
  EndGroup(byHand);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HallomirProductKind,
    ::testing::Values(ProductCase{"Program", "", "", true},
                      ProductCase{"LauncherThatExecs", "#!/bin/sh\nexec /bin/sleep \"$1\"\n", "/bin/sleep", false},
                      ProductCase{"ScriptThatStays", "#!/bin/sh\n/bin/sleep \"$1\"\n/bin/sleep \"$1\"\n", "/bin/sh",
                                  true}),
    [](const ::testing::TestParamInfo<ProductCase>& info) { return info.param.what; });

// A script of the same name elsewhere, or another program holding the script's path, is not the product.
TEST(HallomirProcessLaunch, OnlyTheScriptItselfCounts) {
  const ScratchFolder scratch("hallomir-script");
  const std::string product = Executable(scratch, "Orlinde", "#!/bin/sh\n/bin/sleep 30\n");
  const pid_t reader = fork();
  if (reader == 0) {
    execl("/bin/sleep", "sleep", "30", product.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(zu::IsRunningForUser(product));
  kill(reader, SIGKILL);
  waitpid(reader, nullptr, 0);
}

struct EnvironmentCase {
  const char* what;
  bool productMissing;  // the helper program is launched instead
};

class HallomirLaunchEnvironment : public HallomirRelay, public ::testing::WithParamInterface<EnvironmentCase> {};

// The port and token in the environment, the launch word the only argument; a value the service inherited is
// replaced.
TEST_P(HallomirLaunchEnvironment, PortAndTokenReachTheProgram) {
  const ScratchFolder scratch("hallomir-env");
  const std::string out = scratch.Path("seen");
  const std::string program = Executable(
      scratch, "program",
      "#!/bin/sh\nprintf '%s|%s|%s|%s' \"$HALLOMIR_PORT\" \"$HALLOMIR_TOKEN\" \"$#\" \"$1\" > '" + out + "'\n");
  setenv("HALLOMIR_TOKEN", "inherited", 1);
  Comm launcher(framework, GetParam().productMissing ? scratch.Path("missing") : program,
                GetParam().productMissing ? program : "");
  launcher.SetServiceAccess(18622, "00112233445566778899aabbccddeeff");
  ASSERT_TRUE(launcher.LaunchHallomirWithArguments({"arg=e30=&hash=1"}));
  unsetenv("HALLOMIR_TOKEN");
  std::string seen;
  ASSERT_TRUE(Eventually([&] {
    std::getline(std::ifstream(out), seen);
    return !seen.empty();
  }));
  EXPECT_EQ(seen, "18622|00112233445566778899aabbccddeeff|1|arg=e30=&hash=1");
  EXPECT_EQ(getenv("HALLOMIR_PORT"), nullptr);  // the service's own environment is unchanged
}

INSTANTIATE_TEST_SUITE_P(Programs, HallomirLaunchEnvironment,
                         ::testing::Values(EnvironmentCase{"Product", false}, EnvironmentCase{"Helper", true}),
                         [](const ::testing::TestParamInfo<EnvironmentCase>& info) { return info.param.what; });

}  // namespace
