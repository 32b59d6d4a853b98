// A bound on how long one service connection may wait for the phone: past it the connection is cut, so a
// blocked receive on it fails at once.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

class CIOSServiceDeadline {
 public:
  // Cuts the connection when `ms` pass before the guard goes.
  CIOSServiceDeadline(long long connection, int ms);
  ~CIOSServiceDeadline();
  CIOSServiceDeadline(const CIOSServiceDeadline&) = delete;
  CIOSServiceDeadline& operator=(const CIOSServiceDeadline&) = delete;

 private:
  std::mutex m_mutex;
  std::condition_variable m_done;
  bool m_bDone = false;
  std::thread m_thread;
};
