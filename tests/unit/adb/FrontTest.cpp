// The bundle's adb server front under hostile local clients: malformed lengths, idle and surplus connections,
// requests that never complete, and a process out of descriptors.
#include "AdbEndToEnd.h"
#include "AdbFrontLimits.h"
#include "AdbLib/adb_front_socket.h"
#include "AdbLib/adb_words.h"
#include "adb/socket_spec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Resident memory the front may hold with 3,000 idle clients.
constexpr long kIdleFrontMemoryKiB = 32 * 1024;
// Each client costs this process a descriptor, so the test that uses this first asks
// RoomForDescriptors.
constexpr int kIdleClients = 3000;

// Based on the steady clock, so a change of the system time does not disturb the deadlines
// measured with it.
long Millis(Clock::time_point since)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

// Waits up to ms for the peer to close; true when it closed without sending anything.
bool ClosedWithin(int fd, int ms)
{
    // poll reports an arriving byte and a close alike, so the read below decides: a byte means an
    // answer, while end of stream or a reset counts as closed.
    pollfd p { fd, POLLIN, 0 };
    if (poll(&p, 1, ms) != 1)
        return false;
    char c;
    return recv(fd, &c, 1, 0) <= 0;
}

// The reply to host:version on a connection, or "" when none came within a second.
std::string VersionOn(int fd)
{
    // Accepts the negative result of a failed connect, so callers can pass a connect call straight
    // in.
    if (fd < 0)
        return "";
    std::string reply;
    // Sixteen bytes: the length 000c, which is 12, and the 12 characters of the request.
    if (send(fd, "000chost:version", 16, MSG_NOSIGNAL) == 16) {
        char buf[64];
        pollfd p { fd, POLLIN, 0 };
        auto start = Clock::now();
        // A full reply has 12 bytes: OKAY, four length digits and four version digits. It may come
        // in pieces, so reading goes on until then.
        while (reply.size() < 12 && Millis(start) < 1000 && poll(&p, 1, 1000) == 1) {
            ssize_t n = recv(fd, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            reply.append(buf, static_cast<size_t>(n));
        }
    }
    // Takes over the descriptor: the caller must not use or close it afterwards.
    close(fd);
    return reply;
}

std::string Version(int port) { return VersionOn(ConnectPort(port)); }

// Reaches the same front through its abstract local socket, whose name is worked out from the TCP
// port. A negative result means failure, and the error text is dropped.
int ConnectLocal(int port)
{
    std::string error;
    return socket_spec_connect("localabstract:" + AdbFrontSocketName(port), &error);
}

const char kVersionReply[] = "OKAY00040025";  // 37, the library's own version, on the local socket

// A version reply of four hex digits: the TCP port answers with the real server's version.
bool IsVersionReply(const std::string& reply)
{
    // Checks the form and not the number: OKAY00040029 passes, while a FAIL reply, a short one or
    // upper-case digits do not.
    return reply.size() == 12 && reply.compare(0, 8, "OKAY0004") == 0
        && reply.find_first_not_of("0123456789abcdef", 8) == std::string::npos;
}

// Returns what follows the name on its line, leading blanks and unit included, or an empty string
// when the process or the field is not there. std::stol copes with both the blanks and the unit.
std::string ProcField(pid_t pid, const char* name)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind(name, 0) == 0)
            return line.substr(strlen(name));
    return "";
}

// User and system time of a process, in clock ticks.
long CpuTicks(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The second field is the program name in parentheses, which may itself hold blanks or
    // parentheses. Cutting after the last one and its blank makes field 3 the first one read, so
    // the loop counts from there to 14 and 15.
    std::istringstream rest(text.substr(text.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14)
            utime = std::stol(field);
        if (i == 15)
            stime = std::stol(field);
    }
    return utime + stime;
}

