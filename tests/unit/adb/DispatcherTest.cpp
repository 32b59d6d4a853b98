// Command dispatcher: global options, server address, and what each command word sends and returns.
#include "AdbLib/adb_words.h"
#include "AdbLib/commandline.h"
#include "FakeAdbServer.h"

#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>

namespace {

// What one command run leaves behind. The requests field holds what this run alone sent, so a test
// can compare the whole list instead of searching it.
struct CallResult {
    int result;
    std::string out;
    std::vector<std::string> requests;  // without the version checks
};

// Runs one command line through adb_commandline and gathers its effects. out is taken by value, so
// the text passed in is a seed: finding it again at the front of CallResult::out shows that the
// command appended, and its absence shows that the command replaced the text.
CallResult RunWords(FakeAdbServer& server, std::vector<const char*> words, std::string out = "")
{
    // The fake server's log grows through the whole test, so the count before the call marks where
    // this run's requests begin.
    size_t before = server.Requests().size();
    testing::internal::CaptureStdout();
    int rc = adb_commandline(static_cast<int>(words.size()), words.data(), out);
    // Standard output belongs to the process that loads the library: a command never writes there.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << words[0];
    std::vector<std::string> all = server.Requests();
    std::vector<std::string> sent;
    // Version checks are dropped here because the dispatcher may make them before the real
    // request; an empty list therefore means that no command request was sent, not that the server
    // was never contacted.
    for (size_t i = before; i < all.size(); ++i) {
        if (all[i] != "host:version")
            sent.push_back(all[i]);
    }
    return CallResult { rc, out, sent };
}

// Every test gets a fresh fixture and so a fresh fake server, whose constructor points
// ANDROID_ADB_SERVER_PORT at itself. That variable is how the commands under test find it.
class DispatcherTest : public testing::Test {
protected:
    void SetUp() override
    {
        // These variables could change the target device or the server address. They live in the
        // process, so a value such as the ENV serial that OptionTable sets would otherwise reach
        // the next test too.
        unsetenv("ANDROID_SERIAL");
        unsetenv("ADB_SERVER_SOCKET");
        unsetenv("ANDROID_ADB_SERVER_ADDRESS");
        server_.On("host:devices", FakeAdbServer::Okay("S1\tdevice\n"));
        server_.On("host:devices-l", FakeAdbServer::Okay("S1\tdevice usb:1\n"));
        server_.On("host:" TAVRO_ADB_IDENTITY_WORD, FakeAdbServer::Okay(TAVRO_ADB_IDENTITY_WORD));
        // A forward request is answered by two status words. With tcp:0 the second is followed by
        // the port as length-prefixed text, here 000541234.
        server_.On("host-serial:S1:forward:tcp:22300;tcp:22283", "OKAYOKAY");
        server_.On("host-serial:S1:forward:tcp:0;tcp:22283", "OKAYOKAY" + FakeAdbServer::Proto("41234"));
        // The first status is OKAY and the refusal comes in the second, so a client that stops
        // reading after the first OKAY would miss the error.
        server_.On("host-serial:BUSY:forward:tcp:22300;tcp:22283",
            "OKAY" + FakeAdbServer::Fail("cannot bind listener: Address already in use"));
        server_.On("host-usb:list-forward", FakeAdbServer::Okay("S1 tcp:1 tcp:2\n"));
        server_.On("host-serial:S1:features", FakeAdbServer::Okay("shell_v2,cmd,fixed_push_mkdir"));
        server_.On("reboot:", "OKAY");
        server_.On("reboot:bootloader", "OKAY");
        server_.On("reverse:killforward-all", "OKAYOKAY");
    }
    FakeAdbServer server_;
};

}  // namespace

TEST_F(DispatcherTest, HostQueries)
{
    // The seed "old" is gone from the expected output: a successful devices query replaces the
    // caller's text.
    CallResult r = RunWords(server_, { "devices" }, "old");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "S1\tdevice\n");
    EXPECT_EQ(r.requests, std::vector<std::string> { "host:devices" });

    r = RunWords(server_, { "devices", "-l" });
    EXPECT_EQ(r.requests, std::vector<std::string> { "host:devices-l" });

    // The bad option is refused before a device query is sent, and the usage text is appended to
    // the seed, unlike the successful query above.
    r = RunWords(server_, { "devices", "-x" }, "old");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "oldUsage: adb devices [-l]\n");
    EXPECT_TRUE(r.requests.empty());

    r = RunWords(server_, { TAVRO_ADB_IDENTITY_WORD });
    EXPECT_EQ(r.out, TAVRO_ADB_IDENTITY_WORD);

    // SetUp scripts no reply for this word, so the fake server answers with its default FAIL. The
    // dispatcher must turn the reason into an "error: " line and a result of 1.
    r = RunWords(server_, { TAVRO_ADB_CLOSE_WORD }, "");
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.requests, std::vector<std::string> { "host:" TAVRO_ADB_CLOSE_WORD });
    EXPECT_EQ(r.out, "error: unknown host service\n") << "a refusal reaches the caller";

    // Without an address the service name still ends in its colon.
    r = RunWords(server_, { "disconnect" });
    EXPECT_EQ(r.requests, std::vector<std::string> { "host:disconnect:" });
    r = RunWords(server_, { "connect", "a", "b" });
    EXPECT_EQ(r.out, "Usage: adb connect <host>[:<port>]\n");
}

