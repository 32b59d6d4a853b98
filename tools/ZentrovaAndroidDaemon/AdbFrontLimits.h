// Bounds the adb server front keeps against its local clients.
#pragma once

#include <cstddef>

// A request is four hex digits of length and that many bytes of text; an empty one is refused.
constexpr size_t kFrontMaxRequest = 0xffff;
// A connection that has not sent its complete request this long after it was accepted is closed.
constexpr int kFrontRequestDeadlineMs = 5000;
// Connections open at once (waiting for their request or relayed); further ones are closed at once.
constexpr int kFrontMaxConnections = 4096;
// Descriptors the front asks for (up to the hard limit): a relayed connection takes six.
constexpr long kFrontWantedFiles = 6L * kFrontMaxConnections + 64;
// How long accepting pauses when the process is out of descriptors or memory.
constexpr int kFrontAcceptPauseMs = 100;
// Each direction of a relay gets a buffer of this size when bytes arrive and gives it back after this long
// without any, so an idle stream holds none.
constexpr size_t kFrontRelayChunk = 1024 * 1024;
constexpr int kFrontRelayIdleMs = 1000;
