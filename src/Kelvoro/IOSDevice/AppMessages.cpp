// The companion app's channel: request texts and frames sent on a drained stream, replies read whole from it.
#include "Kelvoro/IOSDevice/AppMessages.h"

#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "JsonText.h"
#include "MobileDevice/UsbmuxSocket.h"
#include "WriteLog.h"

namespace app_channel {

namespace {

constexpr unsigned int kFrameVersion = 1;
constexpr unsigned int kFrameKind = 104;

// Appends the value as four bytes, highest first, whatever the byte order of the host: 300 goes
// out as 00 00 01 2C.
void InterPutWord(unsigned int value, std::string& out) {
  for (int shift = 24; shift >= 0; shift -= 8)
    out += static_cast<char>((value >> shift) & 0xFF);
}

// Exactly length bytes before the deadline; false on a time-out, a close or an error.
bool InterRecvAll(int socket, unsigned char* buffer, size_t length, std::chrono::steady_clock::time_point deadline) {
  size_t done = 0;
  while (done < length) {
    // The time left is worked out anew each round, so an app that trickles its bytes cannot
    // stretch the wait beyond the one deadline. Less than a full millisecond rounds down to 0 and
    // counts as a time-out.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return false;
    const int n = recv_buf_timeout(socket, buffer + done, static_cast<uint32_t>(length - done), 0,
                                   static_cast<unsigned int>(left.count()));
    if (n <= 0)
      return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// Reads away what already waits on the socket (a reply that came after its request gave up on it), so that the
// next reply read answers the next request. False when the app closed the channel or more bytes wait than one
// whole reply: the stream is out of step.
bool InterDrain(int socket) {
  unsigned char buffer[4096];
  // The count is checked before each read, so the loop gives up only once more than 131092 bytes
  // (a 20-byte header and the longest text) have been read away.
  for (size_t drained = 0; drained <= kHeaderBytes + kReplyLimit;) {
    const ssize_t n = recv(socket, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n < 0 && errno == EINTR)
      continue;
    // An empty queue is the good end here: nothing stale is left in front of the next reply.
    if (n < 0)
      return errno == EAGAIN || errno == EWOULDBLOCK;
    if (n == 0)
      return false;
    drained += static_cast<size_t>(n);
  }
  return false;
}

}  // namespace

// Zero stands for "no connection" throughout the channel, so a second call on the same socket does
// nothing.
void Disconnect(int* socket) {
  if (*socket > 0)
    usbmuxd_disconnect(*socket);
  *socket = 0;
}

bool RequestText(int fileType, const std::string& path, int totalProgress, std::string& text) {
  std::string made = "{\"filetype\":" + std::to_string(fileType) + ", \"filepath\":";
  zu::AppendJsonString(path.data(), path.data() + path.size(), made);
  made += ", \"progress\":100, \"totalprogress\":" + std::to_string(totalProgress) + "}";
  // The limit applies to the finished text, after escaping has lengthened the path. A refusal
  // leaves the caller's text as it was.
  if (made.size() > kTextLimit)
    return false;
  text = made;
  return true;
}

// Integer division rounds down: of three items the first gives 33, the second 66 and the last 100.
// A count of zero or less gives 0 instead of a division by zero.
int TotalProgress(int index, int count) { return count > 0 ? index * 100 / count : 0; }

std::string Frame(const std::string& text) {
  const auto length = static_cast<unsigned int>(text.size());
  std::string frame;
  frame.reserve(kHeaderBytes + text.size());
  // A 50-byte text gives the words 1, 104, 0, 54 and 50; the fourth counts the length word itself
  // along with the text.
  for (unsigned int word : {kFrameVersion, kFrameKind, 0u, length + 4, length})
    InterPutWord(word, frame);
  return frame + text;
}

bool RecvReply(int* socket, int timeoutMs, std::string& text) {
  // One deadline covers header and text together, so a slow header leaves less time for the text.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(timeoutMs, 1));
  unsigned char header[kHeaderBytes];
  bool whole = *socket > 0 && InterRecvAll(*socket, header, sizeof header, deadline);
  size_t length = 0;
  if (whole) {
    // Only the fifth word, the text length, is used; the other four are read but not compared with
    // anything.
    for (int i = 16; i < 20; ++i)
      length = (length << 8) | header[i];
    // Checked before the buffer below is made, so a wild length in the header cannot cause a huge
    // allocation.
    whole = length <= kReplyLimit;
  }
  std::vector<unsigned char> body(whole ? length : 0);
  if (whole && length > 0)
    whole = InterRecvAll(*socket, body.data(), length, deadline);
  // After a partial read the position in the stream is unknown, and a later read could take text
  // bytes for a header. The connection is therefore given up rather than reused.
  if (!whole) {
    Disconnect(socket);
    CWriteLog::Get()->WriteIOSLog("recv_buf_timeout fail");
    return false;
  }
  text.assign(body.begin(), body.end());
  return true;
}

bool ReplyObject(const std::string& text, Json::Value& reply) { return zu::ParseJson(text, reply) && reply.isObject(); }

}  // namespace app_channel

bool SendMsgToApp(int* socket, std::string& text) {
  const size_t length = std::strlen(text.c_str());
  if (length > app_channel::kTextLimit)
    return false;
  const std::string frame = app_channel::Frame(text.substr(0, length));
  size_t sent = 0;
  const bool inStep = *socket > 0 && app_channel::InterDrain(*socket);
  while (sent < frame.size()) {
    // A socket that is closed or out of step takes the same path as a failed send. The frame holds
    // at least its header, so the loop body runs at least once and such a socket cannot slip
    // through as a success.
    const int n = inStep ? send_buf(*socket, frame.data() + sent, static_cast<uint32_t>(frame.size() - sent)) : -1;
    if (n < 1) {
      app_channel::Disconnect(socket);
      CWriteLog::Get()->WriteIOSLog("send_buf fail");
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

bool RecvMsgFromApp(int* socket, int seconds) {
  std::string text;
  Json::Value reply;
  // A reply that arrived whole but is not a JSON object gives false with the socket left open,
  // since the stream is still in step.
  if (!app_channel::RecvReply(socket, seconds * 1000, text) || !app_channel::ReplyObject(text, reply))
    return false;
  // A missing "result" reads as a null value, which fails the boolean test; a number or a text
  // such as "true" fails it too.
  const Json::Value& result = reply["result"];
  return result.isBool() && result.asBool();
}

CIOSAppSocket::~CIOSAppSocket() { app_channel::Disconnect(&fd); }
