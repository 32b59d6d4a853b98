// Per-thread run loops that run work posted from any thread.
#include "CoreFoundation/CFObject.h"

namespace {

// Holds the thread's loop for the thread's lifetime.
struct InterThreadLoop {
  ~InterThreadLoop() { CFRelease(loop); }
  CFRunLoopRef loop = nullptr;
};
thread_local InterThreadLoop tCurrent;

}  // namespace

CFRunLoopRef CFRunLoopGetCurrent() {
  if (!tCurrent.loop) tCurrent.loop = new __CFRunLoop();
  return tCurrent.loop;
}

void CFRunLoopRun() {
  __CFRunLoop* loop = CFRunLoopGetCurrent();
  std::unique_lock<std::mutex> guard(loop->lock);
  for (;;) {
    loop->wake.wait(guard, [loop] { return loop->stopped || !loop->work.empty(); });
    if (loop->stopped) {
      loop->stopped = false;
      return;
    }
    std::function<void()> work = std::move(loop->work.front());
    loop->work.pop_front();
    guard.unlock();
    work();
    guard.lock();
  }
}

void CFRunLoopStop(CFRunLoopRef loop) {
  if (!loop) return;
  std::lock_guard<std::mutex> guard(loop->lock);
  loop->stopped = true;
  loop->wake.notify_all();
}

void CFRunLoopPerformBlock(CFRunLoopRef loop, std::function<void()> work) {
  if (!loop || !work) return;
  std::lock_guard<std::mutex> guard(loop->lock);
  loop->work.push_back(std::move(work));
  loop->wake.notify_all();
}
