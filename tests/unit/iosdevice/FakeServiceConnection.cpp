// A scripted service connection behind the entry table's send and receive entries.
#include "FakeServiceConnection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

// Plays the phone's end of a service connection in memory. The entry table holds plain function
// pointers without a context argument, so the state lives in this one global. Install points the
// send and receive entries at the fakes and clears the state; from then on sends collect in `sent`
// and receives are served from `incoming`. If a responder is set, each completed frame is parsed
// and handed to it during the send, and it can queue the answer that the next receive takes.
FakeServiceConnection gFake;

// Hands each whole frame sent since the last call to the responder.
void Respond() {
  while (gFake.respond && gFake.answered + 4 <= gFake.sent.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(gFake.sent.data() + gFake.answered);
    uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    // A frame may arrive over several sends, as when sendLimit is set; it is left until its last
    // byte is there.
    if (gFake.answered + 4 + length > gFake.sent.size())
      return;
    CVariant message;
    CCoreFoundation::ManagedPropertyListFromXMLData(p + 4, static_cast<int>(length), &message);
    // Moved on before the responder runs, so that a send made from inside it does not hand over
    // the same message again.
    gFake.answered += 4 + length;
    gFake.respond(gFake, message);
  }
}

int FakeSend(AMDServiceConnectionRef, const void* data, uint32_t length) {
  ++gFake.sendCalls;
  if (gFake.refuseSends)
    return -1;
  // Short sends test the caller's loop: with a limit of 3, a 10-byte send takes 3 bytes and
  // returns 3.
  uint32_t n = gFake.sendLimit > 0 ? std::min<uint32_t>(length, gFake.sendLimit) : length;
  gFake.sent.append(static_cast<const char*>(data), n);
  Respond();
  return static_cast<int>(n);
}

int FakeReceive(AMDServiceConnectionRef, void* buffer, uint32_t length) {
  ++gFake.receiveCalls;
  if (gFake.incoming.empty())
    return 0;
  // One receive does not reach into the next piece. Of a 7-byte piece a 4-byte request takes 4,
  // and the other 3 stay in front for the next call.
  std::string& piece = gFake.incoming.front();
  size_t n = std::min<size_t>(length, piece.size());
  memcpy(buffer, piece.data(), n);
  piece.erase(0, n);
  if (piece.empty())
    gFake.incoming.pop_front();
  return static_cast<int>(n);
}

}  // namespace

std::string BigEndian32(uint32_t value) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i)
    out[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
  return out;
}

FakeServiceConnection& FakeServiceConnection::Install() {
  CMobileExportFun* fun = CMobileExportFun::get_instance();
  fun->Init();
  fun->AMDServiceConnectionSend = &FakeSend;
  fun->AMDServiceConnectionReceive = &FakeReceive;
  // Replaces the contents, not the object, so references from earlier Install calls now see the
  // cleared state.
  gFake = FakeServiceConnection();
  return gFake;
}

void FakeServiceConnection::QueueFrame(const std::string& body) {
  incoming.push_back(BigEndian32(static_cast<uint32_t>(body.size())) + body);
}

void FakeServiceConnection::QueueMessage(CVariant message, bool xml) {
  CVariant bytes;
  CCoreFoundation::CreatePlistBinaryData(message, bytes, xml);
  const auto* data = bytes.GetP<boost::shared_array<unsigned char>>();
  ASSERT_NE(data, nullptr);
  QueueFrame(std::string(reinterpret_cast<const char*>(data->get()), bytes.m_nBufLen));
}

std::deque<CVariant> FakeServiceConnection::SentMessages() const {
  std::deque<CVariant> messages;
  size_t pos = 0;
  while (pos + 4 <= sent.size()) {
    const auto* p = reinterpret_cast<const unsigned char*>(sent.data() + pos);
    uint32_t length = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    // Not a fatal assertion, because the function returns a value. The check after the loop also
    // catches 1 to 3 stray bytes at the end.
    EXPECT_LE(pos + 4 + length, sent.size());
    CVariant message;
    CCoreFoundation::ManagedPropertyListFromXMLData(p + 4, static_cast<int>(length), &message);
    messages.push_back(message);
    pos += 4 + length;
  }
  EXPECT_EQ(pos, sent.size());
  return messages;
}
