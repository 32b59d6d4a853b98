// In-process notices by name, with optional user information; observers may be called on any thread.
#pragma once

#include <json/json.h>

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zu {

// Posted by the account service when pushed messages wait; the count is under kNewMessageCount.
inline constexpr const char kPushedMessageNotice[] = "CommonPassportNotificationNamePushedMessageAvaliable";
inline constexpr const char kNewMessageCount[] = "CommonPassportMessageNewMessageCount";

// Safe for concurrent use. Observers run on the posting thread, outside the lock.
class CNotificationCenter {
 public:
  using Observer = std::function<void(const std::optional<Json::Value>& userInfo)>;

  // Returns a handle for RemoveObserver.
  int AddObserver(const std::string& name, Observer observer);
  void RemoveObserver(int handle);
  void Post(const std::string& name, const std::optional<Json::Value>& userInfo);

 private:
  struct Entry {
    int handle;
    std::string name;
    Observer observer;
  };
  std::mutex m_mutex;
  std::vector<Entry> m_entries;
  int m_nextHandle = 1;
};

}  // namespace zu
