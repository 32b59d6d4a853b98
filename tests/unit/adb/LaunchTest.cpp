// Server launch handshake, server program path, version text and packet helpers.
#include "AdbLib/adb_call.h"
#include "AdbLib/adb_launch.h"
#include "TestBundle.h"
#include "adb/adb_packet.h"

#include "WriteLog.h"

#include <gtest/gtest.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <unistd.h>

// Checks how the server is started and found, and two small helpers beside it. The handshake test
// puts short shell scripts in the server's place and expects launch_server to succeed only after a
// complete "OK" line on their error stream. Failures must reach the caller through the string
// given to AdbCallScope, while the program's path goes to the log file. The log and the
// environment belong to the whole process, so the tests set them up themselves.
TEST(LaunchServer, HandshakeTable)
{
    struct Row {
        const char* name;
        const char* script;
        int result;
        const char* message;
    } rows[] = {
        { "OK at once", "printf 'OK\\n' >&2", 0, "" },
        { "OK in two writes", "printf 'OK' >&2; sleep 0.2; printf '\\n' >&2", 0, "" },
        { "no newline", "printf 'OK' >&2", -1, "ADB server didn't ACK\n" },
        { "nothing, then exit", "exit 0", -1, "ADB server didn't ACK\n" },
        { "missing program", "", -1, "ADB server didn't ACK\n" },
    };
    char logDir[] = "/tmp/adblaunchXXXXXX";
    ASSERT_NE(mkdtemp(logDir), nullptr);
    const std::string logPath = std::string(logDir) + "/TavroVestrel.log";
    CWriteLog::Get()->InitLog(logPath.c_str(), 1);
    // The row with two writes leaves 0.2 s between "OK" and the newline, so a reader that takes
    // one piece for the whole answer would fail it.
    for (const Row& row : rows) {
        TestBundle bundle("ZentrovaAndroidDaemon", row.script);
        std::string out;
        // Must be in place before the launch, since the message is expected in out.
        AdbCallScope scope(&out);
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int rc = launch_server("tcp:5037");
        // Joined so that one search covers both streams.
        std::string printed = testing::internal::GetCapturedStdout();
        printed += testing::internal::GetCapturedStderr();
        EXPECT_EQ(rc, row.result) << row.name;
        EXPECT_EQ(out, row.message) << row.name;
        // The program's path goes to the log, not to the host's standard streams.
        const std::string line = "path:" + bundle.root() + "/Orlinde.app/Contents/Resources/ZentrovaAndroidDaemon";
        EXPECT_EQ(printed.find("path:"), std::string::npos) << row.name;
        std::ostringstream log;
        log << std::ifstream(logPath).rdbuf();
        EXPECT_NE(log.str().find(line + "-------------"), std::string::npos) << row.name;
    }
    std::filesystem::remove_all(logDir);
}

TEST(LaunchServer, ProgramPath)
{
    const char* was = getenv("TAVRO_EXE_PATH");
    // Copied, because setenv may invalidate the pointer that getenv returned.
    const std::string saved = was ? was : "";
    setenv("TAVRO_EXE_PATH", "/A.app/Contents/Tools/H.app/Contents/MacOS/H", 1);
    // Dropping the last five components leaves "/A.app/Contents", the outer bundle. The path
    // "/a/b/c/d" below has only four and gives an empty result.
    EXPECT_EQ(adb_server_program_path(), "/A.app/Contents/Resources/ZentrovaAndroidDaemon");
    setenv("TAVRO_EXE_PATH", "/a/b/c/d", 1);
    EXPECT_EQ(adb_server_program_path(), "");
    setenv("TAVRO_EXE_PATH", saved.c_str(), 1);
}

TEST(AdbVersion, TwoLines) { EXPECT_EQ(adb_version(), "Android Debug Bridge version 1.0.37\nRevision 0\n"); }

TEST(Apacket, Checksum)
{
    // The deleter hands the packet back even when an ASSERT leaves the test early.
    std::unique_ptr<apacket, void (*)(apacket*)> p(get_apacket(), put_apacket);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->msg.command, 0u);
    EXPECT_EQ(calculate_apacket_checksum(p.get()), 0u);
    p->data[0] = static_cast<char>(0xff);
    p->data[1] = static_cast<char>(0xff);
    p->data[2] = 1;
    p->msg.data_length = 3;
    // 255 + 255 + 1 = 511. Bytes added as signed chars would give -1 - 1 + 1 = -1 instead.
    EXPECT_EQ(calculate_apacket_checksum(p.get()), 511u);
}
