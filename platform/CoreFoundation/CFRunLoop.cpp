// Per-thread run loops that run work posted from any thread and the sources added to them.
#include <algorithm>

#include "CoreFoundation/CFObject.h"

// Gives a thread its own loop on first request; the loop sleeps on a condition variable until it
// is stopped, has queued work or holds a signalled source, then handles one item per pass. A
// loop's list holds a counted reference to each source, while the source keeps bare pointers back
// to its loops. Each object has its own lock, and the two are taken one after the other, never
// nested. Callbacks and posted work run with both released, so they can call back into the loop.
// Signalling only sets a flag, so CFRunLoopWakeUp must follow it.
const CFStringRef kCFRunLoopDefaultMode = CFSTR("kCFRunLoopDefaultMode");

namespace {

// Holds the thread's loop for the thread's lifetime.
struct InterThreadLoop {
  ~InterThreadLoop() { CFRelease(loop); }
  CFRunLoopRef loop = nullptr;
};
thread_local InterThreadLoop tCurrent;

// A signalled source of the loop, its signal taken and a reference added; null when none. Loop lock held.
__CFRunLoopSource* InterTakeSignalled(__CFRunLoop* loop) {
  for (__CFRunLoopSource* source : loop->sources) {
    // Validity is tested first, then the exchange clears the flag, so several signals before a
    // pass lead to one perform.
    if (source->valid && source->signalled.exchange(false)) {
      CFRetain(source);
      return source;
    }
  }
  return nullptr;
}

bool InterAnySignalled(const __CFRunLoop* loop) {
  return std::any_of(loop->sources.begin(), loop->sources.end(),
                     [](const __CFRunLoopSource* source) { return source->valid && source->signalled; });
}

// Takes the source out of the loop's list; true when it was there (the loop's reference is then the caller's).
bool InterDetach(__CFRunLoop* loop, __CFRunLoopSource* source) {
  std::lock_guard<std::mutex> guard(loop->lock);
  auto it = std::find(loop->sources.begin(), loop->sources.end(), source);
  // Remove and invalidate may race for one source; only the caller that gets true here runs cancel
  // and releases.
  if (it == loop->sources.end()) return false;
  loop->sources.erase(it);
  return true;
}

void InterForgetLoop(__CFRunLoopSource* source, __CFRunLoop* loop) {
  std::lock_guard<std::mutex> guard(source->lock);
  source->loops.erase(std::remove(source->loops.begin(), source->loops.end(), loop), source->loops.end());
}

void InterCancel(__CFRunLoopSource* source, __CFRunLoop* loop) {
  if (source->context.cancel) source->context.cancel(source->context.info, loop, kCFRunLoopDefaultMode);
}

}  // namespace

__CFRunLoop::~__CFRunLoop() {
  for (__CFRunLoopSource* source : sources) {
    InterForgetLoop(source, this);
    InterCancel(source, this);
    // Released last, since this may be the final reference and the two calls above still use the
    // source.
    CFRelease(source);
  }
}

CFRunLoopRef CFRunLoopGetCurrent() {
  if (!tCurrent.loop) tCurrent.loop = new __CFRunLoop();
  return tCurrent.loop;
}

void CFRunLoopRun() {
  __CFRunLoop* loop = CFRunLoopGetCurrent();
  std::unique_lock<std::mutex> guard(loop->lock);
  for (;;) {
    // The predicate is tested under the lock, which the notifying calls also take, so a wake-up
    // cannot slip in between test and sleep.
    loop->wake.wait(guard, [loop] { return loop->stopped || !loop->work.empty() || InterAnySignalled(loop); });
    // Stop wins over pending work, which stays queued for the next run.
    if (loop->stopped) {
      loop->stopped = false;
      return;
    }
    if (__CFRunLoopSource* source = InterTakeSignalled(loop)) {
      guard.unlock();
      // Checked again because another thread may have invalidated the source since the lock was
      // released.
      if (source->valid && source->context.perform) source->context.perform(source->context.info);
      CFRelease(source);
      guard.lock();
      // Going back to the wait rechecks stop and lets further signalled sources run ahead of
      // queued work.
      continue;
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

CFRunLoopSourceRef CFRunLoopSourceCreate(CFAllocatorRef, CFIndex, const CFRunLoopSourceContext* context) {
  if (!context || context->version != 0) return nullptr;
  return new __CFRunLoopSource(*context);
}

void CFRunLoopAddSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef mode) {
  if (!loop || !CFCast<__CFRunLoopSource>(source, kCFRunLoopSourceTypeID) || !source->valid) return;
  {
    std::lock_guard<std::mutex> guard(loop->lock);
    if (std::find(loop->sources.begin(), loop->sources.end(), source) != loop->sources.end()) return;
    // This is the loop's reference; removal, invalidation or the loop's destructor gives it back.
    CFRetain(source);
    loop->sources.push_back(source);
  }
  {
    std::lock_guard<std::mutex> guard(source->lock);
    source->loops.push_back(loop);
  }
  if (source->context.schedule) source->context.schedule(source->context.info, loop, mode);
}

void CFRunLoopRemoveSource(CFRunLoopRef loop, CFRunLoopSourceRef source, CFStringRef) {
  if (!loop || !CFCast<__CFRunLoopSource>(source, kCFRunLoopSourceTypeID) || !InterDetach(loop, source)) return;
  InterForgetLoop(source, loop);
  InterCancel(source, loop);
  CFRelease(source);
}

void CFRunLoopSourceInvalidate(CFRunLoopSourceRef source) {
  if (!CFCast<__CFRunLoopSource>(source, kCFRunLoopSourceTypeID)) return;
  // Cleared before detaching, so a loop that still lists the source no longer picks it up.
  source->valid = false;
  std::vector<__CFRunLoop*> loops;
  {
    std::lock_guard<std::mutex> guard(source->lock);
    // Taking the whole list lets the loop below run without the source's lock.
    loops.swap(source->loops);
  }
  for (__CFRunLoop* loop : loops) {
    if (!InterDetach(loop, source)) continue;
    InterCancel(source, loop);
    CFRelease(source);
  }
}

void CFRunLoopSourceSignal(CFRunLoopSourceRef source) {
  if (CFCast<__CFRunLoopSource>(source, kCFRunLoopSourceTypeID)) source->signalled = true;
}

void CFRunLoopWakeUp(CFRunLoopRef loop) {
  if (!loop) return;
  std::lock_guard<std::mutex> guard(loop->lock);
  loop->wake.notify_all();
}