int OpenDescriptors(pid_t pid)
{
    int n = 0;
    // Iterating throws if the process is gone, so the front must be running when this is called.
    for (auto& entry : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

// True when this process may hold `count` more descriptors (the soft limit raised as far as needed).
bool RoomForDescriptors(long count)
{
    rlimit limit {};
    getrlimit(RLIMIT_NOFILE, &limit);
    // The 256 on top cover descriptors that are already open: 3000 clients ask for a limit of
    // 3256.
    const rlim_t want = static_cast<rlim_t>(count + 256);
    if (limit.rlim_cur >= want)
        return true;
    // The soft limit cannot go above the hard one, so the answer is no and the calling test skips
    // itself.
    if (limit.rlim_max != RLIM_INFINITY && limit.rlim_max < want)
        return false;
    limit.rlim_cur = want;
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

// The front, started as the client starts it (its ready bytes on standard error), with Debian's adb behind it.
class Front {
public:
    // Starts the front in a child whose standard error is a pipe, then waits for its ready bytes.
    // If something fails, ready() stays false and the fixture reports it.
    explicit Front(int port)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(fds[1], STDERR_FILENO);
            close(fds[0]);
            close(fds[1]);
            // Set after the fork, so the port reaches the front without changing the environment
            // of the test process.
            setenv("ANDROID_ADB_SERVER_PORT", std::to_string(port).c_str(), 1);
            execl(TAVRO_ADB_FRONT, "adb", "fork-server", "server", static_cast<char*>(nullptr));
            // Reached only when execl fails. _exit leaves without running the exit handlers and
            // buffers inherited from the test process.
            _exit(127);
        }
        // The parent must give up its writing end, or a front that dies early would never show as
        // end of stream and the poll would last its full 15 seconds.
        close(fds[1]);
        char ready[3] = {};
        pollfd p { fds[0], POLLIN, 0 };
        ready_ = poll(&p, 1, 15000) == 1 && read(fds[0], ready, 3) == 3 && std::string(ready, 3) == "OK\n";
        close(fds[0]);
    }
    ~Front()
    {
        // Also keeps a pid of -1 away from kill, where it would mean every process that may be
        // signalled.
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);  // its real server follows it
        waitpid(pid_, nullptr, 0);
    }
    // A copy would hold the same pid and stop the process a second time.
    Front(const Front&) = delete;
    Front& operator=(const Front&) = delete;

    bool ready() const { return ready_; }
    pid_t pid() const { return pid_; }
    // kill with signal 0 also succeeds for a process that has exited but was not yet waited for,
    // so waitpid must say as well that it is still running.
    bool alive() const { return kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

// Gives each test its own front, port and home folder, so limits and connections used up by one
// test do not reach the next.
class AdbFront : public testing::Test {
protected:
    // Runs once, before any front of the suite is started, so that the fronts and the clients
    // share the same network.
    static void SetUpTestSuite() { EnterOwnNetwork(); }
    void SetUp() override
    {
        char tmpl[] = "/tmp/adbfrontXXXXXX";
        home_ = mkdtemp(tmpl);
        // Must come before the front is started, as the child takes its environment from this
        // process.
        setenv("HOME", home_.c_str(), 1);
        port_ = FreePort();
        front_ = std::make_unique<Front>(port_);
        ASSERT_TRUE(front_->ready()) << "the front did not start";
    }
    void TearDown() override
    {
        // Stops the front before its home folder is removed from under it.
        front_.reset();
        std::filesystem::remove_all(home_);
    }

    std::vector<int> Connect(int count)
    {
        std::vector<int> fds;
        // Failed connections are left out, so a caller that needs the full number has to compare
        // the size.
        for (int i = 0; i < count; ++i) {
            int fd = ConnectPort(port_);
            if (fd >= 0)
                fds.push_back(fd);
        }
        return fds;
    }
    static void CloseAll(std::vector<int>& fds)
    {
        for (int fd : fds)
            close(fd);
        fds.clear();
    }

    std::string home_;
    int port_ = 0;
    std::unique_ptr<Front> front_;
};

}  // namespace

TEST_F(AdbFront, MalformedLengthsCloseTheConnectionAndServingGoesOn)
{
    // The first four would pass a lenient number parser such as strtol with base 16, so the front
    // has to check the digits itself. 0000 is well formed but announces an empty request. 00c
    // makes the h of host the fourth digit.
    for (const char* length : { "-001", "+00c", "0x0c", " 00c", "zzzz", "0000", "00c" }) {
        int fd = ConnectPort(port_);
        ASSERT_GE(fd, 0);
        std::string request = std::string(length) + "host:version";
        ASSERT_EQ(send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
        // ClosedWithin is false if a single byte arrives, so the front must close without even a
        // FAIL reply.
        EXPECT_TRUE(ClosedWithin(fd, 2000)) << "length \"" << length << "\"";
        close(fd);
        EXPECT_TRUE(front_->alive()) << length;
        EXPECT_TRUE(IsVersionReply(Version(port_))) << "after \"" << length << "\"";
    }
}

TEST_F(AdbFront, ARequestNotCompleteInTimeIsClosed)
{
    int silent = ConnectPort(port_), partial = ConnectPort(port_);
    ASSERT_GE(silent, 0);
    ASSERT_GE(partial, 0);
    // Announces 12 bytes but delivers the 5 of "host:", so the request stays unfinished.
    ASSERT_EQ(send(partial, "000chost:", 9, MSG_NOSIGNAL), 9);
    auto start = Clock::now();
    EXPECT_TRUE(ClosedWithin(silent, kFrontRequestDeadlineMs + 3000));
    // The lower bound shows that the deadline closed the connection and not an immediate refusal;
    // 500 ms are left for timing differences.
    EXPECT_GE(Millis(start), kFrontRequestDeadlineMs - 500);
    // Opened together with the silent one, so its time is up as well and a short wait is enough.
    EXPECT_TRUE(ClosedWithin(partial, 1000));
    close(silent);
    close(partial);
    EXPECT_TRUE(IsVersionReply(Version(port_)));
}

TEST_F(AdbFront, IdleClientsLeaveItAnsweringWithinItsMemory)
{
    if (!RoomForDescriptors(kIdleClients))
        GTEST_SKIP() << "this process may not open " << kIdleClients << " descriptors";
    std::vector<int> idle = Connect(kIdleClients);
    ASSERT_EQ(idle.size(), static_cast<size_t>(kIdleClients));
    auto start = Clock::now();
    // A new client must be answered within a second while the idle ones stay connected.
    EXPECT_TRUE(IsVersionReply(Version(port_)));
    EXPECT_LT(Millis(start), 1000);
    const std::string field = ProcField(front_->pid(), "VmRSS:");
    // VmRSS is given in kB. A missing field becomes 0, which the check for more than 0 then
    // reports.
    const long rss = field.empty() ? 0 : std::stol(field);
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, kIdleFrontMemoryKiB) << "resident KiB with " << kIdleClients << " idle clients";
    CloseAll(idle);
}

TEST_F(AdbFront, ConnectionsBeyondTheBoundAreClosedNotQueued)
{
    if (!RoomForDescriptors(kFrontMaxConnections + 50))
        GTEST_SKIP() << "this process may not open " << kFrontMaxConnections << " descriptors";
    std::vector<int> held = Connect(kFrontMaxConnections);
    ASSERT_EQ(held.size(), static_cast<size_t>(kFrontMaxConnections));
    // The bound is now filled exactly, so this connection is one too many and yields no reply.
    EXPECT_EQ(Version(port_), "") << "a connection beyond the bound is closed";
    std::vector<int> extra = Connect(10);
    for (int fd : extra)
        EXPECT_TRUE(ClosedWithin(fd, 1000));
    CloseAll(extra);
    // Gives back ten places; the pause below leaves the front time to notice the closed
    // connections.
    for (int i = 0; i < 10; ++i) {
        close(held.back());
        held.pop_back();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(IsVersionReply(Version(port_))) << "room again once some closed";
    CloseAll(held);
}

TEST_F(AdbFront, OutOfDescriptorsPausesInsteadOfSpinning)
{
    const pid_t pid = front_->pid();
    rlimit before {};
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, nullptr, &before), 0);
    rlimit tight = before;
    // Lowers the soft limit of the running front to just above what it uses: 12 open descriptors
    // give a limit of 14.
    tight.rlim_cur = static_cast<rlim_t>(OpenDescriptors(pid) + 2);
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &tight, nullptr), 0);
    std::vector<int> clients = Connect(20);  // two are taken, the rest wait in the queue
    // Lets the front take what it can and run into the limit before the measurement starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const long ticks = CpuTicks(pid);
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long spent = CpuTicks(pid) - ticks;
    // At 100 ticks a second the bound is 20 ticks, or 200 ms of processor time. Retrying accept
    // without a pause would use nearly the whole second.
    EXPECT_LT(spent, sysconf(_SC_CLK_TCK) / 5) << "clock ticks spent in a second while out of descriptors";
    // The old limit is restored before the clients leave, so the front can take in the waiting
    // connections again.
    ASSERT_EQ(prlimit(pid, RLIMIT_NOFILE, &before, nullptr), 0);
    CloseAll(clients);
    EXPECT_TRUE(IsVersionReply(Version(port_))) << "serving again once descriptors are free";
    EXPECT_TRUE(front_->alive());
}

