// Whether the adb port guard found or started an adb server: its passes report, StartListen waits for the
// first that decides. Safe for concurrent use.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "Vestrel/AdbPortGuard.h"

// StartListen's answer when no adb server answers on the library's port and the library's own did not start.
constexpr int kAdbServerNotStarted = 6016;
// How long StartListen waits for the guard to decide (the server's start waits 10 s for its readiness).
constexpr std::chrono::seconds kAdbServerDecisionWait{20};

class CAdbServerState {
 public:
  // A pass that found a server that may stay (ours, or any in other-adb mode) or started one decides for it;
  // one where nobody listened and none started decides against; one that ended a stranger decides nothing.
  void Report(const AdbGuardPass& pass, bool otherAdb) {
    const bool served = pass.started || (pass.listener != 0 && (pass.identified || otherAdb));
    const bool failed = pass.listener == 0 && !pass.started;
    if (!served && !failed)
      return;
    std::lock_guard<std::mutex> lock(m_mutex);
    m_state = served ? kServed : kFailed;
    m_changed.notify_all();
  }
  // 0 when a server answers, kAdbServerNotStarted when the guard found none and started none, or did not decide
  // within the wait.
  int Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait_for(lock, kAdbServerDecisionWait, [this] { return m_state != kUnknown; });
    return m_state == kServed ? 0 : kAdbServerNotStarted;
  }

 private:
  enum State { kUnknown, kServed, kFailed };
  std::mutex m_mutex;
  std::condition_variable m_changed;
  State m_state = kUnknown;
};