// Checks how options choose the host prefix. Each row ends with 1, either because the words are
// refused or because the fake server has no reply for the request, so the requests column is what
// tells the rows apart.
TEST_F(DispatcherTest, OptionTable)
{
    // Set for every row, so the rows with -s, -d or -e also show that an option on the command
    // line wins over the environment.
    setenv("ANDROID_SERIAL", "ENV", 1);
    struct Row {
        const char* name;
        std::vector<const char*> words;
        int result;
        std::vector<std::string> requests;
    } rows[] = {
        { "digits attached to -s", { "-s123", "get-state" }, 1, { "host-serial:123:get-state" } },
        { "letters attached to -s", { "-sabc", "get-state" }, 1, {} },
        { "-s last", { "-s" }, 1, {} },
        { "-d ignores ANDROID_SERIAL", { "-d", "get-state" }, 1, { "host-usb:get-state" } },
        { "-e is local", { "-e", "get-serialno" }, 1, { "host-local:get-serialno" } },
        { "ANDROID_SERIAL by default", { "get-devpath" }, 1, { "host-serial:ENV:get-devpath" } },
        { "server words skipped", { "server", "nodaemon", "fork-server", "-s", "X", "get-state" }, 1,
            { "host-serial:X:get-state" } },
        { "bad reply fd", { "--reply-fd", "2", "devices" }, 1, {} },
        { "options only", { "-d", "-a" }, 1, {} },
        { "unknown word", { "shortcut", "/tmp/x.png" }, 1, {} },
        { "tcpip without port", { "tcpip" }, 1, {} },
        { "reconnect with two words", { "reconnect", "device", "x" }, 1, {} },
        { "forward --remove without LOCAL", { "forward", "--remove" }, 1, {} },
    };
    for (const Row& row : rows) {
        CallResult r = RunWords(server_, row.words);
        EXPECT_EQ(r.result, row.result) << row.name;
        EXPECT_EQ(r.requests, row.requests) << row.name;
    }
}

// Checks where the server port comes from and which values are refused. The fake server's own port
// is the good value; a row reaches the server only if the dispatcher settled on that port.
TEST_F(DispatcherTest, ServerPortTable)
{
    char hex[16];
    // Builds the hexadecimal form of the port, for example 0x571c for 22300, since -P is expected
    // to take that as well as decimal.
    snprintf(hex, sizeof(hex), "0x%x", server_.port());
    std::string decimal = std::to_string(server_.port());
    // The rows keep bare pointers into these strings, so the strings must outlive the table and
    // stay unchanged.
    std::string attached = "-P" + decimal;
    std::string socket_text = "tcp:" + decimal;
    struct Row {
        std::vector<const char*> words;
        // Where -P or -L gives the good port, this is "1", so success shows that the option won.
        // Where -P is malformed, this is the good port, so failure shows that there is no fallback
        // to it.
        const char* env_port;
        bool reaches_server;
        const char* message;
    } rows[] = {
        { { "-P", hex, "devices" }, "1", true, "" },
        { { attached.c_str(), "devices" }, "1", true, "" },
        { { "devices" }, decimal.c_str(), true, "" },
        { { "devices" }, "0", false, "must be a positive number less than 65535. Got \"0\"" },
        { { "devices" }, "65536", false, "Got \"65536\"" },
        { { "devices" }, "12ab", false, "Got \"12ab\"" },
        { { "-P", "12ab", "devices" }, decimal.c_str(), false, "Got \"12ab\"" },
        { { "-L", "tcp:1", "-H", "localhost", "devices" }, decimal.c_str(), false,
            "adb: -L is incompatible with -H or -P" },
        { { "-L", socket_text.c_str(), "devices" }, "1", true, "" },
    };
    for (const Row& row : rows) {
        // Overwrites the value that the fake server's constructor set; RunWords then runs with
        // this row's port.
        setenv("ANDROID_ADB_SERVER_PORT", row.env_port, 1);
        CallResult r = RunWords(server_, row.words);
        // A devices request in the log is the proof that the right port was used, since the fake
        // server listens on no other.
        EXPECT_EQ(!r.requests.empty(), row.reaches_server) << row.env_port << " " << r.out;
        EXPECT_NE(r.out.find(row.message), std::string::npos) << r.out;
        EXPECT_EQ(r.result, row.reaches_server ? 0 : 1);
    }
    // 65535 is accepted (nothing listens there, so the launch is tried and fails).
    setenv("ANDROID_ADB_SERVER_PORT", "65535", 1);
    // The path names nothing that exists, so the launch ends in the connection error expected
    // below instead of a running server.
    setenv("TAVRO_EXE_PATH", "/nonexistent/a/b/c/d/e/f", 1);
    testing::internal::CaptureStderr();
    CallResult r = RunWords(server_, { "devices" });
    testing::internal::GetCapturedStderr();
    EXPECT_NE(r.out.find("cannot connect to daemon"), std::string::npos) << r.out;
    // Points the environment back at the fake server, as 65535 would otherwise stay set for the
    // process.
    setenv("ANDROID_ADB_SERVER_PORT", decimal.c_str(), 1);
}

