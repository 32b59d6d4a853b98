// Server connection: status reading, version check, service lengths, transport switch, waits.
#include "AdbLib/adb_call.h"
#include "AdbLib/adb_client.h"
#include "FakeAdbServer.h"
#include "TestBundle.h"
#include "adb/adb_io.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Runs body as one command with the server socket specification of the fake server.
class CallTest : public testing::Test {
protected:
    // Runs after the members are built, so the fake server already has its port. Tests that point
    // the specification elsewhere must set it back before using server_ again.
    void SetUp() override { adb_set_socket_spec(("tcp:" + std::to_string(server_.port())).c_str()); }
    FakeAdbServer server_;
    std::string out_;
    // Declared after out_ because it holds its address: members are destroyed in reverse order, so
    // the scope ends while the string still exists.
    AdbCallScope scope_ { &out_ };
};

}  // namespace

TEST(AdbStatus, Table)
{
    // FAIL is followed by four hex digits of length and then the message. "FAIL0010short" promises
    // 16 bytes but brings 5, so reading the message fails. "Success" is the system text for error
    // number 0, expected here because the stream ends without a system error.
    struct Row {
        std::string bytes;
        bool ok;
        std::string error;
    } rows[] = {
        { "OKAY", true, "" },
        { "FAIL" + FakeAdbServer::Proto("device offline"), false, "device offline" },
        { "FAIL", false, "protocol fault (couldn't read status length): Success" },
        { "FAIL0010short", false, "protocol fault (couldn't read status message): Success" },
        { std::string("OK\x01\xff", 4), false, "protocol fault (status 4f 4b 01 ff?!)" },
        { "OK", false, "protocol fault (couldn't read status): Success" },
    };
    for (const Row& row : rows) {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        // The few bytes fit into the socket buffer, so one thread can write them all before
        // reading. Closing this end then turns missing bytes into end of stream rather than a
        // hang.
        ASSERT_TRUE(WriteFdExactly(sv[1], row.bytes));
        close(sv[1]);
        std::string error;
        EXPECT_EQ(adb_status(sv[0], &error), row.ok) << row.bytes;
        EXPECT_EQ(error, row.error) << row.bytes;
        close(sv[0]);
    }
}

TEST_F(CallTest, VersionCheckTable)
{
    // Versions are four hex digits: "0025" is 37, this client's own, and "0024" is 36. The 3 in
    // the first row merely stands for a valid descriptor, since the check below accepts any value
    // from 0 up.
    struct Row {
        const char* name;
        std::string version_reply;
        int result;
        bool killed;
        std::string error;
    } rows[] = {
        { "own version is used", FakeAdbServer::Okay("0025"), 3, false, "" },
        { "junk version", FakeAdbServer::Okay("zz25"), -1, false, "cannot parse version string: zz25" },
        { "other refusal", FakeAdbServer::Fail("go away"), -1, false, "go away" },
        { "version 36 is replaced", FakeAdbServer::Okay("0024"), -1, true, "cannot connect to daemon" },
        { "unknown version query is replaced", FakeAdbServer::Fail("unknown host service"), -1, true,
            "cannot connect to daemon" },
    };
    // Its Resources folder is empty, so there is no server program to start after a kill; the rows
    // that replace the server therefore expect "cannot connect to daemon". It must outlive the
    // loop, as its destructor restores the environment.
    TestBundle no_program;
    server_.On("host:devices", "OKAY");
    server_.On("host:kill", "OKAY");
    for (const Row& row : rows) {
        // Only the version reply changes between rows; the other two replies stay registered.
        server_.On("host:version", row.version_reply);
        std::string error;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        int fd = adb_connect("host:devices", nullptr, &error);
        // Both captures end before the checks, so failure messages are not swallowed by them.
        std::string printed = testing::internal::GetCapturedStderr();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << row.name;
        if (row.result >= 0) {
            EXPECT_GE(fd, 0) << row.name;
            adb_close(fd);
        } else {
            EXPECT_EQ(fd, row.result) << row.name;
            EXPECT_EQ(error, row.error) << row.name;
        }
        std::vector<std::string> requests = server_.Requests();
        // The request log grows over the rows, but its last entry belongs to the current one,
        // because each row at least asks for the version.
        bool killed = !requests.empty() && requests.back() == "host:kill";
        EXPECT_EQ(killed, row.killed) << row.name;
        if (row.killed) {
            EXPECT_NE(printed.find("doesn't match this client (37); killing..."), std::string::npos) << row.name;
        }
    }
}

TEST_F(CallTest, StartServerStopsAfterVersionCheck)
{
    std::string error;
    // Success is 0 here, not a descriptor: a matching version already proves that the server runs,
    // so no further request is sent and there is nothing to close.
    EXPECT_EQ(adb_connect("host:start-server", nullptr, &error), 0);
    EXPECT_EQ(server_.Requests(), std::vector<std::string> { "host:version" });
}

