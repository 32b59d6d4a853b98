// Counts the detached threads that still use an object, so that its destruction can wait for them.
// Safe for concurrent use. Each thread holds a shared pointer to the counter and a CThreadCounter::Pass for
// its whole run: the counter outlives the object it guards while a thread still leaves it.
#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>

class CThreadCounter {
 public:
  // Counts one thread from construction to destruction.
  class Pass {
   public:
    explicit Pass(std::shared_ptr<CThreadCounter> counter) : m_pCounter(std::move(counter)) {}
    ~Pass() { m_pCounter->InterLeave(); }
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;

   private:
    std::shared_ptr<CThreadCounter> m_pCounter;
  };

  // Counts a thread about to start; false once Close ran (the thread must not start).
  bool Enter() {
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bClosed)
      return false;
    ++m_nRunning;
    return true;
  }
  // Undoes an Enter whose thread did not start.
  void Cancel() { InterLeave(); }
  // Refuses further threads and waits until every counted one has left.
  void Close() {
    std::unique_lock<std::mutex> guard(m_mutex);
    m_bClosed = true;
    m_left.wait(guard, [this] { return m_nRunning == 0; });
  }

 private:
  void InterLeave() {
    std::lock_guard<std::mutex> guard(m_mutex);
    --m_nRunning;
    m_left.notify_all();
  }

  std::mutex m_mutex;
  std::condition_variable m_left;
  int m_nRunning = 0;
  bool m_bClosed = false;
};
