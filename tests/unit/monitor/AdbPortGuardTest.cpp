// The adb port guard in a network namespace of the test's own: which listeners it finds, which it ends,
// and its passes. Without a namespace of its own every test here is skipped: the guard must never meet the
// adb servers of the shared loopback.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "AdbLib/ExecuteADBCommand.h"
#include "AdbLib/adb_words.h"
#include "PrivateNetwork.h"
#include "Vestrel/AdbPortGuard.h"

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;
using std::chrono::steady_clock;

constexpr int kAdbPort = 5041;  // the tests' adb server port inside the namespace

// A process of this user that listens on one address and closes every connection it accepts.
class ForeignListener {
 public:
  // Forks a child that binds, listens and then reports through a pipe with one byte. The parent
  // blocks on that byte, so when the constructor returns the port is either taken or known to have
  // failed, and a test needs no sleep before it looks for the listener.
  ForeignListener(int family, const char* address, int port) {
    int ready[2];
    if (pipe(ready) != 0)
      return;
    m_pid = fork();
    if (m_pid == 0) {
      close(ready[0]);
      const int fd = socket(family, SOCK_STREAM, 0);
      int one = 1;
      setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      sockaddr_storage storage{};
      socklen_t length = 0;
      if (family == AF_INET) {
        auto* in = reinterpret_cast<sockaddr_in*>(&storage);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &in->sin_addr);
        length = sizeof *in;
      } else {
        auto* in6 = reinterpret_cast<sockaddr_in6*>(&storage);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, address, &in6->sin6_addr);
        // Keeps a listener on "::" from taking IPv4 connections as well, so that it stands for
        // IPv6 alone.
        setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
        length = sizeof *in6;
      }
      // 1 when both bind and listen worked, else 0. The parent's Listening() is true for the 1
      // only.
      const char answer = bind(fd, reinterpret_cast<sockaddr*>(&storage), length) == 0 && listen(fd, 8) == 0;
      // _exit ends the forked copy without running the test program's exit handlers or flushing
      // its copied output buffers a second time.
      if (write(ready[1], &answer, 1) != 1 || !answer)
        _exit(1);
      close(ready[1]);
      // The child leaves this loop only through a signal, so the status the parent reaps tells who
      // ended it.
      while (true) {
        const int client = accept(fd, nullptr, nullptr);
        if (client >= 0)
          close(client);
      }
    }
    // The parent has to drop its own write end first. Otherwise the read below would block for
    // good if the child died without writing, instead of meeting the end of the pipe.
    close(ready[1]);
    char answer = 0;
    m_bListening = m_pid > 0 && read(ready[0], &answer, 1) == 1 && answer == 1;
    close(ready[0]);
  }
  // Alive() reaps a child that has already ended, so the kill goes to a process that still belongs
  // to this object. The blocking Reap() then collects it and leaves no zombie behind.
  ~ForeignListener() {
    if (m_pid > 0 && Alive())
      kill(m_pid, SIGKILL);
    Reap();
  }
  bool Listening() const { return m_bListening; }
  int Pid() const { return m_pid; }
  // False once the process has ended (it is reaped then).
  bool Alive() {
    Reap(WNOHANG);
    // Wait statuses are not negative, so -1 can stand for "not reaped yet".
    return m_nStatus < 0;
  }
  // The signal that ended it, or 0.
  int Signal() const { return m_nStatus >= 0 && WIFSIGNALED(m_nStatus) ? WTERMSIG(m_nStatus) : 0; }

 private:
  // Records the status once. After that the process id may be given to another process, so waitpid
  // is not called again. With WNOHANG a running child makes waitpid return 0, which differs from
  // m_pid and leaves m_nStatus at -1.
  void Reap(int options = 0) {
    int status = 0;
    if (m_pid > 0 && m_nStatus < 0 && waitpid(m_pid, &status, options) == m_pid)
      m_nStatus = status;
  }

  pid_t m_pid = -1;
  int m_nStatus = -1;
  bool m_bListening = false;
};

// The guard on a thread of its own, with every pass recorded.
class GuardRun {
 public:
  // The callback runs the count: with stopAfter 20 the twentieth recorded pass raises the stop
  // flag from within the callback. A test that passes 1000 means to end the run in another way.
  GuardRun(bool otherAdb, int stopAfter)
      : m_thread([this, otherAdb, stopAfter] {
          RunAdbPortGuard(m_bStop, otherAdb, [this, stopAfter](const AdbGuardPass& pass) {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_passes.push_back(pass);
            if (static_cast<int>(m_passes.size()) >= stopAfter)
              m_bStop = true;
          });
          m_bEnded = true;
        }) {}
  // The join comes before any member is destroyed, so the callback cannot reach a dead mutex or
  // vector, even when a failed ASSERT leaves the test early.
  ~GuardRun() {
    m_bStop = true;
    m_thread.join();
  }
  // Waits until the guard has ended (up to the time given); whether it has.
  bool WaitEnd(milliseconds limit = milliseconds(60000)) {
    const auto deadline = steady_clock::now() + limit;
    while (!m_bEnded && steady_clock::now() < deadline)
      std::this_thread::sleep_for(milliseconds(20));
    return m_bEnded;
  }
  // Hands out a copy under the lock, since the guard may be adding a pass at the same moment.
  std::vector<AdbGuardPass> Passes() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_passes;
  }
  void Stop() { m_bStop = true; }

 private:
  std::atomic<bool> m_bStop{false};
  std::atomic<bool> m_bEnded{false};
  std::mutex m_mutex;
  std::vector<AdbGuardPass> m_passes;
  // Declared last so that the flags, the mutex and the vector exist before the thread starts to
  // use them.
  std::thread m_thread;
};

class AdbPortGuardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!EnterPrivateNetwork())
      GTEST_SKIP() << "no network namespace of our own";
    char pattern[] = "/tmp/adb-guard-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    m_home = pattern;
    // A fresh home and one port variable decide which server the client meets. The two other
    // variables are removed so that an inherited setting cannot lead it away from kAdbPort.
    setenv("HOME", m_home.c_str(), 1);
    unsetenv("ADB_SERVER_SOCKET");
    unsetenv("ANDROID_ADB_SERVER_ADDRESS");
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(kAdbPort).c_str(), 1);
  }
  void TearDown() override {
    // TearDown also runs after a skipped SetUp. An empty m_home then means there may be no
    // namespace, and kill-server must not be sent from there.
    if (m_home.empty())
      return;
    std::string out;
    ExecuteADBCommand("kill-server", out);
    fs::remove_all(m_home);
  }
  // Returns what the client prints for the identity word. The bundle's server answers with the
  // word itself, and the call starts that server when none is running.
  static std::string Identity() {
    std::string out;
    ExecuteADBCommand(TAVRO_ADB_IDENTITY_WORD, out);
    return out;
  }

  std::string m_home;
};

TEST_F(AdbPortGuardTest, OnlyAListenerOnTheLoopbackAddressAndPortIsFound) {
  EXPECT_EQ(FindLoopbackListener(kAdbPort), 0);
  ForeignListener loopback(AF_INET, "127.0.0.1", kAdbPort);
  ASSERT_TRUE(loopback.Listening());
  EXPECT_EQ(FindLoopbackListener(kAdbPort), loopback.Pid());
  EXPECT_EQ(FindLoopbackListener(kAdbPort + 1), 0);
  EXPECT_EQ(FindLoopbackListener(0), 0);
  // 70000 is beyond the 16-bit port range. Cut to 16 bits it would be 4464, so the lookup has to
  // refuse it and not shorten it.
  EXPECT_EQ(FindLoopbackListener(70000), 0);
  const struct {
    int family;
    const char* address;
  } ignored[] = {{AF_INET, "0.0.0.0"}, {AF_INET6, "::1"}, {AF_INET6, "::"}, {AF_INET, "127.0.0.2"}};
  for (const auto& other : ignored) {
    ForeignListener listener(other.family, other.address, kAdbPort + 2);
    ASSERT_TRUE(listener.Listening()) << other.address;
    EXPECT_EQ(FindLoopbackListener(kAdbPort + 2), 0) << other.address;
  }
  // A socket of this process alone is this process.
  const int own = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in in{};
  in.sin_family = AF_INET;
  in.sin_port = htons(kAdbPort + 3);
  in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(own, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
  ASSERT_EQ(listen(own, 1), 0);
  EXPECT_EQ(FindLoopbackListener(kAdbPort + 3), getpid());
  close(own);
}

TEST_F(AdbPortGuardTest, OurServerIsLeftAloneOverTwentyPasses) {
  ASSERT_EQ(Identity(), TAVRO_ADB_IDENTITY_WORD);  // starts the bundle's server
  // The process id is the yardstick: a server that was ended and started again would show up under
  // another id in a pass or in the last check.
  const int server = FindLoopbackListener(kAdbPort);
  ASSERT_GT(server, 0);
  GuardRun run(false, 20);
  ASSERT_TRUE(run.WaitEnd());
  const auto passes = run.Passes();
  ASSERT_EQ(passes.size(), 20u);
  for (const AdbGuardPass& pass : passes) {
    EXPECT_EQ(pass.listener, server);
    EXPECT_TRUE(pass.identified);
    EXPECT_FALSE(pass.ended);
  }
  EXPECT_EQ(FindLoopbackListener(kAdbPort), server);
}

TEST_F(AdbPortGuardTest, AForeignListenerIsEndedAndOurServerStarted) {
  ForeignListener foreign(AF_INET, "127.0.0.1", kAdbPort);
  ASSERT_TRUE(foreign.Listening());
  GuardRun run(false, 1000);
  const auto deadline = steady_clock::now() + milliseconds(60000);
  auto passes = run.Passes();
  // The first identified pass shows that the bundle's server now holds the port. Until then the
  // copy is refreshed every 50 ms, for a minute at most.
  while ((passes.empty() || !passes.back().identified) && steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(50));
    passes = run.Passes();
  }
  run.Stop();
  ASSERT_TRUE(run.WaitEnd());
  ASSERT_FALSE(passes.empty());
  EXPECT_TRUE(passes.back().identified);
  EXPECT_EQ(passes.front().listener, foreign.Pid());
  EXPECT_TRUE(passes.front().ended);
  // Has to come before Signal(), because this call reaps the process and records how it ended.
  EXPECT_FALSE(foreign.Alive());
  EXPECT_EQ(foreign.Signal(), SIGKILL);
  EXPECT_EQ(Identity(), TAVRO_ADB_IDENTITY_WORD);
}

