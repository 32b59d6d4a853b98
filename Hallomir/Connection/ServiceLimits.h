// Bounds the service puts on its clients.
#pragma once

#include <cstddef>

inline constexpr size_t kMaxSockets = 16;                   // open sockets at once
inline constexpr size_t kMaxPendingConnections = 16;        // connections not yet upgraded; more are closed
inline constexpr size_t kMaxMessageBytes = 1024 * 1024;     // one received message
inline constexpr size_t kMaxQueuedBytes = 4 * 1024 * 1024;  // unsent text of one socket; past it the socket closes
inline constexpr size_t kMaxRequestHeaderBytes = 8 * 1024;  // the upgrade request's header
inline constexpr int kUpgradeSeconds = 10;                  // for the upgrade request to arrive
inline constexpr int kAcceptRetryMilliseconds = 100;        // pause after a failed accept
