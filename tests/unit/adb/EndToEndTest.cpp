// The command runner end to end: the bundle's adb server front, Debian's adb server and simulated phones,
// in a network namespace of the test's own where one can be made.
#include "AdbLib/ExecuteADBCommand.h"
#include "AdbLib/adb_words.h"
#include "AdbLib/commandline.h"
#include "AndroidSim.h"
#include "FakeAdbServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Moves the process into a fresh network namespace with its loopback up; false when that is not allowed.
bool EnterOwnNetwork()
{
    if (unshare(CLONE_NEWNET) != 0)
        return false;
    int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ifreq ifr{};
    strncpy(ifr.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = fd >= 0 && ioctl(fd, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags |= IFF_UP, ioctl(fd, SIOCSIFFLAGS, &ifr) == 0);
    if (fd >= 0)
        close(fd);
    return up;
}

int FreePort()
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    socklen_t len = sizeof(addr);
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    close(fd);
    return ntohs(addr.sin_port);
}

int ConnectPort(int port)
{
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

std::string Adb(const std::string& line)
{
    std::string out;
    ExecuteADBCommand(line, out);
    return out;
}

int AdbResult(std::vector<const char*> words, std::string* out)
{
    return adb_commandline(static_cast<int>(words.size()), words.data(), *out);
}

// Processes of the real adb server started for this test's home folder.
int RealServersFor(const std::string& home)
{
    int count = 0;
    DIR* proc = opendir("/proc");
    for (dirent* e; proc != nullptr && (e = readdir(proc)) != nullptr;) {
        std::string dir = std::string("/proc/") + e->d_name;
        std::ifstream cmd(dir + "/cmdline"), env(dir + "/environ");
        std::string cmdline((std::istreambuf_iterator<char>(cmd)), {});
        std::string environ_text((std::istreambuf_iterator<char>(env)), {});
        if (cmdline.find("nodaemon") != std::string::npos &&
            environ_text.find("HOME=" + home + '\0') != std::string::npos)
            ++count;
    }
    if (proc != nullptr)
        closedir(proc);
    return count;
}

class AdbEndToEnd : public testing::Test {
protected:
    static void SetUpTestSuite() { s_ownNetwork = EnterOwnNetwork(); }

    void SetUp() override
    {
        char tmpl[] = "/tmp/adbhomeXXXXXX";
        home_ = mkdtemp(tmpl);
        setenv("HOME", home_.c_str(), 1);
        unsetenv("ANDROID_SERIAL");
        if (s_ownNetwork)
            unsetenv("ANDROID_ADB_SERVER_PORT");  // the default port 5037, alone in this namespace
        else
            setenv("ANDROID_ADB_SERVER_PORT", std::to_string(FreePort()).c_str(), 1);
    }

    void TearDown() override
    {
        testing::internal::CaptureStderr();
        Adb("kill-server");
        testing::internal::GetCapturedStderr();
        phones_.clear();
        std::filesystem::remove_all(home_);
    }

    int ServerPort() const
    {
        const char* text = getenv("ANDROID_ADB_SERVER_PORT");
        return text != nullptr ? atoi(text) : TAVRO_ADB_DEFAULT_PORT;
    }

    // Starts a phone and connects the adb server to it; waits until it is listed as a device.
    AndroidSim& AddPhone(const std::string& serialno)
    {
        phones_.push_back(std::make_unique<AndroidSim>(serialno));
        AndroidSim& phone = *phones_.back();
        EXPECT_NE(Adb("connect 127.0.0.1:" + std::to_string(phone.port())).find("connected to"), std::string::npos);
        for (int i = 0; i < 100; ++i) {
            if (Adb("devices").find(phone.serial() + "\tdevice\n") != std::string::npos)
                return phone;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "phone " << phone.serial() << " never came online";
        return phone;
    }

    static bool s_ownNetwork;
    std::string home_;
    std::vector<std::unique_ptr<AndroidSim>> phones_;
};

bool AdbEndToEnd::s_ownNetwork = false;

} // namespace

TEST_F(AdbEndToEnd, FirstCommandStartsTheBundleServer)
{
    testing::internal::CaptureStdout();
    std::string out = Adb("devices");
    std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_NE(printed.find("* daemon started successfully *"), std::string::npos) << printed;
    EXPECT_EQ(out, "") << "no phone yet";
    EXPECT_EQ(Adb(TAVRO_ADB_IDENTITY_WORD), TAVRO_ADB_IDENTITY_WORD);
}

TEST_F(AdbEndToEnd, DevicesShellAndExitCodes)
{
    AndroidSim& phone = AddPhone("SIMA");
    std::string s = AdbQuoteWord(phone.serial());
    EXPECT_EQ(Adb("-s " + s + " shell getprop ro.serialno"), "SIMA\n");
    EXPECT_NE(Adb("-s " + s + " shell dumpsys package com.zentrova.orlinde").find("versionCode=120"),
              std::string::npos);
    EXPECT_EQ(Adb("-s " + s + " shell ls /sdcard/Download"), "hello.txt\n");

    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 1000)
        big[i] = static_cast<char>('A' + (i / 1000) % 26);
    std::ofstream(phone.PhoneFile("/sdcard/big.bin"), std::ios::binary) << big;
    EXPECT_EQ(Adb("-s " + s + " shell cat /sdcard/big.bin"), big);

    std::string serial = phone.serial();
    std::string out;
    testing::internal::CaptureStderr();
    EXPECT_EQ(AdbResult({"-s", serial.c_str(), "shell", "cat", "/nope"}, &out), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "") << "standard error stays out of the output";
    EXPECT_NE(err.find("No such file"), std::string::npos);
    EXPECT_EQ(AdbResult({"-s", serial.c_str(), "shell", "nosuchtool"}, &out), 127);

    EXPECT_EQ(Adb("-s " + s + " get-state"), "device");
    EXPECT_EQ(Adb("-s " + s + " remount"), "remount succeeded\n");
    EXPECT_EQ(Adb("-s " + s + " tcpip 5555"), "restarting in TCP mode port: 5555\n");

    out.clear();
    Adb("-s \"no-such-phone\" shell id").swap(out);
    EXPECT_NE(out.find("error: device 'no-such-phone' not found"), std::string::npos) << out;
}

