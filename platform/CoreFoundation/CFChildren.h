// Allocator of the children of arrays and dictionaries: in the arena of the read that made the container, else
// on the heap.
#pragma once

#include <cstddef>
#include <memory>
#include <type_traits>

class CFArena;

// Memory in the arena, given back with it; safe from any thread once the read is over. Throws std::bad_alloc.
void* CFArenaAllocate(CFArena* arena, size_t bytes, size_t align);

template <typename T>
struct CFChildren {
  using value_type = T;
  // Copies of a container keep their children on the heap; the rest stays with the container.
  using propagate_on_container_copy_assignment = std::false_type;
  using propagate_on_container_move_assignment = std::false_type;
  using propagate_on_container_swap = std::false_type;

  CFChildren() = default;
  explicit CFChildren(CFArena* in) : arena(in) {}
  template <typename U>
  CFChildren(const CFChildren<U>& other) : arena(other.arena) {}

  T* allocate(size_t n) {
    if (!arena) return std::allocator<T>().allocate(n);
    if (n > static_cast<size_t>(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(CFArenaAllocate(arena, n * sizeof(T), alignof(T)));
  }
  void deallocate(T* p, size_t n) {
    if (!arena) std::allocator<T>().deallocate(p, n);
  }
  CFChildren select_on_container_copy_construction() const { return CFChildren(); }

  CFArena* arena = nullptr;
};

template <typename T, typename U>
bool operator==(const CFChildren<T>& a, const CFChildren<U>& b) {
  return a.arena == b.arena;
}
template <typename T, typename U>
bool operator!=(const CFChildren<T>& a, const CFChildren<U>& b) {
  return a.arena != b.arena;
}
