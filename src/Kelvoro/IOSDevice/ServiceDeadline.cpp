// The watch of one service connection's deadline.
#include "Kelvoro/IOSDevice/ServiceDeadline.h"

#include <chrono>

#include "Kelvoro/MobileExportFun.h"

// A thread waits until the destructor sets the flag or ms run out; only the timeout invalidates
// the connection.
CIOSServiceDeadline::CIOSServiceDeadline(long long connection, int ms) {
  m_thread = std::thread([this, connection, ms] {
    std::unique_lock<std::mutex> lock(m_mutex);
    if (!m_done.wait_for(lock, std::chrono::milliseconds(ms), [this] { return m_bDone; }))
      CMobileExportFun::get_instance()->AMDServiceConnectionInvalidate(connection);
  });
}

CIOSServiceDeadline::~CIOSServiceDeadline() {
  {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Set under the mutex, so the notify cannot slip between the thread's check and its wait.
    m_bDone = true;
  }
  m_done.notify_one();
  // The thread uses the members, so it must end before they go.
  m_thread.join();
}
