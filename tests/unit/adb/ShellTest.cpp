// Shell output capture: stream separation, exit codes, large payloads, request strings, shell options.
#include "AdbLib/ExecuteADBCommand.h"
#include "AdbLib/adb_client.h"
#include "AdbLib/adb_shell.h"
#include "AdbLib/commandline.h"
#include "FakeAdbServer.h"
#include "adb/adb_io.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

// Builds one message of the shell protocol: an id byte, the payload length as four bytes with the
// lowest first, then the payload. Packet(1, "hello\n") starts with 01 06 00 00 00, followed by the
// six bytes of text.
std::string Packet(int id, const std::string& payload)
{
    std::string p(1, static_cast<char>(id));
    uint32_t len = static_cast<uint32_t>(payload.size());
    for (int i = 0; i < 4; ++i)
        p += static_cast<char>((len >> (8 * i)) & 0xff);
    return p + payload;
}

// Feeds bytes to read_and_dump through a socket pair.
int Dump(const std::string& bytes, bool shell_protocol, std::string& out, StandardStreamsCallbackInterface* cb)
{
    int sv[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    // The bytes are written from a second thread because a large payload can exceed what the
    // socket buffers hold. Writing it all before reading would then block this thread for good.
    // Closing sv[1] marks the end of the stream, which the rows without an exit packet depend on
    // to finish.
    std::thread writer([&] {
        WriteFdExactly(sv[1], bytes);
        close(sv[1]);
    });
    int rc = read_and_dump(sv[0], out, shell_protocol, cb);
    // The writer uses bytes and sv by reference, so it has to end before this function returns.
    writer.join();
    close(sv[0]);
    return rc;
}

}  // namespace

TEST(ReadAndDump, ExitCodesAndStreams)
{
    // An exit packet carries the status in its single payload byte. That byte comes back signed,
    // so 0x02 gives 2 while 0xff gives -1. The err text is expected from the callback only: the
    // first row sends "oops\n" as id 2 and out still gains just "hello\n". In the raw row there
    // are no packets, so all the text counts as standard output and the result is 0.
    struct Row {
        const char* name;
        std::string bytes;
        bool shell_protocol;
        int exit;
        std::string out;
        std::string err;
    } rows[] = {
        { "stdout only into out", Packet(1, "hello\n") + Packet(2, "oops\n") + Packet(3, "\x02"), true, 2, "hello\n",
            "oops\n" },
        { "exit 255 is -1", Packet(3, "\xff"), true, -1, "", "" },
        { "no exit packet is 0", Packet(1, "a") + Packet(1, "b"), true, 0, "ab", "" },
        { "unknown ids ignored", Packet(9, "zz") + Packet(1, "x") + Packet(3, std::string(1, '\0')), true, 0, "x", "" },
        { "raw stream mixes", "out and err", false, 0, "out and err", "" },
    };
    for (const Row& row : rows) {
        // The text already in out proves that read_and_dump appends to the string and does not
        // replace it.
        std::string out = "prev:";
        std::string cb_out, cb_err;
        DefaultStandardStreamsCallback cb(&cb_out, &cb_err);
        EXPECT_EQ(Dump(row.bytes, row.shell_protocol, out, &cb), row.exit) << row.name;
        EXPECT_EQ(out, "prev:" + row.out) << row.name;
        EXPECT_EQ(cb_out, row.out) << row.name;
        EXPECT_EQ(cb_err, row.err) << row.name;
    }
    std::string out;
    // A negative descriptor counts as a stream with nothing in it: the result is 0.
    EXPECT_EQ(read_and_dump(-1, out, true, &DEFAULT_STANDARD_STREAMS_CALLBACK), 0);
}

