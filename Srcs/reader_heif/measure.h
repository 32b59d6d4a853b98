// Times a callable on the steady clock, as a whole count of the duration unit.
#pragma once

#include <chrono>
#include <utility>

template <typename Unit = std::chrono::milliseconds>
struct measure {
  template <typename F, typename... Args>
  static typename Unit::rep execution(F&& f, Args&&... args) {
    const auto start = std::chrono::steady_clock::now();
    std::forward<F>(f)(std::forward<Args>(args)...);
    return std::chrono::duration_cast<Unit>(std::chrono::steady_clock::now() - start).count();
  }
};
