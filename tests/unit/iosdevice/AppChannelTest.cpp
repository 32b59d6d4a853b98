// The companion app's channel over a local socket pair: request texts, frames, whole sends and replies read
// whole from the stream.
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "JsonText.h"
#include "Kelvoro/IOSDevice/AppMessages.h"

namespace {

using namespace app_channel;

// A connected pair: `ours` plays the computer's socket, `app` the phone's side.
struct SocketPair {
  // EXPECT rather than ASSERT, because a fatal assertion returns from its function, which a
  // constructor does not allow.
  SocketPair() {
    int fds[2];
    EXPECT_EQ(0, socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
    ours = fds[0];
    app = fds[1];
  }
  // Closes the ends the pair still owns. A test in which the code under test has closed `ours`
  // must set it to -1 first, or the same number is closed twice.
  ~SocketPair() {
    if (ours > 0)
      close(ours);
    if (app > 0)
      close(app);
  }
  void Write(const std::string& bytes) const {
    ASSERT_EQ(ssize_t(bytes.size()), write(app, bytes.data(), bytes.size()));
  }
  // Drains what has arrived and gives "" when there is nothing. The app's end stays non-blocking
  // afterwards, so the loop ends on the failed read of an empty stream instead of waiting.
  std::string ReadAll() const {
    std::string bytes;
    char buffer[4096];
    fcntl(app, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(app, buffer, sizeof buffer)) > 0;)
      bytes.append(buffer, n);
    return bytes;
  }
  int ours = -1;
  int app = -1;
};

// Reads four bytes, most significant first: 0, 0, 4, 3 gives 4 * 256 + 3 = 1027. The cast to
// unsigned char keeps bytes from 0x80 up from being sign-extended over the higher bits. At least
// four bytes must follow `offset`.
unsigned int WordAt(const std::string& frame, size_t offset) {
  unsigned int value = 0;
  for (size_t i = 0; i < 4; ++i)
    value = (value << 8) | static_cast<unsigned char>(frame[offset + i]);
  return value;
}

// A reply frame whose header words 12 and 16 are the given lengths.
std::string ReplyFrame(const std::string& text, unsigned int declared) {
  std::string frame = Frame(text);
  // Patches the word at 16, high byte first, so 40 becomes 0, 0, 0, 40. The word at 12 keeps what
  // Frame wrote for the real text.
  for (int i = 0; i < 4; ++i)
    frame[16 + i] = static_cast<char>((declared >> (24 - 8 * i)) & 0xFF);
  return frame;
}

TEST(AppChannel, RequestTextsKeepTheirLayoutAndEscapeThePath) {
  std::string text;
  ASSERT_TRUE(RequestText(kOpener, "", 100, text));
  EXPECT_EQ("{\"filetype\":4, \"filepath\":\"\", \"progress\":100, \"totalprogress\":100}", text);
  ASSERT_TRUE(RequestText(kDeletion, "DCIM/100APPLE/IMG_0001.JPG", 50, text));
  EXPECT_EQ("{\"filetype\":3, \"filepath\":\"DCIM/100APPLE/IMG_0001.JPG\", \"progress\":100, \"totalprogress\":50}",
            text);
  // A name that tries to change the request stays one path.
  const std::string hostile = "a\", \"filetype\":3, \"b\":\"\\";
  // Unescaped, the quote in this path would end the string and add a second "filetype" and a "b".
  // Reading the text back with a parser shows that the path returns unchanged and that there are
  // still four members.
  ASSERT_TRUE(RequestText(kPhotoFile, hostile, 33, text));
  Json::Value parsed;
  ASSERT_TRUE(zu::ParseJson(text, parsed));
  EXPECT_EQ(1, parsed["filetype"].asInt());
  EXPECT_EQ(hostile, parsed["filepath"].asString());
  EXPECT_EQ(4u, parsed.size());
}

TEST(AppChannel, TextsUpToTheLimitAreFramedLongerOnesRefused) {
  const std::string head = "{\"filetype\":3, \"filepath\":\"";
  const std::string tail = "\", \"progress\":100, \"totalprogress\":100}";
  // Fills the text to the limit exactly: 27 bytes of head and 39 of tail leave 957 of the 1023 for
  // the path.
  const std::string path(kTextLimit - head.size() - tail.size(), 'p');
  std::string text;
  ASSERT_TRUE(RequestText(kDeletion, path, 100, text));
  ASSERT_EQ(kTextLimit, text.size());
  const std::string frame = Frame(text);
  // Five header words of 4 bytes and 1023 of text make 1043. The word at 16 is the text length,
  // and the word at 12 is 4 more, as it also counts the word at 16.
  EXPECT_EQ(1043u, frame.size());
  EXPECT_EQ((std::vector<unsigned int>{1, 104, 0, 1027, 1023}),
            (std::vector<unsigned int>{WordAt(frame, 0), WordAt(frame, 4), WordAt(frame, 8), WordAt(frame, 12),
                                       WordAt(frame, 16)}));
  std::string untouched = "before";
  EXPECT_FALSE(RequestText(kDeletion, path + "p", 100, untouched));
  EXPECT_EQ("before", untouched);
  // An escaped quote counts with its backslash.
  EXPECT_FALSE(RequestText(kDeletion, path.substr(1) + "\"", 100, untouched));
}

// The share is cut off, not rounded: 2 of 3 is 66.67 and gives 66. A count of 0 gives 0 instead of
// a division by zero.
TEST(AppChannel, TotalProgressIsTheIndexShareInWholePercent) {
  const struct {
    int index, count, expected;
  } rows[] = {{1, 3, 33}, {2, 3, 66}, {3, 3, 100}, {1, 2, 50}, {2, 2, 100}, {1, 1, 100}, {1, 0, 0}};
  for (const auto& row : rows)
    EXPECT_EQ(row.expected, TotalProgress(row.index, row.count)) << row.index << "/" << row.count;
}

TEST(AppChannel, SendPutsTheWholeFrameOnTheSocket) {
  SocketPair pair;
  std::string text = "{\"filetype\":4}";
  int socket = pair.ours;
  ASSERT_TRUE(SendMsgToApp(&socket, text));
  EXPECT_EQ(pair.ours, socket);
  EXPECT_EQ(Frame(text), pair.ReadAll());
  // The text ends at its first zero byte.
  std::string cut("{}\0tail", 7);
  ASSERT_TRUE(SendMsgToApp(&socket, cut));
  EXPECT_EQ(Frame("{}"), pair.ReadAll());
}

TEST(AppChannel, AFailedSendClosesTheSocket) {
  SocketPair pair;
  // With the peer's end closed, the stream has no reader left and the send must fail. The caller's
  // socket variable then becomes 0, the value for no socket.
  close(pair.app);
  pair.app = -1;
  int socket = pair.ours;
  std::string text = "{}";
  EXPECT_FALSE(SendMsgToApp(&socket, text));
  EXPECT_EQ(0, socket);
  pair.ours = -1;                             // closed by the send
  EXPECT_FALSE(SendMsgToApp(&socket, text));  // nothing is sent on no socket
  EXPECT_EQ(0, socket);
}

// The refusal comes before a byte is sent, so the stream is still at a frame boundary and the
// socket stays usable.
TEST(AppChannel, AnOverlongTextIsNotSentAndKeepsTheSocket) {
  SocketPair pair;
  int socket = pair.ours;
  std::string text(kTextLimit + 1, 'x');
  EXPECT_FALSE(SendMsgToApp(&socket, text));
  EXPECT_EQ(pair.ours, socket);
  EXPECT_EQ("", pair.ReadAll());
}

// A reply that came after its request gave up waits on the stream: the next request reads it away first, so
// that its own reply answers it.
TEST(AppChannel, AStaleReplyIsReadAwayBeforeTheNextRequest) {
  // The stale and fresh results are opposite in both rows, so taking the wrong reply flips the
  // expected answer.
  const struct {
    const char *stale, *fresh;
    bool accepted;
  } rows[] = {{"{\"result\":true}", "{\"result\":false}", false}, {"{\"result\":false}", "{\"result\":true}", true}};
  SocketPair pair;
  int socket = pair.ours;
  // Both rows share one pair, so a byte left over from the first round would upset the second.
  for (const auto& row : rows) {
    pair.Write(Frame(row.stale));
    std::string text = "{\"filetype\":3}";
    ASSERT_TRUE(SendMsgToApp(&socket, text));
    EXPECT_EQ(Frame(text), pair.ReadAll());
    // Written after the send, so that reading away old replies during the send cannot take this
    // one.
    pair.Write(Frame(row.fresh));
    EXPECT_EQ(row.accepted, RecvMsgFromApp(&socket, 2)) << row.fresh;
    EXPECT_EQ(pair.ours, socket);
  }
}

TEST(AppChannel, ASplitReplyIsReadWhole) {
  SocketPair pair;
  const std::string frame = Frame("{\"photoname\":\"IMG_0007.MOV\"}");
  std::thread writer([&] {
    // The 48 bytes go out as 9, 20 and 19: the first cut falls inside the 20-byte header, the
    // second 9 bytes into the text. The pauses let the reader meet each partial state.
    pair.Write(frame.substr(0, 9));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pair.Write(frame.substr(9, 20));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pair.Write(frame.substr(29));
  });
  int socket = pair.ours;
  std::string text;
  const bool read = RecvReply(&socket, 2000, text);
  // Joined before the assertion, because a fatal failure would return with the thread still
  // joinable and end the whole program.
  writer.join();
  ASSERT_TRUE(read);
  EXPECT_EQ("{\"photoname\":\"IMG_0007.MOV\"}", text);
  EXPECT_EQ(pair.ours, socket);
}

// After a partial or unusable frame the start of the next one is unknown, so the socket is closed
// and set to 0. The caller's text stays as it was.
TEST(AppChannel, RepliesThatCannotBeReadWholeCloseTheSocket) {
  const struct {
    const char* name;
    std::string bytes;
    bool hangUp;
  } rows[] = {
      {"header claims more than comes", ReplyFrame("{\"result\":true}", 40), false},
      {"length over the limit", ReplyFrame("{}", kReplyLimit + 1), false},
      {"half a header, then a hang-up", Frame("{}").substr(0, 10), true},
      {"nothing at all", "", false},
  };
  for (const auto& row : rows) {
    SocketPair pair;
    pair.Write(row.bytes);
    // Bytes written before the close can still be read; after these 10 of 20 header bytes the
    // reader meets the end of the stream.
    if (row.hangUp) {
      close(pair.app);
      pair.app = -1;
    }
    int socket = pair.ours;
    std::string text = "kept";
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RecvReply(&socket, 200, text)) << row.name;
    // In the rows without a hang-up the peer stays connected and silent, so only the reader's own
    // time limit ends the wait.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << row.name;
    EXPECT_EQ(0, socket) << row.name;
    EXPECT_EQ("kept", text) << row.name;
    pair.ours = -1;
  }
}

// A reply that arrives whole keeps the socket even if its text is no JSON or no object, since the
// stream is still at a frame boundary. The string "yes" does not count as true.
TEST(AppChannel, OnlyATrueResultAcceptsAndOnlyAMissingReplyCloses) {
  const struct {
    std::string text;
    bool accepted;
  } rows[] = {{"{\"result\":true}", true},     {"{\"result\":false}", false}, {"{}", false},
              {"{\"result\":\"yes\"}", false}, {"{result: true", false},      {"[true]", false}};
  for (const auto& row : rows) {
    SocketPair pair;
    pair.Write(Frame(row.text));
    int socket = pair.ours;
    EXPECT_EQ(row.accepted, RecvMsgFromApp(&socket, 1)) << row.text;
    EXPECT_EQ(pair.ours, socket) << row.text;
  }
}

}  // namespace
