// A scripted service connection behind the entry table's send and receive entries.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>

#include "Variant.h"

struct FakeServiceConnection {
  // Bytes the phone delivers, each entry as one receive (shorter when the caller asks for less).
  std::deque<std::string> incoming;
  std::string sent;
  int sendCalls = 0;
  int receiveCalls = 0;
  int sendLimit = 0;         // bytes taken per send call; 0 takes all
  bool refuseSends = false;  // every send fails from now on
  // Called with each message once its whole frame is sent; may queue the phone's answer.
  std::function<void(FakeServiceConnection&, const CVariant&)> respond;
  size_t answered = 0;  // bytes of `sent` handed to respond

  // Installs the fake into the entry table and resets it.
  static FakeServiceConnection& Install();
  // Queues one frame: big-endian length and body, as one piece.
  void QueueFrame(const std::string& body);
  void QueueMessage(CVariant message, bool xml);
  // The messages sent so far, parsed from their frames; fails the test on a malformed frame.
  std::deque<CVariant> SentMessages() const;
};

std::string BigEndian32(uint32_t value);