TEST_F(CallTest, ServiceLengths)
{
    // Accepts whatever service is named, so the lengths alone decide the outcome.
    server_.SetHandler([](const std::string&, FakeAdbServer::Reply* reply) {
        *reply = FakeAdbServer::Reply { "OKAY", false };
        return true;
    });
    // The request is the name behind a four-digit length: 4092 + 4 = 4096 bytes still goes out.
    // Names of 4093 to 4096 pass the length check but fail when written, while 0 and 4097 are
    // refused by the check itself.
    struct Row {
        size_t length;
        int result;
        std::string error;
    } rows[] = {
        { 0, -1, "bad service name length (0)" },
        { 4092, 3, "" },
        { 4093, -1, "write failure during connection: Message too long" },
        { 4096, -1, "write failure during connection: Message too long" },
        { 4097, -1, "bad service name length (4097)" },
    };
    for (const Row& row : rows) {
        std::string error;
        // "host:" takes 5 characters, so 4092 leaves 4087 x's. Length 0 is handled apart because 0
        // - 5 would wrap around to a huge unsigned count.
        std::string service = row.length == 0 ? "" : "host:" + std::string(row.length - 5, 'x');
        int fd = _adb_connect(service, nullptr, &error);
        if (row.result >= 0) {
            EXPECT_GE(fd, 0) << row.length;
            adb_close(fd);
        } else {
            EXPECT_EQ(fd, row.result) << row.length;
            EXPECT_EQ(error, row.error) << row.length;
        }
    }
}

TEST_F(CallTest, TransportSwitch)
{
    server_.On("shell:x", "OKAY");
    server_.On("reconnect", "");
    std::string error;
    // sent lists the requests in order. A serial wins over the type, even for kTransportHost;
    // without a serial, kTransportHost sends no transport request at all and the others name their
    // type.
    struct Row {
        TransportType type;
        const char* serial;
        const char* service;
        std::vector<std::string> sent;
    } rows[] = {
        { kTransportAny, "S 1", "shell:x", { "host:transport:S 1", "shell:x" } },
        { kTransportHost, "S", "shell:x", { "host:transport:S", "shell:x" } },
        { kTransportHost, nullptr, "shell:x", { "shell:x" } },
        { kTransportUsb, nullptr, "shell:x", { "host:transport-usb", "shell:x" } },
        { kTransportLocal, nullptr, "shell:x", { "host:transport-local", "shell:x" } },
        { kTransportAny, nullptr, "reconnect", { "host:transport-any", "reconnect" } },
    };
    for (const Row& row : rows) {
        // The log is not cleared between rows. The first row leaves 2 requests, so the second
        // waits for a total of 4 and compares the entries from index 2 on.
        size_t before = server_.Requests().size();
        adb_set_transport(row.type, row.serial);
        int fd = _adb_connect(row.service, row.serial, &error);
        EXPECT_GE(fd, 0) << row.service << " " << error;
        if (fd >= 0)
            adb_close(fd);
        std::vector<std::string> requests = server_.WaitRequests(before + row.sent.size());
        EXPECT_EQ(std::vector<std::string>(requests.begin() + static_cast<long>(before), requests.end()), row.sent);
    }
}

