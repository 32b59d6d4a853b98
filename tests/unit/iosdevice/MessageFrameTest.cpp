// Framed property-list messages and raw blocks over a scripted service connection.
#include <gtest/gtest.h>

#include "FakeServiceConnection.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

// Checks both directions of the length-prefixed message format, and raw blocks without a prefix,
// against a fake connection that records sent bytes and plays back queued pieces. Each test
// installs the fake before it uses the connection. Pieces are taken in order and may split a
// length or a body anywhere. Only a complete, readable frame or an empty one counts as received.
constexpr long long kConn = 7;

// A dictionary whose binary property list is exactly `size` bytes.
CVariant MessageOfSize(int size) {
  // The overhead of the list does not grow evenly with the text, as longer strings need a longer
  // length marker, so the padding is found by trying and not by subtracting. A size that no
  // padding reaches fails the test.
  for (int pad = 0; pad < size; ++pad) {
    CVariant message;
    message.Add("Text", CVariant(std::string(pad, 'x')));
    CVariant bytes;
    CCoreFoundation::CreatePlistBinaryData(message, bytes, false);
    if (bytes.m_nBufLen == size)
      return message;
  }
  ADD_FAILURE() << "no message of " << size << " bytes";
  return CVariant();
}

TEST(MessageFrame, SendWritesBigEndianLengthThenBinaryBody) {
  auto& fake = FakeServiceConnection::Install();
  fake.sendLimit = 7;  // partial sends are continued
  ASSERT_TRUE(CIOSDevice::AMDSendMessage(kConn, MessageOfSize(300)));
  ASSERT_EQ(fake.sent.size(), 304u);
  // 300 is 0x012C, high byte first; the 304 bytes above are these four and the body.
  EXPECT_EQ(fake.sent.substr(0, 4), std::string("\x00\x00\x01\x2C", 4));
  EXPECT_EQ(fake.sent.substr(4, 8), "bplist00");
  auto sent = fake.SentMessages();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].m_vType, VariantType_Dict);
}

TEST(MessageFrame, UnserialisableMessageFailsAndSendsNothing) {
  auto& fake = FakeServiceConnection::Install();
  EXPECT_FALSE(CIOSDevice::AMDSendMessage(kConn, CVariant()));
  EXPECT_EQ(fake.sendCalls, 0);
}

TEST(MessageFrame, FailedSendStopsAtOnce) {
  auto& fake = FakeServiceConnection::Install();
  // A send that reports 0 bytes makes no progress, so trying again for the rest would never end.
  CMobileExportFun::get_instance()->AMDServiceConnectionSend = [](AMDServiceConnectionRef, const void*, uint32_t) {
    return 0;
  };
  EXPECT_FALSE(CIOSDevice::AMDSendMessage(kConn, CVariant("x")));
  EXPECT_EQ(fake.sent, "");
}

TEST(MessageFrame, ReceiveAcceptsBinaryAndXml) {
  for (bool xml : {false, true}) {
    auto& fake = FakeServiceConnection::Install();
    CVariant sent;
    sent.Add("Key", CVariant("value"));
    fake.QueueMessage(sent, xml);
    CVariant got;
    ASSERT_TRUE(CIOSDevice::AMDRecvMessage(kConn, got)) << "xml " << xml;
    const auto* dict = got.GetP<std::map<std::string, CVariant>>();
    ASSERT_NE(dict, nullptr);
    EXPECT_EQ(dict->at("Key").Get(), "value");
  }
}

TEST(MessageFrame, ReceiveCases) {
  struct Case {
    const char* name;
    std::deque<std::string> incoming;
    bool result;
  };
  const std::string body100(100, 'a');
  // The empty frame is a success that carries nothing. 0x80000010 is negative as a signed 32-bit
  // number, so it would pass a check that only looks for values above the bound.
  const Case cases[] = {
      {"empty frame", {BigEndian32(0)}, true},
      {"body cut after 60 of 100 bytes", {BigEndian32(100) + body100.substr(0, 60)}, false},
      {"body that is no property list", {BigEndian32(100) + body100}, false},
      {"length cut after 3 bytes", {BigEndian32(8).substr(0, 3)}, false},
      {"length above the bound", {BigEndian32(CIOSDevice::kMaxFrameLength + 1u) + body100}, false},
      {"length with the top bit set", {BigEndian32(0x80000010u) + body100}, false},
      {"nothing at all", {}, false},
  };
  for (const Case& c : cases) {
    auto& fake = FakeServiceConnection::Install();
    fake.incoming = c.incoming;
    CVariant got;
    EXPECT_EQ(CIOSDevice::AMDRecvMessage(kConn, got), c.result) << c.name;
    EXPECT_EQ(got.m_vType, VariantType_Empty) << c.name;
  }
}

TEST(MessageFrame, LengthArrivingInTwoPiecesIsJoined) {
  auto& fake = FakeServiceConnection::Install();
  std::string length = BigEndian32(0x0102);
  // The bytes 00 00 01 02 arrive as 00 00 and then 01 02; joined they make 258.
  fake.incoming = {length.substr(0, 2), length.substr(2)};
  EXPECT_EQ(CIOSDevice::AMDRecvBufferLength(kConn), 0x0102);
}

TEST(MessageFrame, RawBlocks) {
  auto& fake = FakeServiceConnection::Install();
  CVariant buffer;
  EXPECT_FALSE(CIOSDevice::AMDRecvBufferByLength(kConn, 0, buffer));
  EXPECT_FALSE(CIOSDevice::AMDRecvBufferByLength(kConn, -5, buffer));
  EXPECT_TRUE(CIOSDevice::AMDSendBufferData(kConn, nullptr, 0));
  EXPECT_EQ(fake.sendCalls, 0);
  fake.incoming = {"abc", "defg"};
  // Six of the seven bytes are taken across both pieces, and the g stays queued for the next read.
  ASSERT_TRUE(CIOSDevice::AMDRecvBufferByLength(kConn, 6, buffer));
  EXPECT_EQ(buffer.m_vType, VariantType_Buffer);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.GetP<boost::shared_array<unsigned char>>()->get()),
                        buffer.m_nBufLen),
            "abcdef");
  CVariant untouched("keep");
  EXPECT_FALSE(CIOSDevice::AMDRecvBufferByLength(kConn, 5, untouched));  // only "g" is left
  EXPECT_EQ(untouched.Get(), "keep");
}

}  // namespace
