// The process-wide thread pool and the parallel loop that shares an index range among its threads.
#include "async/async.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace async {
namespace {

// Upper bound on a thread count read from the environment.
constexpr std::size_t kMaxThreads = 1024;

std::size_t ThreadCount() {
  if (const char* text = std::getenv(kThreadCountEnv)) {
    char* end = nullptr;
    unsigned long n = std::strtoul(text, &end, 10);
    if (end != text && *end == '\0' && n > 0 && n <= kMaxThreads)
      return n;
  }
  unsigned hardware = std::thread::hardware_concurrency();
  return hardware > 0 ? hardware : 1;
}

class CThreadPool {
 public:
  explicit CThreadPool(std::size_t threads) {
    for (std::size_t i = 0; i < threads; ++i)
      m_threads.emplace_back([this] { InterRun(); });
  }
  ~CThreadPool() {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_stopping = true;
    }
    m_wake.notify_all();
    for (auto& t : m_threads)
      t.join();
  }
  CThreadPool(const CThreadPool&) = delete;
  CThreadPool& operator=(const CThreadPool&) = delete;

  std::size_t Size() const { return m_threads.size(); }

  void Post(std::function<void()> task) {
    {
      std::lock_guard<std::mutex> lock(m_mutex);
      m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
  }

 private:
  void InterRun() {
    for (;;) {
      std::function<void()> task;
      {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_wake.wait(lock, [this] { return m_stopping || !m_tasks.empty(); });
        if (m_tasks.empty())
          return;
        task = std::move(m_tasks.front());
        m_tasks.pop_front();
      }
      task();
    }
  }

  std::mutex m_mutex;
  std::condition_variable m_wake;
  std::deque<std::function<void()>> m_tasks;
  bool m_stopping = false;
  std::vector<std::thread> m_threads;
};

CThreadPool& Pool() {
  static CThreadPool pool(ThreadCount());
  return pool;
}

// One loop's shared state. Helpers that start after the range is used up return without touching
// the body, so the caller waits only for indices, never for helpers still queued behind other work.
class CLoopState {
 public:
  CLoopState(int_range range, const std::function<void(std::size_t)>& body)
      : m_range(range), m_body(body), m_next(range.begin) {}

  void Work() {
    for (;;) {
      std::size_t i = m_next.fetch_add(1);
      if (i >= m_range.end)
        return;
      std::exception_ptr error;
      try {
        m_body(i);
      } catch (...) {
        error = std::current_exception();
      }
      std::lock_guard<std::mutex> lock(m_mutex);
      if (error && !m_error)
        m_error = error;
      if (++m_done == m_range.end - m_range.begin)
        m_finished.notify_all();
    }
  }

  // Waits until every index has run, then rethrows the first exception.
  void Wait() {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_finished.wait(lock, [this] { return m_done == m_range.end - m_range.begin; });
    if (m_error)
      std::rethrow_exception(m_error);
  }

 private:
  const int_range m_range;
  const std::function<void(std::size_t)>& m_body;
  std::atomic<std::size_t> m_next;
  std::mutex m_mutex;
  std::condition_variable m_finished;
  std::size_t m_done = 0;
  std::exception_ptr m_error;
};

}  // namespace

std::size_t pool_size() { return Pool().Size(); }

void parallel_for(int_range range, const std::function<void(std::size_t)>& body) {
  const std::size_t n = range.end - range.begin;
  if (n == 0)
    return;
  auto loop = std::make_shared<CLoopState>(range, body);
  CThreadPool& pool = Pool();
  const std::size_t helpers = std::min(n - 1, pool.Size());
  for (std::size_t h = 0; h < helpers; ++h)
    pool.Post([loop] { loop->Work(); });
  loop->Work();
  loop->Wait();
}

}  // namespace async
