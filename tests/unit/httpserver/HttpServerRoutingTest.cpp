// Routing of requests and connection events to observers, by method, path, mode and Range header.
#include "HttpTestClient.h"

#include <gtest/gtest.h>
#include <thread>

namespace {

// One row of the table: a request and all it should cause. The events are compared as a complete,
// ordered list, so an empty list asserts that no observer was called.
struct RouteCase {
    // Becomes part of the test's name, so it has to be unique and made of letters, digits or
    // underscores.
    const char* name;
    // 1 is the plain mode, 2 the media mode.
    int mode;
    const char* method;
    const char* path;
    // Each line must end in CRLF, because Exchange puts the next header right after it. A "Host:"
    // here replaces the default loopback host.
    const char* headers;  // extra request header lines
    int status;
    // An empty body also means that the reply must state a Content-Length of 0 instead of being
    // chunked.
    const char* body;
    std::vector<std::string> events;
};

class RoutingTest : public ::testing::TestWithParam<RouteCase> {
protected:
    // The order of these members matters. The observers hold a reference to the log and the server
    // calls the observers, so the server is declared last and destroyed first.
    EventLog log;
    RecordingObserver all { "all", log };
    RecordingObserver abc { "abc", log };
    RecordingObserver slashAbc { "/abc", log };
    CTavroHttpServer server;
};

TEST_P(RoutingTest, EventsStatusAndBody)
{
    const RouteCase& c = GetParam();
    const int port = FreePort();
    server.Init(port, c.mode);
    // The three keys overlap on purpose of the lookup: "/abc" is the key for the path "//abc",
    // while "abc" is the key for "/abc".
    server.AddObserver("", &all);
    server.AddObserver("abc", &abc);
    server.AddObserver("/abc", &slashAbc);
    ASSERT_TRUE(server.StartListen());

    HttpReply reply = Exchange(port, c.method, c.path, c.headers);
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, c.status);
    EXPECT_EQ(reply.body, c.body);
    if (*c.body)
        EXPECT_EQ(reply.Header("Transfer-Encoding"), "chunked");
    else
        EXPECT_EQ(reply.Header("Content-Length"), "0");

    // The close event is logged after the reply, so the log may still be short when Exchange
    // returns.
    log.WaitFor(c.events.size());
    // WaitFor returns as soon as the expected number is there, at once when none is expected. The
    // pause gives surplus events time to appear and fail the comparison.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(log.Events(), c.events);
    server.UnInit();
}

// Appended to an observer's name to form a log entry: "all" + kRecv is "all:notify t1". Type 1 is
// the receive event, type 2 the close event.
const std::string kRecv = ":notify t1";
const std::string kClose = ":notify t2";