TEST_F(AdbPortGuardTest, OtherAdbModeMakesOnePassAndEndsNothing) {
  ForeignListener foreign(AF_INET, "127.0.0.1", kAdbPort);
  ASSERT_TRUE(foreign.Listening());
  // With a limit of 1000 passes the stop flag stays down, so the single pass shows that the guard
  // returned by itself.
  GuardRun run(true, 1000);
  ASSERT_TRUE(run.WaitEnd());
  const auto passes = run.Passes();
  ASSERT_EQ(passes.size(), 1u);
  EXPECT_EQ(passes[0].listener, foreign.Pid());
  EXPECT_FALSE(passes[0].identified);
  EXPECT_FALSE(passes[0].ended);
  EXPECT_TRUE(foreign.Alive());
}

TEST_F(AdbPortGuardTest, ListenersTheClientDoesNotUseAreLeftAlone) {
  // The first two have the right port on another address; the third has the right address on adb's
  // default port, while the environment selects kAdbPort.
  const struct {
    int family;
    const char* address;
    int port;
  } others[] = {{AF_INET, "0.0.0.0", kAdbPort}, {AF_INET6, "::1", kAdbPort}, {AF_INET, "127.0.0.1", 5037}};
  for (const auto& other : others) {
    ForeignListener listener(other.family, other.address, other.port);
    ASSERT_TRUE(listener.Listening()) << other.address;
    GuardRun run(false, 3);
    ASSERT_TRUE(run.WaitEnd());
    for (const AdbGuardPass& pass : run.Passes())
      EXPECT_FALSE(pass.ended) << other.address << " " << other.port;
    EXPECT_TRUE(listener.Alive()) << other.address << " " << other.port;
    std::string out;
    // Ends a server that this round may have left on the test port, so that the next round begins
    // like the first.
    ExecuteADBCommand("kill-server", out);
  }
}

TEST_F(AdbPortGuardTest, StopDuringThePauseEndsTheGuardAfterThePause) {
  setenv("TAVRO_EXE_PATH", "/nonexistent/a/b/c/d/e/f", 1);  // "devices" starts no server
  const auto started = steady_clock::now();
  GuardRun run(false, 1000);
  // Once one pass is recorded the guard is in the pause that follows it, which is where Stop() has
  // to fall.
  while (run.Passes().empty() && steady_clock::now() - started < milliseconds(10000))
    std::this_thread::sleep_for(milliseconds(5));
  const auto firstPass = steady_clock::now();
  run.Stop();
  ASSERT_TRUE(run.WaitEnd());
  const auto ended = steady_clock::now();
  EXPECT_EQ(run.Passes().size(), 1u);
  EXPECT_EQ(run.Passes()[0].listener, 0);
  // The pause is not cut short by the stop flag. It began slightly before firstPass was taken, as
  // the loop above polls every 5 ms, hence the 50 ms of slack.
  EXPECT_GE(ended - firstPass, milliseconds(kAdbGuardIdleMs - 50));
}

TEST(AdbGuardSettings, OnlyAnIntegerOtherThanZeroSelectsOtherAdb) {
  char pattern[] = "/tmp/adb-guard-ini-XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dir = pattern;
  // The value must be an integer as a whole, so "1x" does not count, while -3 does. The key has to
  // stand under [Tavro]; the last case has it before any section, followed by an unclosed header.
  const struct {
    const char* text;  // nullptr: no file
    bool otherAdb;
  } cases[] = {{nullptr, false},
               {"[Tavro]\nUseOtherAdb=1\n", true},
               {"[Tavro]\nUseOtherAdb=-3\n", true},
               {"[Tavro]\nUseOtherAdb=0\n", false},
               {"[Tavro]\nUseOtherAdb=yes\n", false},
               {"[Tavro]\nUseOtherAdb=1x\n", false},
               {"[Other]\nUseOtherAdb=1\n", false},
               {"[Tavro]\nApkVersion=1\n", false},
               {"UseOtherAdb=1\n[Tavro\n", false}};
  for (const auto& c : cases) {
    fs::remove(dir + "/Tavro.ini");
    // The temporary stream is closed at the end of this statement, so the text is in the file
    // before it is read.
    if (c.text)
      std::ofstream(dir + "/Tavro.ini") << c.text;
    EXPECT_EQ(ReadUseOtherAdb(dir), c.otherAdb) << (c.text ? c.text : "no file");
  }
  // A folder in the file's place cannot be read: as no file.
  fs::remove(dir + "/Tavro.ini");
  fs::create_directory(dir + "/Tavro.ini");
  EXPECT_FALSE(ReadUseOtherAdb(dir));
  fs::remove_all(dir);
}

}  // namespace
