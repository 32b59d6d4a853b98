// The messenger: the current socket, keyed replies and what their log lines hold.
#include "Connection/Messenger.h"
#include "HallomirFixture.h"

#include <algorithm>

namespace {

// Starts and ends without a current socket.
class HallomirMessenger : public HallomirRelay {
 protected:
  // The current socket is reached through static calls and so outlives a fixture. Clearing it at
  // both ends keeps a socket left by one test from receiving the messages of the next.
  HallomirMessenger() { Messenger::SetWebSocketSession(nullptr); }
  ~HallomirMessenger() override { Messenger::SetWebSocketSession(nullptr); }
  // Counts the lines that contain the text, not its occurrences, so a line holding it twice counts
  // once.
  size_t Logged(const std::string& text) {
    return std::count_if(framework.log.begin(), framework.log.end(),
                         [&](const std::string& line) { return line.find(text) != std::string::npos; });
  }
};

TEST_F(HallomirMessenger, TheCurrentSocketIsTheOneSetLast) {
  const auto first = directory.Add("main");
  const auto second = directory.Add("helper");
  // With no current socket both calls drop their message, and the keyed one leaves no log line
  // either, as the last check shows.
  Messenger::Send("{}");  // none yet
  Messenger::SendKey(framework, "Nothing");
  Messenger::SetWebSocketSession(first);
  Messenger::SetWebSocketSession(second);
  Messenger::Send(R"({"K":"A"})");
  // Null clears the current socket instead of going back to the first one, so "B" reaches neither.
  Messenger::SetWebSocketSession(nullptr);
  Messenger::Send(R"({"K":"B"})");
  EXPECT_TRUE(first->Sent().empty());
  ASSERT_EQ(second->Sent().size(), 1u);
  EXPECT_EQ(second->Sent()[0]["K"], "A");
  EXPECT_EQ(Logged("Nothing"), 0u);
}

struct KeyedCase {
  const char* what;
  const char* key;
  bool withDictionary;
  const char* logged;  // empty: no line
};

class HallomirMessengerKey : public HallomirMessenger, public ::testing::WithParamInterface<KeyedCase> {};

TEST_P(HallomirMessengerKey, SendsTheResponseKey) {
  const KeyedCase& c = GetParam();
  const auto current = directory.Add("main");
  const auto other = directory.Add("helper");
  Messenger::SetWebSocketSession(current);
  Json::Value dictionary;
  dictionary["Secret"] = "BodyMarker";
  const std::optional<Json::Value> given = c.withDictionary ? std::optional<Json::Value>(dictionary) : std::nullopt;
  // The same reply goes out by both routes, to a socket named in the call and to the current one.
  // Each route should deliver one message and log one line, which is why the counts below are 2.
  Messenger::Send(framework, other, c.key, given);
  Messenger::SendKey(framework, c.key, given);
  ASSERT_EQ(other->Sent().size(), 1u);
  ASSERT_EQ(current->Sent().size(), 1u);
  const Json::Value sent = current->Sent()[0];
  EXPECT_EQ(sent["K"], std::string("Response") + c.key);
  // Without a dictionary the member is left out, not sent as null.
  EXPECT_EQ(sent.isMember("V"), c.withDictionary);
  if (c.withDictionary) {
    EXPECT_EQ(sent["V"]["Secret"], "BodyMarker");
  }
  EXPECT_EQ(Logged("BodyMarker"), 0u);
  // Tests the first character: an empty expected text means that neither route may log a line.
  EXPECT_EQ(Logged("ResponseMessage: "), *c.logged ? 2u : 0u);
  if (*c.logged) {
    EXPECT_EQ(Logged(c.logged), 2u);
  }
}

// In the WithDictionary case the expected line shows the key and goes on after a comma, while the
// test separately checks that the body stays out of the log. Debug replies are sent like the
// others but not logged.
INSTANTIATE_TEST_SUITE_P(Keys, HallomirMessengerKey,
                         ::testing::Values(KeyedCase{"KeyOnly", "Panel", false,
                                                     R"(ResponseMessage: {"K":"ResponsePanel"})"},
                                           KeyedCase{"WithDictionary", "GetFolderPath", true,
                                                     R"(ResponseMessage: {"K":"ResponseGetFolderPath"}, )"},
                                           KeyedCase{"Debug", "Debug", false, ""}),
                         [](const ::testing::TestParamInfo<KeyedCase>& info) { return info.param.what; });

TEST_F(HallomirMessenger, KeyOnlyMessagesAreOneLine) {
  std::vector<std::string> texts;
  // CFakeSocket returns parsed values, which would hide line breaks and spacing, so this socket
  // keeps the raw text. It stores a reference, so the vector must outlive it.
  class CRecorder : public IWebSocket {
   public:
    explicit CRecorder(std::vector<std::string>& texts) : m_texts(texts) {}
    std::string socketIdentify() const override { return "main"; }
    void setSocketIdentify(const std::string&) override {}
    void Send(const std::string& text) override { m_texts.push_back(text); }

   private:
    std::vector<std::string>& m_texts;
  };
  Messenger::Send(framework, std::make_shared<CRecorder>(texts), "X");
  // An exact match: a trailing newline or a space after the colon would fail here.
  EXPECT_EQ(texts, std::vector<std::string>{R"({"K":"ResponseX"})"});
}

TEST_F(HallomirMessenger, NoMessagePortToOtherApplicationsToldOnce) {
  const auto current = directory.Add("main");
  Messenger::SetWebSocketSession(current);
  Messenger::SendToApp(framework, "Orlinde Helper", "hello");
  Messenger::SendToApp(framework, "Orlinde Helper", "hello");
  // A message for another application must not fall back to the current socket.
  EXPECT_TRUE(current->Sent().empty());
  EXPECT_LE(Logged("unavailable here"), 1u);  // once per process, which may have told it in another test
  EXPECT_EQ(Logged("hello"), 0u);
}

}  // namespace
