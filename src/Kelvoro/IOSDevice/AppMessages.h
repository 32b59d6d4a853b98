// The companion app's TCP channel on the phone: request texts, the 20-byte frame and the framed replies.
// A socket is used by one thread at a time (the device's channel lock).
#pragma once

#include <string>

#include <json/json.h>

namespace app_channel {

// Result codes of opening the channel.
constexpr int kContainerFailed = 2012;
constexpr int kNotConnected = 2013;
constexpr int kRefused = 2014;
// The app's port on the phone and its bundle identifier.
constexpr unsigned short kAppPort = 2555;
constexpr char kAppBundleId[] = "com.zentrova.Orlinde";
// Request texts are at most this long; a reply's text at most kReplyLimit bytes.
constexpr size_t kTextLimit = 1023;
constexpr size_t kHeaderBytes = 20;
constexpr size_t kReplyLimit = 131072;
// "filetype" of the requests.
constexpr int kPhotoFile = 1;
constexpr int kVideoFile = 2;
constexpr int kDeletion = 3;
constexpr int kOpener = 4;
// Waits for the app (seconds): the opener's and a deletion batch's reply, an announcement's reply.
constexpr int kOpenerWaitSeconds = 3600;
constexpr int kAnnouncementWaitSeconds = 10;

// Closes a connected socket and sets it to 0.
void Disconnect(int* socket);
// {"filetype":N, "filepath":"P", "progress":100, "totalprogress":T} with the path JSON-escaped; false when it
// would be longer than kTextLimit.
bool RequestText(int fileType, const std::string& path, int totalProgress, std::string& text);
// "totalprogress" of the 1-based item of count items.
int TotalProgress(int index, int count);
// The 20-byte header of five big-endian words {1, 104, 0, length + 4, length} and the text.
std::string Frame(const std::string& text);
// One reply's text: the header, then exactly its declared text length, within the time-out. False, with the
// socket closed and 0 ("recv_buf_timeout fail" logged), on a time-out, a closed connection or a length over
// kReplyLimit.
bool RecvReply(int* socket, int timeoutMs, std::string& text);
// The reply text as a JSON object; false when it is none.
bool ReplyObject(const std::string& text, Json::Value& reply);

}  // namespace app_channel

// Sends the text (up to its first zero byte) in one frame, every byte of it: true when all went out. What waits
// on the socket before (a late reply to an earlier request) is read away first. A failed send, a closed channel
// or more waiting than one reply closes the socket and sets it to 0 ("send_buf fail" logged); a text over the
// limit is refused unsent.
bool SendMsgToApp(int* socket, std::string& text);
// Waits for one reply within the seconds: its "result" is true. A missing reply closes the socket as RecvReply.
bool RecvMsgFromApp(int* socket, int seconds);

// The socket of the device's channel, closed with its holder.
struct CIOSAppSocket {
  CIOSAppSocket() = default;
  ~CIOSAppSocket();
  CIOSAppSocket(const CIOSAppSocket&) = delete;
  CIOSAppSocket& operator=(const CIOSAppSocket&) = delete;
  int fd = 0;
};