TEST_F(AdbFront, TheTcpPortTellsTheRealServersVersionAndTheLocalSocketOurs)
{
    // "Android Debug Bridge version 1.0.41": the server speaks protocol version 41.
    FILE* out = popen("adb version", "r");
    ASSERT_NE(out, nullptr);
    char line[256] = {};
    const bool read = fgets(line, sizeof line, out) != nullptr;
    pclose(out);
    ASSERT_TRUE(read);
    const std::string text = line;
    // The number after the last dot is the protocol version. For 1.0.41 that is 41, and std::stoi
    // stops at the line end; in four hexadecimal digits it becomes 0029, so OKAY00040029 is
    // expected.
    const size_t dot = text.rfind('.');
    ASSERT_NE(dot, std::string::npos) << text;
    char expected[16];
    snprintf(expected, sizeof expected, "OKAY0004%04x", std::stoi(text.substr(dot + 1)));
    EXPECT_EQ(Version(port_), expected);
    // The same question on the local socket must give the library's own version, whatever adb is
    // installed.
    EXPECT_EQ(VersionOn(ConnectLocal(port_)), kVersionReply);
}

TEST_F(AdbFront, TheLocalSocketServesItsOwnUserOnly)
{
    // First shows that the socket answers its own user, so that the silence in the child can be
    // put down to the other user.
    EXPECT_EQ(VersionOn(ConnectLocal(port_)), kVersionReply);
    if (getuid() != 0)
        GTEST_SKIP() << "another user's connection needs root to make";
    // Made before the fork, so the child asks for exactly this name even after it has changed its
    // user.
    const std::string spec = "localabstract:" + AdbFrontSocketName(port_);  // this user's front
    pid_t child = fork();
    if (child == 0) {
        // As another user: the front closes the connection without an answer.
        std::string error;
        // A failed setuid or connect leaves -1 and makes the child report failure, so a socket
        // that was never reached does not pass as a refusal.
        int fd = setuid(65534) == 0 ? socket_spec_connect(spec, &error) : -1;
        _exit(fd >= 0 && VersionOn(fd).empty() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The child passes its verdict through the exit code, as a gtest failure recorded there would
    // be lost with it; ending by a signal counts as failure too.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}
