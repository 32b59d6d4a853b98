// Run loops: posted work runs on the loop's own thread, in order, until the loop is stopped.
#include "CoreFoundation/CoreFoundation.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>
#include <vector>

// Drives run loops from two sides: a worker thread obtains its own loop and hands it over through
// a promise, and the test thread then posts blocks, signals sources or stops it. The loop may be
// used before it is running, so posted work and stops have to wait for the run. Joining the worker
// ends the exchange and makes what it wrote readable without locks. SourceEvents supplies the
// callbacks for the source tests and counts what the loop does with them.
TEST(CFRunLoop, PostedWorkRunsOnTheLoopThreadInOrder) {
  std::promise<CFRunLoopRef> ready;
  std::thread::id loopThread;
  std::thread worker([&] {
    loopThread = std::this_thread::get_id();
    // The thread id is stored before this hand-over, so it is in place before the first block can
    // be posted. Posts may still arrive ahead of CFRunLoopRun and must stay queued.
    ready.set_value(CFRunLoopGetCurrent());
    CFRunLoopRun();
  });
  CFRunLoopRef loop = ready.get_future().get();
  EXPECT_NE(loop, CFRunLoopGetCurrent());
  EXPECT_EQ(CFGetTypeID(loop), CFRunLoopGetTypeID());

  // Needs no lock: the blocks append on the loop's thread, and the test reads after the join.
  std::vector<int> seen;
  std::atomic<bool> onLoopThread{true};
  for (int i = 0; i < 100; ++i)
    CFRunLoopPerformBlock(loop, [&, i] {
      seen.push_back(i);
      if (std::this_thread::get_id() != loopThread)
        onLoopThread = false;
    });
  // Queued last, so the hundred blocks before it run first. Without it the join would wait
  // forever.
  CFRunLoopPerformBlock(loop, [loop] { CFRunLoopStop(loop); });
  worker.join();
  ASSERT_EQ(seen.size(), 100u);
  for (int i = 0; i < 100; ++i)
    EXPECT_EQ(seen[i], i);
  EXPECT_TRUE(onLoopThread);
}

TEST(CFRunLoop, StopBeforeRunEndsTheNextRun) {
  CFRunLoopRef loop = CFRunLoopGetCurrent();
  EXPECT_EQ(loop, CFRunLoopGetCurrent());
  // A stop with no run in progress is kept for the next run. Were it dropped, the run below would
  // block, as nothing else stops this loop.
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
    // Holds the worker back until both the stop and the block are in place.
    posted.get_future().wait();
    CFRunLoopRun();  // stopped before the queued work
  });
  CFRunLoopRef loop = ready.get_future().get();
  CFRunLoopStop(loop);
  CFRunLoopPerformBlock(loop, [token] {});
  // Now the queued block holds the last reference, so the token expires only if that block is
  // destroyed.
  token.reset();
  posted.set_value();
  worker.join();
  EXPECT_TRUE(watch.expired());
}

namespace {

// Counts what the loop does with a source, and on which thread it performs.
struct SourceEvents {
  std::atomic<int> scheduled{0};
  std::atomic<int> cancelled{0};
  std::atomic<int> performed{0};
  std::atomic<bool> performedElsewhere{false};
  // Must be set before the source can perform, since Perform compares against it.
  std::thread::id loopThread;

  static void Schedule(void* info, CFRunLoopRef, CFStringRef) { ++static_cast<SourceEvents*>(info)->scheduled; }
  static void Cancel(void* info, CFRunLoopRef, CFStringRef) { ++static_cast<SourceEvents*>(info)->cancelled; }
  static void Perform(void* info) {
    auto* self = static_cast<SourceEvents*>(info);
    if (std::this_thread::get_id() != self->loopThread)
      self->performedElsewhere = true;
    // Counted last, so a thread that sees the new count also sees the flag set above.
    ++self->performed;
  }
  CFRunLoopSourceRef Create() {
    // The context is a local that ends with this call, but its info pointer is this object, which
    // must therefore outlive the source's callbacks.
    CFRunLoopSourceContext context = {0, this, &Schedule, &Cancel, &Perform};
    return CFRunLoopSourceCreate(nullptr, 0, &context);
  }
};

}  // namespace

TEST(CFRunLoop, SignalledSourcePerformsOnTheLoopThreadAndInvalidationCancelsIt) {
  SourceEvents events;
  std::promise<CFRunLoopRef> ready;
  CFRunLoopSourceRef source = events.Create();
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(CFGetTypeID(source), CFRunLoopSourceGetTypeID());
  std::thread worker([&] {
    events.loopThread = std::this_thread::get_id();
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(CFRunLoopGetCurrent(), source, kCFRunLoopDefaultMode);  // held once
    ready.set_value(CFRunLoopGetCurrent());
    CFRunLoopRun();
  });
  CFRunLoopRef loop = ready.get_future().get();
  EXPECT_EQ(events.scheduled, 1);
  for (int i = 0; i < 3; ++i) {
    const int before = events.performed;
    CFRunLoopSourceSignal(source);
    CFRunLoopWakeUp(loop);
    // Serves as a barrier: once it is set, the signal above has been handled and the count can be
    // compared exactly.
    std::promise<void> drained;  // posted work runs after the signalled source
    CFRunLoopPerformBlock(loop, [&] { drained.set_value(); });
    drained.get_future().wait();
    EXPECT_EQ(events.performed, before + 1);
  }
  EXPECT_FALSE(events.performedElsewhere);

  CFRunLoopSourceInvalidate(source);
  // Read straight after the call with no barrier, so Cancel has to run before the invalidation
  // returns.
  EXPECT_EQ(events.cancelled, 1);
  CFRunLoopSourceSignal(source);
  CFRunLoopWakeUp(loop);
  CFRunLoopAddSource(loop, source, kCFRunLoopDefaultMode);  // refused once invalid
  EXPECT_EQ(events.scheduled, 1);
  CFRunLoopPerformBlock(loop, [loop] { CFRunLoopStop(loop); });
  worker.join();
  EXPECT_EQ(events.performed, 3);
  // The loop has given up its reference, leaving the one from Create.
  EXPECT_EQ(CFGetRetainCount(source), 1);
  CFRelease(source);
}

TEST(CFRunLoop, RemovedSourceIsCancelledAndAnEndedLoopCancelsWhatItHeld) {
  SourceEvents removed, held;
  CFRunLoopSourceRef first = removed.Create();
  CFRunLoopSourceRef second = held.Create();
  // This loop is never run. Adding and removing work without a run, and the end of the thread
  // cancels the source still held.
  std::thread worker([&] {
    CFRunLoopRef loop = CFRunLoopGetCurrent();
    CFRunLoopAddSource(loop, first, kCFRunLoopDefaultMode);
    CFRunLoopAddSource(loop, second, kCFRunLoopDefaultMode);
    CFRunLoopRemoveSource(loop, first, kCFRunLoopDefaultMode);
    CFRunLoopRemoveSource(loop, first, kCFRunLoopDefaultMode);  // no longer there
  });
  worker.join();
  EXPECT_EQ(removed.cancelled, 1);
  EXPECT_EQ(held.cancelled, 1);
  EXPECT_EQ(CFGetRetainCount(first), 1);
  EXPECT_EQ(CFGetRetainCount(second), 1);
  CFRelease(first);
  CFRelease(second);
}
