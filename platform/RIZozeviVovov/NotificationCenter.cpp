// In-process notices by name.
#include "RIZozeviVovov/NotificationCenter.h"

#include <algorithm>

namespace zu {

// Keeps observers in one mutex-guarded list and calls those registered under a posted name, in the
// order they were added.
int CNotificationCenter::AddObserver(const std::string& name, Observer observer) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.push_back({m_nextHandle, name, std::move(observer)});
  return m_nextHandle++;
}

void CNotificationCenter::RemoveObserver(int handle) {
  std::lock_guard<std::mutex> lock(m_mutex);
  m_entries.erase(
      std::remove_if(m_entries.begin(), m_entries.end(), [handle](const Entry& e) { return e.handle == handle; }),
      m_entries.end());
}

void CNotificationCenter::Post(const std::string& name, const std::optional<Json::Value>& userInfo) {
  std::vector<Observer> observers;
  {
    // Copying the matches lets the lock go before the calls, so an observer may add, remove or
    // post without deadlock. One removed in the meantime can still receive this notice.
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const Entry& e : m_entries)
      if (e.name == name)
        observers.push_back(e.observer);
  }
  for (const Observer& observer : observers)
    observer(userInfo);
}

}  // namespace zu
