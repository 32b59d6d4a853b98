// DeviceLink control messages: version exchange, status response and disconnect.
#include <gtest/gtest.h>

#include <vector>

#include "FakeServiceConnection.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

// Drives the static DeviceLink calls of CIOSDevice against a scripted phone. Each test installs
// the fake connection, queues the phone's messages in the order they will be read, makes the call,
// and then parses the sent frames back into variants to check them item by item. Messages are
// arrays whose first item is the message name and whose other items go by position. The connection
// number is just passed through to the fake, which ignores it; 0 stands for no connection.
constexpr long long kConn = 9;

CVariant Array(std::vector<CVariant> items) {
  CVariant out;
  for (auto& item : items)
    out.Add(item);
  return out;
}

// The value must hold an array, as the pointer is used without a check; tests look at the size
// before they index.
const std::vector<CVariant>& Items(const CVariant& value) { return *value.GetP<std::vector<CVariant>>(); }

// The computer offers version 100.0. A greater phone major is taken over and echoed, so 300 is
// answered with 300. The minor counts only when the majors are equal: 100.2 is refused with an
// error answer, while 50.9 is accepted and answered with 100. A malformed offer gets no answer at
// all.
TEST(DeviceLink, VersionExchangeAnswers) {
  struct Case {
    const char* name;
    CVariant offer;
    bool sendsReady;
    bool result;
    const char* answer;  // null: nothing is sent
    int answeredMajor;
  };
  const Case cases[] = {
      {"phone major greater is adopted", Array({"DLMessageVersionExchange", 300, 0}), true, true, "DLVersionsOk", 300},
      {"same major, phone minor greater", Array({"DLMessageVersionExchange", 100, 2}), false, false,
       "DLErrorAcceptingDeviceLinkGreater", 100},
      {"same version", Array({"DLMessageVersionExchange", 100, 0}), true, true, "DLVersionsOk", 100},
      {"phone older", Array({"DLMessageVersionExchange", 50, 9}), true, true, "DLVersionsOk", 100},
      {"offer is no array", CVariant("DLMessageVersionExchange"), true, false, nullptr, 0},
      {"offer without its name", Array({"Other", 100, 0}), true, false, nullptr, 0},
      {"offer too short", Array({"DLMessageVersionExchange", 100}), true, false, nullptr, 0},
      {"major is no integer", Array({"DLMessageVersionExchange", "100", 0}), true, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    auto& fake = FakeServiceConnection::Install();
    fake.QueueMessage(c.offer, false);
    // The malformed offers are followed by a ready message too, so their failure comes from the
    // offer and not from a missing second message.
    if (c.sendsReady)
      fake.QueueMessage(Array({"DLMessageDeviceReady"}), false);
    EXPECT_EQ(CIOSDevice::DLVersionExchange(kConn, 100, 0), c.result) << c.name;
    auto sent = fake.SentMessages();
    if (!c.answer) {
      EXPECT_TRUE(sent.empty()) << c.name;
      continue;
    }
    ASSERT_EQ(sent.size(), 1u) << c.name;
    const auto& answer = Items(sent[0]);
    ASSERT_EQ(answer.size(), 3u) << c.name;
    EXPECT_EQ(answer[0].Get(), "DLMessageVersionExchange");
    EXPECT_EQ(answer[1].Get(), c.answer) << c.name;
    EXPECT_EQ(answer[2].ToInt(), c.answeredMajor) << c.name;
  }
}

TEST(DeviceLink, ReadyMustFollowTheAnswer) {
  auto& fake = FakeServiceConnection::Install();
  fake.QueueMessage(Array({"DLMessageVersionExchange", 100, 0}), false);
  // The version is accepted here, but the next message is not DLMessageDeviceReady, so the
  // exchange as a whole fails.
  fake.QueueMessage(Array({"DLMessageProcessMessage"}), false);
  EXPECT_FALSE(CIOSDevice::DLVersionExchange(kConn, 100, 0));
}

// The four items are read by position, so an empty text or an empty variant cannot be left out;
// each is replaced by the placeholder string. Given values, such as the dictionary in the second
// call, go through in their place.
TEST(DeviceLink, StatusResponseFillsEmptyParameters) {
  auto& fake = FakeServiceConnection::Install();
  ASSERT_TRUE(CIOSDevice::AMDSendMessageStatusResponse(kConn, -3, "", CVariant()));
  CVariant reply;
  reply.Add("A", CVariant(1));
  ASSERT_TRUE(CIOSDevice::AMDSendMessageStatusResponse(kConn, 0, "done", reply));
  auto sent = fake.SentMessages();
  ASSERT_EQ(sent.size(), 2u);
  const auto& first = Items(sent[0]);
  ASSERT_EQ(first.size(), 4u);
  EXPECT_EQ(first[0].Get(), "DLMessageStatusResponse");
  EXPECT_EQ(first[1].ToInt(), -3);
  EXPECT_EQ(first[2].Get(), "___EmptyParameterString___");
  EXPECT_EQ(first[3].Get(), "___EmptyParameterString___");
  const auto& second = Items(sent[1]);
  EXPECT_EQ(second[2].Get(), "done");
  EXPECT_EQ(second[3].m_vType, VariantType_Dict);
}

// Without a connection the call fails before it sends anything. An empty reason still goes out as
// a string, so the message keeps its two items.
TEST(DeviceLink, Disconnect) {
  auto& fake = FakeServiceConnection::Install();
  EXPECT_FALSE(CIOSDevice::DisconnectService(0, "bye"));
  EXPECT_EQ(fake.sendCalls, 0);
  ASSERT_TRUE(CIOSDevice::DisconnectService(kConn, ""));
  auto sent = fake.SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  ASSERT_EQ(Items(sent[0]).size(), 2u);
  EXPECT_EQ(Items(sent[0])[0].Get(), "DLMessageDisconnect");
  EXPECT_EQ(Items(sent[0])[1].m_vType, VariantType_String);
}

}  // namespace