// In plain mode the empty key is served first, then the key equal to the path without its first
// slash and its query; each observer reached adds one "OK", so "OKOK" means two. In media mode the
// empty key gets one notify with the decoded URI and the start of the range, and the status is 206
// unless a reply sets another. A suffix range is reported as 0, because its start depends on a
// file size that the server does not have at this point.
INSTANTIATE_TEST_SUITE_P(Table, RoutingTest,
    ::testing::Values(RouteCase { "PlainRootReachesOnlyEmptyKey", 1, "GET", "/", "", 200, "OK",
                          { "all" + kRecv, "all:send", "all" + kClose } },
        RouteCase { "PlainPathReachesEmptyKeyThenItsKey", 1, "GET", "/abc", "", 200, "OKOK",
            { "all" + kRecv, "abc" + kRecv, "all:send", "abc:send", "all" + kClose, "abc" + kClose } },
        RouteCase { "PlainDoubleSlashIsLookedUpWithSlash", 1, "POST", "//abc", "", 200, "OKOK",
            { "all" + kRecv, "/abc" + kRecv, "all:send", "/abc:send", "all" + kClose, "/abc" + kClose } },
        RouteCase { "PlainQueryIsNotPartOfKey", 1, "GET", "/abc?x=1", "", 200, "OKOK",
            { "all" + kRecv, "abc" + kRecv, "all:send", "abc:send", "all" + kClose, "abc" + kClose } },
        RouteCase { "PlainUnknownPathOnlyEmptyKey", 1, "PUT", "/zzz", "", 200, "OK",
            { "all" + kRecv, "all:send", "all" + kClose } },
        RouteCase { "PlainOptionsReachesNoObserver", 1, "OPTIONS", "/abc", "", 200, "", {} },
        RouteCase { "MediaNoRangeStartsAtZero", 2, "GET", "/", "", 206, "", { "all:notify / 0" } },
        RouteCase {
            "MediaOpenRange", 2, "GET", "/v.mp4", "Range: bytes=500-\r\n", 206, "", { "all:notify /v.mp4 500" } },
        RouteCase { "MediaClosedRangeKeepsStartOnly", 2, "GET", "/v.mp4", "Range: bytes=500-999\r\n", 206, "",
            { "all:notify /v.mp4 500" } },
        RouteCase {
            "MediaSuffixRangeIsZero", 2, "GET", "/v.mp4", "Range: bytes=-500\r\n", 206, "", { "all:notify /v.mp4 0" } },
        RouteCase { "MediaLowerCaseRangeHonoured", 2, "GET", "/v.mp4", "range: bytes=500-\r\n", 206, "",
            { "all:notify /v.mp4 500" } },
        RouteCase { "MediaRangeWithoutBytesIsZero", 2, "GET", "/v.mp4", "Range: items=7-\r\n", 206, "",
            { "all:notify /v.mp4 0" } },
        RouteCase { "MediaRangeBeyondFourGiB", 2, "GET", "/v.mov", "Range: bytes=5000000000-\r\n", 206, "",
            { "all:notify /v.mov 5000000000" } },
        RouteCase { "MediaFirstRangeHeaderWins", 2, "GET", "/v", "Range: bytes=7-\r\nRange: bytes=9-\r\n", 206, "",
            { "all:notify /v 7" } },
        RouteCase { "MediaUriIsDecoded", 2, "POST", "/a%20b.jpg", "", 206, "", { "all:notify /a b.jpg 0" } },
        // Receive and close reach only the URI key in media mode; its HasDataSend reply sets 200.
        RouteCase { "MediaPathKeyGetsEventsAndSends", 2, "GET", "/abc", "Range: bytes=3-\r\n", 200, "OK",
            { "abc" + kRecv, "all:notify /abc 3", "abc:send", "abc" + kClose } },
        RouteCase { "MediaOptionsReachesNoObserver", 2, "OPTIONS", "/abc", "", 200, "", {} },
        // Media servers answer only requests addressed to the loopback interface (no DNS rebinding).
        RouteCase {
            "MediaLocalhostAllowed", 2, "GET", "/v", "Host: LocalHost:8080\r\n", 206, "", { "all:notify /v 0" } },
        RouteCase { "MediaForeignHostRefused", 2, "GET", "/v", "Host: evil.example:8080\r\n", 401, "", {} },
        RouteCase { "MediaOptionsFromForeignHostRefused", 2, "OPTIONS", "/v", "Host: evil.example\r\n", 401, "", {} },
        RouteCase { "MediaHostPortNotANumberRefused", 2, "GET", "/v", "Host: 127.0.0.1:80x\r\n", 401, "", {} },
        RouteCase { "MediaHostEmptyPortRefused", 2, "GET", "/v", "Host: localhost:\r\n", 401, "", {} },
        RouteCase { "PlainForeignHostServed", 1, "GET", "/", "Host: 192.168.1.20:12100\r\n", 200, "OK",
            { "all" + kRecv, "all:send", "all" + kClose } }),
    [](const ::testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

TEST(HttpServerRouting, ListenerAddedTwiceIsCalledTwice)
{
    EventLog log;
    RecordingObserver all("all", log);
    CTavroHttpServer server;
    const int port = FreePort();
    server.Init(port, 1);
    server.AddObserver("", &all);
    // The same pointer under the same key is kept as a second entry and does not replace the
    // first.
    server.AddObserver("", &all);
    ASSERT_TRUE(server.StartListen());
    HttpReply reply = Exchange(port, "GET", "/");
    EXPECT_EQ(reply.status, 200);
    EXPECT_EQ(reply.body, "OKOK");
    // Two calls for each of three events make six entries. Both calls of one event come before the
    // next event, and the wait covers the close events, which follow the reply.
    EXPECT_EQ(log.WaitFor(6),
        (std::vector<std::string> {
            "all:notify t1", "all:notify t1", "all:send", "all:send", "all:notify t2", "all:notify t2" }));
}

TEST(HttpServerRouting, NoObserversAnswersByMode)
{
    for (int mode : { 1, 2 }) {
        // Each pass has its own server and port, so nothing carries over from one mode to the
        // other.
        CTavroHttpServer server;
        const int port = FreePort();
        server.Init(port, mode);
        ASSERT_TRUE(server.StartListen());
        HttpReply reply = Exchange(port, "GET", "/x");
        // With no observer to reply, the server finishes the request itself: 200 in plain mode,
        // 206 in media mode, with an empty body in both.
        EXPECT_EQ(reply.status, mode == 1 ? 200 : 206);
        EXPECT_EQ(reply.body, "");
        EXPECT_TRUE(reply.complete);
    }
}

}  // namespace
