// Parallel loops over a process-wide thread pool: async::parallel_for(async::irange(0, n), body).
// Safe for concurrent use: calls from several threads share one pool.
#pragma once

#include <cstddef>
#include <functional>

namespace async {

// Environment variable naming the pool's thread count; unset or invalid: one thread a hardware thread.
constexpr const char* kThreadCountEnv = "LIBASYNC_NUM_THREADS";

// The half-open index range [begin, end).
struct int_range {
  std::size_t begin;
  std::size_t end;
};

// Negative bounds count as 0; an end before the begin gives an empty range.
inline int_range irange(long long begin, long long end) {
  if (begin < 0)
    begin = 0;
  if (end < begin)
    end = begin;
  return {static_cast<std::size_t>(begin), static_cast<std::size_t>(end)};
}

// Threads of the process-wide pool (made on first use, kept until the process or library ends).
std::size_t pool_size();

// Runs body(i) exactly once for every i of the range, on the pool's threads and the calling thread.
// Returns after every body has run; then rethrows the first exception a body threw, if any.
void parallel_for(int_range range, const std::function<void(std::size_t)>& body);

}  // namespace async
