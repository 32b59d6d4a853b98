// WebSocket upgrade and reading of the frames a WebSocket peer sends.
#include "mongoose/MgInternal.h"

#include <openssl/evp.h>
#include <strings.h>
#include <cstring>

#include "crypto/CryptUtil.h"

namespace {

// Turns an HTTP connection into a WebSocket one and then reads its frames. ServeRequest in
// MgServer.cpp tests for the upgrade and, once the handler returns MG_FALSE to MG_WS_HANDSHAKE,
// has the 101 reply queued. From then on is_websocket makes ServeInput call the frame loop instead
// of the request parser. The loop unmasks each whole frame into the connection's body, raises
// MG_RECV for data and answers pings and closes itself.
const char kAcceptGuid[] = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

enum Opcode : unsigned char { kContinuation = 0x0, kText = 0x1, kBinary = 0x2, kClose = 0x8, kPing = 0x9, kPong = 0xA };

std::string AcceptKey(const std::string& key)
{
    // The protocol fixes this suffix, and the peer computes the same digest to check the reply, so
    // it must stay byte for byte.
    const std::string text = key + kAcceptGuid;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    std::string accept;
    if (EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha1(), nullptr) == 1)
        CCryptUtil::Base64Encoder(digest, static_cast<int>(size), accept);
    return accept;
}

// Sends one unmasked control frame (payloads of control frames are at most 125 bytes).
void SendControl(MgConn& conn, unsigned char opcode, const std::string& payload)
{
    // 0x80 marks the frame as final, so a pong starts with 0x8A. The second byte keeps its top bit
    // clear, which means unmasked.
    unsigned char head[2]
        = { static_cast<unsigned char>(0x80 | opcode), static_cast<unsigned char>(payload.size() & 0x7F) };
    MgQueue(conn, head, 2) && MgQueue(conn, payload.data(), payload.size());
}

}  // namespace

// The key test here is what lets MgAcceptWebSocket use that header without a null check.
bool MgIsWebSocketUpgrade(const MgConn& conn)
{
    const char* upgrade = mg_get_header(&conn, "Upgrade");
    return strcmp(conn.request_method, "GET") == 0 && upgrade && strcasecmp(upgrade, "websocket") == 0
        && mg_get_header(&conn, "Sec-WebSocket-Key");
}

void MgAcceptWebSocket(MgConn& conn)
{
    conn.status_code = 101;
    MgPutStatusLine(conn);
    conn.out += "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: ";
    conn.out += AcceptKey(mg_get_header(&conn, "Sec-WebSocket-Key"));
    conn.out += "\r\n\r\n";
    conn.headersEnded = true;
    conn.is_websocket = 1;
    MgQueue(conn, conn.out.data(), conn.out.size());
    conn.out.clear();
}

// True means wait for more input; false makes ServeInput set closeAfter. Nothing is consumed until
// a frame is whole, so a partial one is parsed again from its first byte.
bool MgServeFrames(MgConn& conn)
{
    while (!conn.broken) {
        const char* in = conn.UnreadData();
        const size_t have = conn.Unread();
        if (have < 2)
            return true;
        const unsigned char b0 = static_cast<unsigned char>(in[0]);
        const unsigned char b1 = static_cast<unsigned char>(in[1]);
        if (!(b1 & 0x80))
            return false;  // a client must mask its frames
        size_t pos = 2;
        unsigned long long len = b1 & 0x7F;
        const size_t extra = len == 126 ? 2 : len == 127 ? 8 : 0;
        if (have < pos + extra)
            return true;
        if (extra) {
            // The longer length is big-endian: bytes 0x01 0x00 give 256.
            len = 0;
            for (size_t i = 0; i < extra; ++i)
                len = (len << 8) | static_cast<unsigned char>(in[pos + i]);
            pos += extra;
        }
        // Checked before the sum below, so a huge 64-bit length cannot wrap it.
        if (len > kMgMaxBodyBytes)
            return false;
        if (have < pos + 4 + len)
            return true;
        const unsigned char* mask = reinterpret_cast<const unsigned char*>(in + pos);
        pos += 4;
        conn.body.assign(in + pos, static_cast<size_t>(len));
        for (size_t i = 0; i < conn.body.size(); ++i)
            conn.body[i] = static_cast<char>(conn.body[i] ^ mask[i % 4]);
        // Consume may clear or shift the input, so in and mask must not be used after it.
        conn.Consume(pos + static_cast<size_t>(len));

        switch (b0 & 0x0F) {
        case kContinuation:
        case kText:
        case kBinary:
            conn.content = &conn.body[0];
            conn.content_len = conn.body.size();
            conn.Raise(MG_RECV);
            break;
        case kPing:
            SendControl(conn, kPong, conn.body.substr(0, 125));
            break;
        case kPong:
            break;
        case kClose:
            // The empty close frame still goes out, because the connection ends only once its
            // queue has drained.
            SendControl(conn, kClose, std::string());
            return false;
        default:
            return false;
        }
    }
    return false;
}
