// The command runner end to end: the bundle's adb server front, Debian's adb server and simulated phones,
// in a network namespace of the test's own where one can be made.
#include "AdbLib/ExecuteADBCommand.h"
#include "AdbLib/adb_words.h"
#include "AdbLib/commandline.h"
#include "AdbEndToEnd.h"
#include "AndroidSim.h"
#include "FakeAdbServer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <fstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Processes of the real adb server started for this test's home folder.
int RealServersFor(const std::string& home)
{
    int count = 0;
    DIR* proc = opendir("/proc");
    // If /proc cannot be opened the loop body is never entered and the count stays 0.
    for (dirent* e; proc != nullptr && (e = readdir(proc)) != nullptr;) {
        std::string dir = std::string("/proc/") + e->d_name;
        // An entry whose files cannot be opened or read gives empty texts, which match neither
        // test below, so it is simply not counted.
        std::ifstream cmd(dir + "/cmdline"), env(dir + "/environ");
        std::string cmdline((std::istreambuf_iterator<char>(cmd)), {});
        std::string environ_text((std::istreambuf_iterator<char>(env)), {});
        // The entries of environ end in a zero byte. Including it in the search keeps a home of
        // /tmp/a from matching a process whose home is /tmp/ab.
        if (cmdline.find("nodaemon") != std::string::npos
            && environ_text.find("HOME=" + home + '\0') != std::string::npos)
            ++count;
    }
    if (proc != nullptr)
        closedir(proc);
    return count;
}

}  // namespace

TEST_F(AdbEndToEnd, FirstCommandStartsTheBundleServer)
{
    // Both streams are captured because the start-up notices belong on standard error, while
    // standard output and the returned text must stay empty.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    std::string out = Adb("devices");
    std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_NE(printed.find("* daemon started successfully *"), std::string::npos) << printed;
    EXPECT_EQ(out, "") << "no phone yet";
    // A server that does not know this word answers with an error, so getting the word back shows
    // that the bundle's own server is running.
    EXPECT_EQ(Adb(TAVRO_ADB_IDENTITY_WORD), TAVRO_ADB_IDENTITY_WORD);
}

