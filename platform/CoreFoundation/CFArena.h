// Memory for the objects of one binary property-list read, given back at once when the last of them goes.
#pragma once

#include "CoreFoundation/CFObject.h"

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <utility>
#include <vector>

// Objects, and the children of its containers, are placed one after another in chunks; objects are counted, and
// releasing one runs its destructor and drops its count. The arena keeps the list's bytes, so its strings may view
// their text there. An object kept beyond the others keeps the whole arena.
class CFArena {
 public:
  // The maker holds one count until it calls Drop.
  explicit CFArena(const __CFData& list) : list_(list, 0, list.Size()) {}
  CFArena(const CFArena&) = delete;
  CFArena& operator=(const CFArena&) = delete;

  // The list's bytes, valid while the arena lives.
  const uint8_t* Bytes() const { return list_.Bytes(); }

  // A new object in the arena, counted; throws std::bad_alloc.
  template <typename T, typename... Args>
  T* Make(Args&&... args) {
    T* object = new (Allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
    object->arena = this;
    live_.fetch_add(1, std::memory_order_relaxed);
    return object;
  }

  // Memory for the children of the arena's containers: the reader fills each once, and later growth (from any
  // thread once Seal was called) takes more; all of it is given back with the arena.
  void* Children(size_t bytes, size_t align);
  // The read is over: the objects may go to other threads.
  void Seal() { sealed_ = true; }

  // Gives back one count (the maker's, or an object's after its destructor ran); the last frees the arena.
  void Drop() {
    if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
  }

 private:
  static constexpr size_t kFirstChunk = 4096;  // chunks double up to kLargestChunk
  static constexpr size_t kLargestChunk = 1u << 20;

  ~CFArena() = default;
  void* Allocate(size_t bytes, size_t align);

  const __CFData list_;
  std::vector<std::unique_ptr<unsigned char[]>> chunks_;
  unsigned char* next_ = nullptr;
  size_t left_ = 0;
  size_t chunkBytes_ = kFirstChunk;
  std::atomic<long> live_{1};
  bool sealed_ = false;
  std::mutex lock_;  // for Children once sealed
};