TEST_F(DispatcherTest, ForwardAndDeviceServices)
{
    // The scripted reply is two OKAYs with no port text, so nothing is added and the seed comes
    // back unchanged.
    CallResult r = RunWords(server_, { "-s", "S1", "forward", "tcp:22300", "tcp:22283" }, "keep");
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out, "keep");
    EXPECT_EQ(r.requests, std::vector<std::string> { "host-serial:S1:forward:tcp:22300;tcp:22283" });

    // Port 0 leaves the choice to the server, and the port it names is printed as a line of its
    // own.
    r = RunWords(server_, { "-s", "S1", "forward", "tcp:0", "tcp:22283" });
    EXPECT_EQ(r.out, "41234\n");

    r = RunWords(server_, { "-s", "BUSY", "forward", "tcp:22300", "tcp:22283" });
    EXPECT_EQ(r.result, 1);
    EXPECT_EQ(r.out, "error: cannot bind listener: Address already in use\n");

    // The local side is checked before sending: a port that is not a number yields an error and no
    // forward request.
    r = RunWords(server_, { "-s", "S1", "forward", "tcp:x", "tcp:22283" });
    EXPECT_EQ(r.result, 1);
    EXPECT_TRUE(r.requests.empty());

    r = RunWords(server_, { "-d", "forward", "--list" });
    EXPECT_EQ(r.out, "S1 tcp:1 tcp:2\n");
    EXPECT_EQ(r.requests, std::vector<std::string> { "host-usb:list-forward" });

    // A device service takes two requests on one connection, first the transport and then the
    // service. The fake server accepts the unscripted transport request by itself.
    r = RunWords(server_, { "reverse", "--remove-all" });
    EXPECT_EQ(r.requests, (std::vector<std::string> { "host:transport-any", "reverse:killforward-all" }));

    r = RunWords(server_, { "-s", "S1", "reboot" });
    EXPECT_EQ(r.requests, (std::vector<std::string> { "host:transport:S1", "reboot:" }));
    r = RunWords(server_, { "-s", "S1", "reboot", "bootloader" });
    // The transport request comes first, so the service is the last entry.
    EXPECT_EQ(r.requests.back(), "reboot:bootloader");
    r = RunWords(server_, { "-s", "S1", "reboot-bootloader" });
    EXPECT_EQ(r.requests.back(), "reboot:bootloader");

    // The scripted list is shell_v2,cmd,fixed_push_mkdir. The expected output has the first two in
    // sorted order, one to a line, and leaves out the third.
    r = RunWords(server_, { "-s", "S1", "features" }, "keep");
    EXPECT_EQ(r.out, "keepcmd\nshell_v2\n");

    r = RunWords(server_, { "version" }, "keep");
    EXPECT_EQ(r.out, "keepAndroid Debug Bridge version 1.0.37\nRevision 0\n");
}

// Stopping a server that is not there counts as success. The notice goes to standard error and the
// caller's text stays untouched.
TEST_F(DispatcherTest, KillServerWithoutServer)
{
    // Frees the port while ANDROID_ADB_SERVER_PORT still names it, so the command finds nobody
    // listening.
    server_.Close();
    std::string out = "keep";
    testing::internal::CaptureStderr();
    const char* words[] = { "kill-server" };
    EXPECT_EQ(adb_commandline(1, words, out), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "* server not running *\n");
    EXPECT_EQ(out, "keep");
}