TEST_F(AdbEndToEnd, PhoneOnTheFirstEmulatorPortIsFoundWithoutConnect)
{
    if (!s_ownNetwork)
        GTEST_SKIP() << "port 5555 is shared outside a network namespace of our own";
    // The server looks for emulators when it starts: the phone comes first.
    AndroidSim phone("EMU1", std::string(), 5555);
    testing::internal::CaptureStderr();
    Adb("devices");  // starts the library's own server
    testing::internal::GetCapturedStderr();
    std::string out;
    // Polls for up to 100 rounds with 100 ms between them, about ten seconds plus the time of the
    // commands. The assignment inside the condition leaves the last listing in out for the check.
    // The phone listens on 5555 and adb names an emulator after the port below it, hence
    // emulator-5554.
    for (int i = 0; i < 100 && (out = Adb("devices")).find("emulator-5554\tdevice\n") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_NE(out.find("emulator-5554\tdevice\n"), std::string::npos) << out;
    EXPECT_EQ(Adb("-s emulator-5554 shell getprop ro.serialno"), "EMU1\n");
}

TEST_F(AdbEndToEnd, DevicesShellAndExitCodes)
{
    AndroidSim& phone = AddPhone("SIMA");
    // Adb takes one line of text that is split into words, so the serial is quoted here; AdbResult
    // below takes separate words and gets it bare.
    std::string s = AdbQuoteWord(phone.serial());
    EXPECT_EQ(Adb("-s " + s + " shell getprop ro.serialno"), "SIMA\n");
    EXPECT_NE(
        Adb("-s " + s + " shell dumpsys package com.zentrova.orlinde").find("versionCode=120"), std::string::npos);
    EXPECT_EQ(Adb("-s " + s + " shell ls /sdcard/Download"), "hello.txt\n");

    // One byte in each thousand is a letter that moves on with its position: offset 27000 gives 27
    // % 26 = 1, so B. A lost or swapped block would therefore show in the comparison, which plain
    // filler would hide.
    std::string big(300000, 'x');
    for (size_t i = 0; i < big.size(); i += 1000)
        big[i] = static_cast<char>('A' + (i / 1000) % 26);
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // the phone reads it.
    std::ofstream(phone.PhoneFile("/sdcard/big.bin"), std::ios::binary) << big;
    EXPECT_EQ(Adb("-s " + s + " shell cat /sdcard/big.bin"), big);

    std::string serial = phone.serial();
    std::string out;
    testing::internal::CaptureStderr();
    // The exit code of the command on the phone becomes the result: 1 from cat for a missing file,
    // and 127 from the shell for an unknown command.
    EXPECT_EQ(AdbResult({ "-s", serial.c_str(), "shell", "cat", "/nope" }, &out), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(out, "") << "standard error stays out of the output";
    EXPECT_NE(err.find("No such file"), std::string::npos);
    EXPECT_EQ(AdbResult({ "-s", serial.c_str(), "shell", "nosuchtool" }, &out), 127);

    // The state comes back without a line end, unlike the two service replies that follow.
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
    // Picked beforehand so that the port reported by the server has a known value to be compared
    // with.
    int local = FreePort();
    std::string out
        = Adb("-s " + AdbQuoteWord(phone.serial()) + " forward tcp:" + std::to_string(local) + " tcp:22283");
    EXPECT_EQ(out, std::to_string(local) + "\n") << "the server names the port it listens on";
    // Connects to the forwarded port on this machine; the phone's end sends back what it receives,
    // so the echo proves both directions.
    int fd = ConnectPort(local);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(send(fd, "ping", 4, 0), 4);
    char buf[8] = {};
    size_t got = 0;
    // TCP may deliver the four bytes in pieces, so reading goes on until they are there or the
    // peer closes. The buffer has room for eight, so surplus bytes would show up in the comparison
    // too.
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
    // Shows that the port was open before the kill, which gives the failed connection below its
    // meaning.
    int fd = ConnectPort(ServerPort());
    ASSERT_GE(fd, 0);
    close(fd);

    Adb("kill-server");
    // There is no wait in between: when kill-server returns, the port must already be closed and
    // the real server gone.
    EXPECT_LT(ConnectPort(ServerPort()), 0) << "the front stopped";
    EXPECT_EQ(RealServersFor(home_), 0) << "the real server stopped with it";
    std::string out = "keep";
    testing::internal::CaptureStderr();
    // A second kill finds nothing to stop, and must report that without touching the caller's
    // text.
    ExecuteADBCommand("kill-server", out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "* server not running *\n");
    EXPECT_EQ(out, "keep");
}

TEST_F(AdbEndToEnd, CloseWordStopsTheFront)
{
    Adb("devices");
    // The close word is answered with empty text and has the same effect as kill-server, on the
    // front and on the real server behind it.
    EXPECT_EQ(Adb(TAVRO_ADB_CLOSE_WORD), "");
    EXPECT_LT(ConnectPort(ServerPort()), 0);
    EXPECT_EQ(RealServersFor(home_), 0);
}

TEST_F(AdbEndToEnd, ForeignServerOfAnotherVersionIsReplaced)
{
    {
        FakeAdbServer foreign(ServerPort());
        // Replaces the default version reply. The digits are hexadecimal, so 0029 is 2 * 16 + 9 =
        // 41, against the library's 37.
        foreign.On("host:version", FakeAdbServer::Okay("0029"));
        foreign.On("host:kill", "OKAY");
        // The fake server only records host:kill and would go on listening. This thread closes it
        // once the version check and the kill have come, or after about a second, so that the port
        // becomes free for the new server.
        std::thread closer([&foreign] {
            foreign.WaitRequests(2);
            foreign.Close();
        });
        testing::internal::CaptureStderr();
        std::string out = Adb(TAVRO_ADB_IDENTITY_WORD);
        std::string printed = testing::internal::GetCapturedStderr();
        // The thread holds a reference to foreign, so it must end before the scope does.
        closer.join();
        // The foreign server may still hold its port for a moment; the first try can lose that race.
        if (out != TAVRO_ADB_IDENTITY_WORD)
            out = Adb(TAVRO_ADB_IDENTITY_WORD);
        EXPECT_EQ(out, TAVRO_ADB_IDENTITY_WORD);
        EXPECT_NE(printed.find("adb server version (41) doesn't match this client (37); killing..."), std::string::npos)
            << printed;
    }
    // The port has to be free for the next fake server, whose constructor aborts if it cannot
    // bind.
    Adb("kill-server");
    // This one keeps the default reply 0025, which is 37. The versions match, so it is left
    // running and its refusal of the word reaches the caller.
    FakeAdbServer same_version(ServerPort());
    std::string out = Adb(TAVRO_ADB_IDENTITY_WORD);
    EXPECT_NE(out, TAVRO_ADB_IDENTITY_WORD);
    EXPECT_NE(out.find("error: unknown host service"), std::string::npos) << out;
}

TEST_F(AdbEndToEnd, ConcurrentCommandsOnTwoPhones)
{
    AndroidSim& a = AddPhone("PHONEA");
    AndroidSim& b = AddPhone("PHONEB");
    // Threads count mismatches here, and the one assertion is made after they have been joined.
    std::atomic<int> wrong { 0 };
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while the threads run.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 8; ++i) {
                // Neighbouring threads start on different phones: thread 0 asks a, b, a and thread
                // 1 asks b, a, b. Replies mixed up between connections would carry the wrong
                // serial.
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