// A listener on the server's port that accepts and never answers, or stops after the status, fails the call once
// the reply wait ran out; a service's own reads after its status wait without a deadline.
TEST_F(CallTest, SilentServerFailsTheCall)
{
    // Short enough to keep the test quick; the last line restores the default, since the setting
    // is not tied to the fixture.
    adb_set_reply_timeout_ms(200);
    std::string result, error;
    server_.On("host:version", "OKAY", true);  // the status, then no version text
    EXPECT_FALSE(adb_query("host:devices", &result, &error, nullptr));
    EXPECT_NE(error, "");

    // This socket listens but accept is not called: the kernel completes the connection from its
    // backlog, so the client connects and the deadline must end its wait for the status.
    int silent = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    ASSERT_EQ(bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ASSERT_EQ(listen(silent, 4), 0);
    ASSERT_EQ(getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
    adb_set_socket_spec(("tcp:" + std::to_string(ntohs(address.sin_port))).c_str());
    // Cleared so that the text from the first failure cannot satisfy the next check.
    error.clear();
    EXPECT_FALSE(adb_query("host:devices", &result, &error, nullptr));
    EXPECT_NE(error.find("couldn't read status"), std::string::npos) << error;
    close(silent);

    adb_set_socket_spec(("tcp:" + std::to_string(server_.port())).c_str());
    server_.On("shell:x", "OKAY");
    int fd = _adb_connect("shell:x", nullptr, &error);
    ASSERT_GE(fd, 0) << error;
    // Starts at nonzero values, so the zero sum below proves that getsockopt wrote them. A zero
    // SO_RCVTIMEO means that reads wait without limit.
    timeval wait { 1, 1 };
    socklen_t size = sizeof(wait);
    ASSERT_EQ(getsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, &size), 0);
    EXPECT_EQ(wait.tv_sec + wait.tv_usec, 0) << "the service's reads are not cut";
    adb_close(fd);
    adb_set_reply_timeout_ms(kAdbReplyTimeoutMs);
}

TEST_F(CallTest, WaitForDevice)
{
    // Waiting takes two statuses: the first accepts the request, the second reports that the
    // device reached the state. Both are sent at once here, so the call returns without delay.
    server_.SetHandler([](const std::string&, FakeAdbServer::Reply* reply) {
        *reply = FakeAdbServer::Reply { "OKAYOKAY", false };
        return true;
    });
    // request holds the expected request when ok is true and the expected error text otherwise. A
    // type inside the word counts for the wait itself, while the prefix follows the arguments:
    // "wait-for-usb-bootloader" with any transport keeps "host:".
    struct Row {
        const char* word;
        TransportType type;
        const char* serial;
        bool ok;
        const char* request;
    } rows[] = {
        { "wait-for-device", kTransportAny, "SER", true, "host-serial:SER:wait-for-any-device" },
        { "wait-for-device", kTransportLocal, nullptr, true, "host-local:wait-for-local-device" },
        { "wait-for-usb-bootloader", kTransportAny, nullptr, true, "host:wait-for-usb-bootloader" },
        { "wait-for-wifi-device", kTransportAny, nullptr, false, "adb: unknown type wifi" },
        { "wait-for-any-fastboot", kTransportAny, nullptr, false, "adb: unknown state fastboot" },
        { "wait-for", kTransportAny, nullptr, false, "adb: couldn't parse 'wait-for' command: wait-for" },
    };
    for (const Row& row : rows) {
        // Messages of the call reach out_ through the scope, so text from an earlier row must go
        // first.
        out_.clear();
        size_t before = server_.Requests().size();
        EXPECT_EQ(wait_for_device(row.word, row.type, row.serial), row.ok) << row.word;
        if (row.ok) {
            EXPECT_EQ(server_.Requests().back(), row.request) << row.word;
        } else {
            // A word that cannot be parsed must be refused before anything is sent to the server.
            EXPECT_EQ(server_.Requests().size(), before) << row.word;
            EXPECT_NE(out_.find(row.request), std::string::npos) << row.word << ": " << out_;
        }
    }
}

TEST(SplitString, Table)
{
    // keep retains empty pieces between delimiters, so "a,,b" gives 3 instead of 2, but the empty
    // piece after a final delimiter is dropped either way: "a,b," gives 2.
    struct Row {
        std::string text;
        const char* delim;
        bool keep;
        unsigned count;
        std::vector<std::string> pieces;
    } rows[] = {
        { "a,,b", ",", false, 2, { "a", "b" } },
        { "a,,b", ",", true, 3, { "a", "", "b" } },
        { "a,b,", ",", true, 2, { "a", "b" } },
        { "a::b::", "::", false, 2, { "a", "b" } },
        { "abc", ",", false, 1, { "abc" } },
        { "", ",", false, 0, { "untouched" } },
        { "a,b", "", false, 0, { "untouched" } },
        { "a,b", nullptr, false, 0, { "untouched" } },
    };
    for (const Row& row : rows) {
        // The filler shows two rules at once: a successful split replaces the old contents, while
        // empty text or an empty or null delimiter returns 0 and leaves the vector alone.
        std::vector<std::string> pieces { "untouched" };
        EXPECT_EQ(split_string(row.text, row.delim, &pieces, row.keep), row.count) << row.text;
        EXPECT_EQ(pieces, row.pieces) << row.text;
    }
}

TEST(FormatHostCommand, Table)
{
    // A serial decides the prefix whatever the type. Without one, usb and local have their own
    // prefixes, while any and host both shorten to "host:".
    EXPECT_EQ(format_host_command("features", kTransportAny, "S"), "host-serial:S:features");
    EXPECT_EQ(format_host_command("get-state", kTransportUsb, nullptr), "host-usb:get-state");
    EXPECT_EQ(format_host_command("get-state", kTransportLocal, nullptr), "host-local:get-state");
    EXPECT_EQ(format_host_command("get-state", kTransportAny, nullptr), "host:get-state");
    EXPECT_EQ(format_host_command("get-state", kTransportHost, nullptr), "host:get-state");
}
