// The process-wide pool's parallel loop: every index once, return after all, first exception rethrown.
#include "async/async.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <stdexcept>
#include <thread>
#include <vector>

// Runs async::parallel_for over ranges of several sizes and counts body runs with atomics, then
// checks the pool's size in child processes. The loop must return only after its bodies have
// finished, so the counters are read straight afterwards. Every third body sleeps, which would
// expose an early return as a count of 0.
TEST(AsyncParallelFor, RunsEveryIndexOnceBeforeReturning) {
  for (long long n : {0LL, 1LL, 2LL, 7LL, 1000LL}) {
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
    async::parallel_for(async::irange(0, n), [&](std::size_t i) {
      if (i % 3 == 0)
        std::this_thread::sleep_for(std::chrono::microseconds(50));
      ++runs[i];
    });
    for (long long i = 0; i < n; ++i)
      EXPECT_EQ(runs[static_cast<std::size_t>(i)].load(), 1) << "n " << n << " index " << i;
  }
}

TEST(AsyncParallelFor, EmptyAndNegativeRangesRunNothing) {
  int runs = 0;
  // The end lies before the start; a length of -5 taken as unsigned would become a huge loop.
  async::parallel_for(async::irange(0, -5), [&](std::size_t) { ++runs; });
  async::parallel_for(async::irange(4, 4), [&](std::size_t) { ++runs; });
  EXPECT_EQ(runs, 0);
}

TEST(AsyncParallelFor, RethrowsAfterEveryBodyHasRun) {
  std::atomic<int> runs{0};
  try {
    async::parallel_for(async::irange(0, 64), [&](std::size_t i) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      // Counted before the throw, so the eight throwing bodies (5, 13, up to 61) are included in
      // the 64.
      ++runs;
      if (i % 8 == 5)
        throw std::runtime_error("body " + std::to_string(i));
    });
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // Which of the eight exceptions gets through depends on timing, so only the prefix is fixed.
    EXPECT_EQ(std::string(e.what()).rfind("body ", 0), 0u);
  }
  EXPECT_EQ(runs.load(), 64);
}

TEST(AsyncParallelFor, LoopsFromManyThreadsAndNestedLoopsFinish) {
  std::atomic<long long> sum{0};
  std::vector<std::thread> callers;
  for (int t = 0; t < 4; ++t)
    callers.emplace_back([&] {
      async::parallel_for(async::irange(0, 16), [&](std::size_t i) {
        // The outer bodies may occupy every worker while they wait for inner loops; if waiting
        // blocked the pool, this test would hang.
        async::parallel_for(async::irange(0, 16), [&](std::size_t j) { sum += static_cast<long long>(i * 16 + j); });
      });
    });
  for (auto& t : callers)
    t.join();
  // Each caller adds 0 to 255 once, which is 32640, so four callers make 130560.
  EXPECT_EQ(sum.load(), 4 * (255 * 256 / 2));
}

TEST(AsyncPool, ThreadCountFromEnvironmentOrHardware) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process, whose pool is not made yet
  // The child's exit code carries the comparison back to the parent.
  EXPECT_EXIT(
      {
        setenv(async::kThreadCountEnv, "3", 1);
        std::exit(async::pool_size() == 3 ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
  EXPECT_EXIT(
      {
        setenv(async::kThreadCountEnv, "lots", 1);
        unsigned hardware = std::thread::hardware_concurrency();
        std::exit(async::pool_size() == (hardware ? hardware : 1) ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}
