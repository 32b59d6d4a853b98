// Chunks of the arena that holds a binary read's objects.
#include "CoreFoundation/CFArena.h"

#include <algorithm>

void* CFArenaAllocate(CFArena* arena, size_t bytes, size_t align) { return arena->Children(bytes, align); }

void* CFArena::Children(size_t bytes, size_t align) {
  if (!sealed_) return Allocate(bytes, align);
  std::lock_guard<std::mutex> guard(lock_);
  return Allocate(bytes, align);
}

void* CFArena::Allocate(size_t bytes, size_t align) {
  if (bytes > kLargestChunk * kLargestChunk) throw std::bad_alloc();  // beyond any list: no size to overflow
  size_t skip = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
  if (!next_ || left_ < skip + bytes) {
    const size_t size = std::max(chunkBytes_, bytes + align);
    std::unique_ptr<unsigned char[]> chunk(new unsigned char[size]);  // not zeroed: pages are touched as used
    chunks_.push_back(std::move(chunk));
    next_ = chunks_.back().get();
    left_ = size;
    chunkBytes_ = std::min(2 * chunkBytes_, kLargestChunk);
    skip = (align - reinterpret_cast<uintptr_t>(next_) % align) % align;
  }
  void* at = next_ + skip;
  next_ += skip + bytes;
  left_ -= skip + bytes;
  return at;
}
