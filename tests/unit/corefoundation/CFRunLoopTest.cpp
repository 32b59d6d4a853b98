// Run loops: posted work runs on the loop's own thread, in order, until the loop is stopped.
#include "CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

TEST(CFRunLoop, PostedWorkRunsOnTheLoopThreadInOrder) {
  std::promise<CFRunLoopRef> ready;
  std::thread::id loopThread;
  std::thread worker([&] {
    loopThread = std::this_thread::get_id();
    ready.set_value(CFRunLoopGetCurrent());
    CFRunLoopRun();
  });
  CFRunLoopRef loop = ready.get_future().get();
  EXPECT_NE(loop, CFRunLoopGetCurrent());
  EXPECT_EQ(CFGetTypeID(loop), CFRunLoopGetTypeID());

  std::vector<int> seen;
  std::atomic<bool> onLoopThread{true};
  for (int i = 0; i < 100; ++i)
    CFRunLoopPerformBlock(loop, [&, i] {
      seen.push_back(i);
      if (std::this_thread::get_id() != loopThread) onLoopThread = false;
    });
  CFRunLoopPerformBlock(loop, [loop] { CFRunLoopStop(loop); });
  worker.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[i], i);
  EXPECT_TRUE(onLoopThread);
}

TEST(CFRunLoop, StopBeforeRunEndsTheNextRun) {
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  EXPECT_EQ(loop, CFRunLoopGetCurrent());
  CFRunLoopStop(loop);
  CFRunLoopRun();  // returns at once
  SUCCEED();
}

TEST(CFRunLoop, WorkLeftOnAnEndedThreadIsFreed) {
  auto token = std::make_shared<int>(1);
  std::weak_ptr<int> watch = token;
  std::promise<CFRunLoopRef> ready;
  std::promise<void> posted;
  std::thread worker([&] {
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    ready.set_value(loop);
    posted.get_future().wait();
    CFRunLoopRun();  // stopped before the queued work
  });
  CFRunLoopRef loop = ready.get_future().get();
  CFRunLoopStop(loop);
  CFRunLoopPerformBlock(loop, [token] {});
  token.reset();
  posted.set_value();
  worker.join();
  EXPECT_TRUE(watch.expired());
}