TEST(ReadAndDump, LargePayloadInPieces)
{
    std::string big(300000, '\0');
    for (size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>('a' + i % 26);

    // Notes the size of each piece handed to OnStdout. Done passes the status through unchanged,
    // so the 7 in the exit packet becomes the result of read_and_dump.
    struct Recorder : StandardStreamsCallbackInterface {
        std::vector<size_t> pieces;
        void OnStdout(const char*, int length) override { pieces.push_back(static_cast<size_t>(length)); }
        void OnStderr(const char*, int) override { }
        int Done(int status) override { return status; }
    } recorder;
    std::string out;
    EXPECT_EQ(Dump(Packet(1, big) + Packet(3, "\x07"), true, out, &recorder), 7);
    EXPECT_EQ(out, big);
    // One packet may reach the callback in several calls, so a callback can't take one call for
    // one packet. Here 300000 bytes arrive as 262139 and then 37861, while out still receives the
    // whole text in order.
    ASSERT_EQ(recorder.pieces.size(), 2u);
    EXPECT_EQ(recorder.pieces[0], 262139u);
    EXPECT_EQ(recorder.pieces[1], 300000u - 262139u);
}

TEST(ShellServiceString, Table)
{
    // The TERM part goes into the request only with the protocol on. The two calls with false
    // leave it out although the variable is set, and the last call leaves it out because the
    // variable is gone.
    setenv("TERM", "xterm", 1);
    EXPECT_EQ(ShellServiceString(true, "raw", "ls"), "shell,v2,TERM=xterm,raw:ls");
    EXPECT_EQ(ShellServiceString(false, "", "ls"), "shell:ls");
    EXPECT_EQ(ShellServiceString(false, "raw", "ls"), "shell,raw:ls");
    unsetenv("TERM");
    EXPECT_EQ(ShellServiceString(true, "pty", ""), "shell,v2,pty:");
}

TEST(ShellCommand, OptionsAndQuoting)
{
    FakeAdbServer server;
    server.On("host-serial:V2:features", FakeAdbServer::Okay("shell_v2,cmd"));
    server.On("host-serial:OLD:features", FakeAdbServer::Okay("cmd"));
    // Plays a device that echoes the command text it was asked to run, so a row can check the
    // quoting from the output alone. A protocol request is answered in packets with exit status 5
    // and a plain one with bare text. A result of 5 or 0 therefore also tells which form the
    // client chose.
    server.SetHandler([](const std::string& request, FakeAdbServer::Reply* reply) {
        if (request.rfind("shell", 0) != 0)
            return false;
        bool v2 = request.rfind("shell,v2", 0) == 0;
        // The first colon ends the service name and its options; later colons belong to the
        // command.
        std::string text = request.substr(request.find(':') + 1) + "\n";
        *reply = FakeAdbServer::Reply { "OKAY" + (v2 ? Packet(1, text) + Packet(3, "\x05") : text), false };
        return true;
    });
    // With TERM set, the protocol requests would carry an extra part and no longer match the
    // table.
    unsetenv("TERM");
    // An empty request means that the row must be refused before any shell request is sent. The
    // error text is then expected in out, with result 1.
    struct Row {
        const char* name;
        std::vector<const char*> words;
        int result;
        std::string out;
        std::string request;
    } rows[] = {
        { "words are quoted", { "-s", "V2", "shell", "echo", "a b", "it's", "$(reboot)" }, 5,
            "'echo' 'a b' 'it'\\''s' '$(reboot)'\n", "shell,v2,raw:'echo' 'a b' 'it'\\''s' '$(reboot)'" },
        { "old device, plain shell", { "-s", "OLD", "shell", "id" }, 0, "'id'\n", "shell:'id'" },
        { "-x turns the protocol off", { "-s", "V2", "shell", "-x", "id" }, 0, "'id'\n", "shell:'id'" },
        { "-e none accepted", { "-s", "V2", "shell", "-e", "none", "-n", "id" }, 5, "'id'\n", "shell,v2,raw:'id'" },
        { "-e of two characters", { "-s", "V2", "shell", "-e", "ab", "id" }, 1,
            "error: -e requires a single-character argument or 'none'\n", "" },
        { "-T without the protocol", { "-s", "OLD", "shell", "-T", "id" }, 1,
            "error: device only supports allocating a pty\n", "" },
        { "-x with -T", { "-s", "V2", "shell", "-x", "-T", "id" }, 1, "error: -x only supports allocating a pty\n",
            "" },
        { "unknown option", { "-s", "V2", "shell", "-q", "id" }, 1, "adb shell: invalid option -- 'q'\n", "" },
    };
    for (const Row& row : rows) {
        std::string out;
        // Requests pile up in the server over the whole loop. Searching from this count on keeps a
        // refused row from picking up the shell request of an earlier row.
        size_t before = server.Requests().size();
        testing::internal::CaptureStdout();
        int rc = adb_commandline(static_cast<int>(row.words.size()), const_cast<const char**>(row.words.data()), out);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << row.name << ": the device's output is only in out";
        EXPECT_EQ(rc, row.result) << row.name;
        EXPECT_EQ(out, row.out) << row.name;
        std::vector<std::string> requests = server.Requests();
        std::string last_shell;
        for (size_t i = before; i < requests.size(); ++i) {
            if (requests[i].rfind("shell", 0) == 0)
                last_shell = requests[i];
        }
        EXPECT_EQ(last_shell, row.request) << row.name;
    }
}

TEST(SendShellCommand, UsesProtocolAndWaitsForMissingDevice)
{
    FakeAdbServer server;
    unsetenv("TERM");
    server.On("host-serial:S1:features", FakeAdbServer::Okay("shell_v2"));
    server.On("shell,v2:'pm' 'path' 'x'", "OKAY" + Packet(1, "package:/a.apk\n") + Packet(3, "\x00"));
    server.On("host-serial:GONE:wait-for-any-device", FakeAdbServer::Fail("device 'GONE' not found"));
    std::string out;
    AdbCallScope scope(&out);
    // send_shell_command is called directly here, with no command line before it, so the test
    // itself has to point the client at the port of the fake server.
    adb_set_socket_spec(("tcp:" + std::to_string(server.port())).c_str());
    std::string captured;
    DefaultStandardStreamsCallback cb(&captured, nullptr);
    EXPECT_EQ(send_shell_command(kTransportAny, "S1", "'pm' 'path' 'x'", false, out, &cb), 0);
    EXPECT_EQ(out, "package:/a.apk\n");
    EXPECT_EQ(captured, "package:/a.apk\n");

    out.clear();
    testing::internal::CaptureStderr();
    // For the absent device the note about waiting goes to standard error, while the reason in the
    // server's refusal lands in out and the result is 1.
    EXPECT_EQ(send_shell_command(kTransportAny, "GONE", "id", false, out, &cb), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("- waiting for device -"), std::string::npos);
    EXPECT_NE(out.find("error: device 'GONE' not found"), std::string::npos) << out;
}

TEST(InteractiveShell, OpensThenTypesLines)
{
    FakeAdbServer server;
    server.On("shell:", "OKAY");
    // A connection of -1 means that no session is open. The first call takes its text as a command
    // line and stores the new descriptor here; while the descriptor is valid, later calls take
    // their text as input for the open shell.
    int connection = -1;
    std::string out = "keep";
    ExecuteADBCommandNew(&connection, "-s S1 shell", out);
    ASSERT_GE(connection, 0);
    EXPECT_EQ(server.WaitRequests(3).back(), "shell:");

    ExecuteADBCommandNew(&connection, "ls \"my dir\"\n", out);
    ExecuteADBCommandNew(&connection, "K  \n", out);
    ExecuteADBCommandNew(&connection, "sleep 5 &\n", out);
    const std::string expected = "ls \"my dir\n\"K  \nsleep 5 &\n";
    EXPECT_EQ(server.WaitTrailing(expected.size()), expected);
    testing::internal::CaptureStderr();
    // The text "~." is handled on the client's side: it ends the session and sets connection back
    // to -1, so the next call would start afresh with a command line.
    ExecuteADBCommandNew(&connection, "~.\n", out);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "\n* disconnect *\n");
    EXPECT_EQ(connection, -1) << "the escape closes the session, not the process";
    // Opening, typing and closing all leave the caller's string alone.
    EXPECT_EQ(out, "keep");
}
