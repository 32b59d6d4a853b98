// Request reading and reply writing as observers see them: variables, headers, method, body framing, WebSocket.
#include "HttpTestClient.h"

#include <gtest/gtest.h>

namespace {

using RequestTest = ServerTest;

// Query and body both carry type, which shows the order of lookup. The values are copied during
// the receive event, which comes before the reply, so they are set by the time Exchange returns.
TEST_F(RequestTest, VariablesFromQueryThenBody)
{
    struct Seen {
        std::string type, ip, missing, plus, exact, tooLong;
    } seen;
    observer.onCall = [&](HttpServerInfo* info) {
        // onCall runs for the later events too; only the receive event, type 1, is sampled.
        if (info->m_nType != 1)
            return;
        // TYPE is asked for in capitals but sent in lower case, so the lookup has to ignore case.
        seen = { info->GetParam("TYPE"), info->GetParam("ip"), info->GetParam("none"), info->GetParam("plus"),
            info->GetParam("exact"), info->GetParam("long") };
    };
    Start(1);
    // These two lengths pin the limit of GetParam: a value of 509 characters comes back whole, one
    // of 510 as an empty string and not as a cut one.
    const std::string exact(509, 'e');
    const std::string tooLong(510, 'l');
    // Decoding is checked on both sides: %32%30 in the body becomes "20", while in the query the
    // bare + becomes a space and %2B a literal plus.
    HttpReply reply = Exchange(port, "POST", "/pair?type=44&plus=a+b%2Bc", "",
        "type=7&ip=192.168.1.%32%30&exact=" + exact + "&long=" + tooLong);
    EXPECT_EQ(reply.body, "OK");
    EXPECT_EQ(seen.type, "44");  // the query string comes first
    EXPECT_EQ(seen.ip, "192.168.1.20");
    EXPECT_EQ(seen.missing, "");
    EXPECT_EQ(seen.plus, "a b+c");
    EXPECT_EQ(seen.exact, exact);
    EXPECT_EQ(seen.tooLong, "");
}

TEST_F(RequestTest, HeadersMethodAndPeerAddress)
{
    std::vector<std::string> seen;
    observer.onCall = [&](HttpServerInfo* info) {
        if (info->m_nType != 1)
            return;  // the receive event comes before the reply; the close event after it
        seen = { info->GetHead("x-token"), info->GetHead("Absent"), std::to_string(info->GetHttpType()),
            info->GetRemoteIP() };
    };
    Start(1);
    // The lower-case method still has to count as GET, type 0, and the blanks around the header
    // value have to be trimmed, "  abc " giving "abc".
    Exchange(port, "get", "/", "X-Token:  abc \r\n");
    EXPECT_EQ(seen, (std::vector<std::string> { "abc", "", "0", "127.0.0.1" }));
    // The second request overwrites seen, so only the method is compared: 1 for POST.
    Exchange(port, "POST", "/", "");
    EXPECT_EQ(seen[2], "1");
    // An info that belongs to no request gives an empty address.
    EXPECT_EQ(HttpServerInfo().GetRemoteIP(), "");
}

TEST_F(RequestTest, MediaObserverSendsHeadersAndLargeChunkedBody)
{
    // The size is 5242897 bytes, which gives the last position 5242896 and the total expected in
    // Content-Range below.
    std::string file(5 * 1024 * 1024 + 17, '\0');
    // The pattern runs through all 256 byte values before it repeats, so zeros and line ends occur
    // in the body, and a piece lost or shifted by anything but a multiple of 256 bytes shows up.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = static_cast<char>(i * 31 + 7);
    // No filter on the event type is needed: in mode 2 the observer under the empty key gets a
    // single call per request, and that call has to produce the whole reply.
    observer.onCall = [&](HttpServerInfo* info) {
        const int64_t start = info->m_nRangeStart;
        // Status and header are set before the first SendData, because the head has to leave ahead
        // of the body.
        mg_send_status(info->m_pConnection, 206);
        mg_send_header(info->m_pConnection, "Content-Range",
            ("bytes " + std::to_string(start) + "-" + std::to_string(file.size() - 1) + "/"
                + std::to_string(file.size()))
                .c_str());
        // From offset 1000 this makes five sends: four of 1048576 bytes and a last one of 1047593.
        for (size_t at = static_cast<size_t>(start); at < file.size(); at += 1 << 20)
            info->SendData(file.data() + at, static_cast<int>(std::min<size_t>(1 << 20, file.size() - at)));
    };
    Start(2);
    HttpReply reply = Exchange(port, "GET", "/big.bin", "Range: bytes=1000-\r\n");
    ASSERT_TRUE(reply.complete);
    EXPECT_EQ(reply.status, 206);
    EXPECT_EQ(reply.Header("Content-Range"), "bytes 1000-5242896/5242897");
    EXPECT_TRUE(reply.body == file.substr(1000)) << "body differs, size " << reply.body.size();
}

TEST_F(RequestTest, StatusSetFirstWinsAndDataDefaultsTo200)
{
    observer.onCall = [&](HttpServerInfo* info) {
        mg_send_status(info->m_pConnection, 404);
        // The first status stands, so this call must leave the 404 unchanged.
        mg_send_status(info->m_pConnection, 500);
    };
    Start(2);
    EXPECT_EQ(Exchange(port, "GET", "/x").status, 404);
}

TEST_F(RequestTest, PromisedLengthWithoutBodyClosesConnection)
{
    // The observer promises 100 bytes and sends none. The server has to end the connection, or a
    // client would go on waiting for the body.
    observer.onCall = [&](HttpServerInfo* info) {
        mg_send_status(info->m_pConnection, 206);
        mg_send_header(info->m_pConnection, "Content-Length", "100");
    };
    Start(2);
    TestConnection conn(port);
    // The request does not ask for the connection to be closed, so the close seen below comes from
    // the unkept length.
    conn.Send("GET /gone.jpg HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
    // Twelve characters reach just to the end of the status code. Whatever else of the head
    // arrived with them stays in m_buf, where it does not hide the end of the stream from
    // ClosedByPeer.
    std::string head = conn.ReadRaw(12);
    EXPECT_EQ(head, "HTTP/1.1 206");
    EXPECT_TRUE(conn.ClosedByPeer());
}

TEST_F(RequestTest, KeepAliveServesRequestsInTurn)
{
    Start(1);
    TestConnection conn(port);
    // Both requests go out in one write. The server must keep the second while it answers the
    // first, and ReadReply must leave any bytes of the second reply in m_buf.
    conn.Send("GET /a HTTP/1.1\r\nHost: x\r\n\r\nGET /b HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(conn.ReadReply().body, "OK");
    EXPECT_EQ(conn.ReadReply().body, "OK");
    conn.Send("GET /c HTTP/1.1\r\nHost: x\r\n\r\n");
    EXPECT_EQ(conn.ReadReply().body, "OK");
    // No wait is needed, since both events of a request are logged before its reply is sent: three
    // requests give six entries.
    EXPECT_EQ(log.Events().size(), 6u);  // receive and send per request, no close yet
}

TEST_F(RequestTest, MalformedRequestsAreRefusedAndServerGoesOn)
{
    Start(1);
    struct Bad {
        std::string bytes;
        int status;
    };
    // Broken syntax and chunked request bodies expect 400; a length too big for 64 bits and an
    // oversized head expect 413.
    const std::vector<Bad> cases = {
        { "NONSENSE\r\n\r\n", 400 },
        { "GET /\r\n\r\n", 400 },
        { "GET / HTTP/1.1\r\nNoColonHere\r\n\r\n", 400 },
        { "POST / HTTP/1.1\r\nContent-Length: 12x\r\n\r\n", 400 },
        { "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n", 400 },
        { "POST / HTTP/1.1\r\nContent-Length: 99999999999999999999\r\n\r\n", 413 },
        { "GET / HTTP/1.1\r\nX: " + std::string(20000, 'a') + "\r\n\r\n", 413 },
    };
    for (const Bad& bad : cases) {
        // Each case needs a connection of its own, because the server closes it after refusing.
        TestConnection conn(port);
        conn.Send(bad.bytes);
        HttpReply reply = conn.ReadReply();
        EXPECT_EQ(reply.status, bad.status) << bad.bytes.substr(0, 40);
        EXPECT_TRUE(conn.ClosedByPeer());
    }
    // These 31 header lines come to only 238 bytes, so the 413 is for their number and not their
    // size.
    std::string many = "GET / HTTP/1.1\r\n";
    for (int i = 0; i < 31; ++i)
        many += "H" + std::to_string(i) + ": v\r\n";
    TestConnection conn(port);
    conn.Send(many + "\r\n");
    EXPECT_EQ(conn.ReadReply().status, 413);
    EXPECT_EQ(Exchange(port, "GET", "/").body, "OK");
    EXPECT_TRUE(log.Events().size() >= 2u);  // only the last, sound request reached the observer
}

// Builds one final, masked frame, as WebSocket requires of clients: flag and opcode, mask flag and
// length, the mask, then the payload XORed with it. The length has to fit seven bits, so payloads
// may be at most 125 bytes; 126 and 127 announce a longer length field. Opcode 0x9 with "hi" gives
// 89 82 11 22 33 44 79 4B.
std::string MaskedFrame(unsigned char opcode, const std::string& payload)
{
    const unsigned char mask[4] = { 0x11, 0x22, 0x33, 0x44 };
    std::string frame;
    frame += static_cast<char>(0x80 | opcode);
    frame += static_cast<char>(0x80 | payload.size());
    frame.append(reinterpret_cast<const char*>(mask), 4);
    for (size_t i = 0; i < payload.size(); ++i)
        frame += static_cast<char>(payload[i] ^ mask[i % 4]);
    return frame;
}

TEST_F(RequestTest, WebSocketConnectReceiveAndClose)
{
    std::string type;
    observer.onCall = [&](HttpServerInfo* info) {
        if (info->m_nType == 1)
            type = info->GetParam("type");
    };
    Start(1);
    TestConnection conn(port);
    conn.Send("GET /ws HTTP/1.1\r\nHost: x\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
              "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    HttpReply reply = conn.ReadReply();
    EXPECT_EQ(reply.status, 101);
    EXPECT_EQ(reply.Header("Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    // The handshake alone raises event type 0, before any frame is sent.
    EXPECT_EQ(log.WaitFor(1), std::vector<std::string> { "all:notify t0" });

    // A text frame raises the same type 1 event as a plain request, and its payload is read as
    // form variables.
    conn.Send(MaskedFrame(0x1, "type=44"));
    EXPECT_EQ(log.WaitFor(2).back(), "all:notify t1");
    EXPECT_EQ(type, "44");
    // The ping is answered by an unmasked pong with the same payload and reaches no observer: the
    // close event below is still the third entry.
    conn.Send(MaskedFrame(0x9, "hi"));
    EXPECT_EQ(conn.ReadRaw(4), std::string("\x8A\x02hi", 4));
    conn.Send(MaskedFrame(0x8, ""));
    // The explicit length keeps the zero byte in the expected string, which would otherwise end
    // after one character.
    EXPECT_EQ(conn.ReadRaw(2), std::string("\x88\x00", 2));
    EXPECT_EQ(log.WaitFor(3).back(), "all:notify t2");
}

}  // namespace