TEST_F(AdbEndToEnd, ForwardReachesThePhonePort)
{
    AndroidSim& phone = AddPhone("SIMF");
    int local = FreePort();
    std::string out = Adb("-s " + AdbQuoteWord(phone.serial()) + " forward tcp:" + std::to_string(local) + " tcp:22283");
    EXPECT_EQ(out, "");
    int fd = ConnectPort(local);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "ping", 4, 0), 4);
    char buf[8] = {};
    size_t got = 0;
    while (got < 4) {
        ssize_t n = recv(fd, buf + got, sizeof(buf) - got, 0);
        if (n <= 0)
            break;
        got += static_cast<size_t>(n);
    }
    close(fd);
    EXPECT_EQ(std::string(buf, got), "ping");

    out = Adb("-s " + AdbQuoteWord(phone.serial()) + " forward tcp:" + std::to_string(local) + " nonsense:1");
    EXPECT_NE(out.find("error: invalid remote specification"), std::string::npos) << out;
}

TEST_F(AdbEndToEnd, KillServerStopsFrontAndRealServer)
{
    Adb("devices");
    EXPECT_EQ(RealServersFor(home_), 1);
    int fd = ConnectPort(ServerPort());
    ASSERT_GE(fd, 0);
    close(fd);

    Adb("kill-server");
    EXPECT_LT(ConnectPort(ServerPort()), 0) << "the front stopped";
    EXPECT_EQ(RealServersFor(home_), 0) << "the real server stopped with it";
    std::string out = "keep";
    testing::internal::CaptureStderr();
    ExecuteADBCommand("kill-server", out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "* server not running *\n");
    EXPECT_EQ(out, "keep");
}

TEST_F(AdbEndToEnd, CloseWordStopsTheFront)
{
    Adb("devices");
    EXPECT_EQ(Adb(TAVRO_ADB_CLOSE_WORD), "");
    EXPECT_LT(ConnectPort(ServerPort()), 0);
    EXPECT_EQ(RealServersFor(home_), 0);
}

TEST_F(AdbEndToEnd, ForeignServerOfAnotherVersionIsReplaced)
{
    {
        FakeAdbServer foreign(ServerPort());
        foreign.On("host:version", FakeAdbServer::Okay("0029"));
        foreign.On("host:kill", "OKAY");
        std::thread closer([&foreign] {
            foreign.WaitRequests(2);
            foreign.Close();
        });
        testing::internal::CaptureStdout();
        std::string out = Adb(TAVRO_ADB_IDENTITY_WORD);
        std::string printed = testing::internal::GetCapturedStdout();
        closer.join();
        // The foreign server may still hold its port for a moment; the first try can lose that race.
        if (out != TAVRO_ADB_IDENTITY_WORD)
            out = Adb(TAVRO_ADB_IDENTITY_WORD);
        EXPECT_EQ(out, TAVRO_ADB_IDENTITY_WORD);
        EXPECT_NE(printed.find("adb server version (41) doesn't match this client (37); killing..."),
                  std::string::npos) << printed;
    }
    Adb("kill-server");
    FakeAdbServer same_version(ServerPort());
    std::string out = Adb(TAVRO_ADB_IDENTITY_WORD);
    EXPECT_NE(out, TAVRO_ADB_IDENTITY_WORD);
    EXPECT_NE(out.find("error: unknown host service"), std::string::npos) << out;
}

TEST_F(AdbEndToEnd, ConcurrentCommandsOnTwoPhones)
{
    AndroidSim& a = AddPhone("PHONEA");
    AndroidSim& b = AddPhone("PHONEB");
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                bool first = (i + t) % 2 == 0;
                const AndroidSim& phone = first ? a : b;
                std::string out = Adb("-s " + AdbQuoteWord(phone.serial()) + " shell getprop ro.serialno");
                if (out != (first ? "PHONEA\n" : "PHONEB\n"))
                    ++wrong;
            }
        });
    }
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(wrong, 0);
}
