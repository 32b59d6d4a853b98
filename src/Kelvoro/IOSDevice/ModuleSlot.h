// A work module the device object keeps between calls: replaced whole, and used through a copy of its pointer
// taken once per call, so that a replacement never frees a module in use. Safe for concurrent use.
#pragma once

#include <mutex>

#include <boost/shared_ptr.hpp>

template <typename T>
class CIOSModuleSlot {
 public:
  boost::shared_ptr<T> Get() const {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_pModule;
  }
  // The module replaced is released outside the slot's lock (by the last holder of a copy).
  void Set(boost::shared_ptr<T> module) {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_pModule.swap(module);
    }
  }

 private:
  mutable std::mutex m_mutex;
  boost::shared_ptr<T> m_pModule;
};
