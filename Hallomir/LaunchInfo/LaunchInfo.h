// The launch word, the launching program's record, and the application information built from them.
#pragma once

#include "LaunchInfo/OrlindeInfo.h"
#include "RIZozeviVovov/IUtilityFramework.h"

#include <json/json.h>

#include <mutex>
#include <optional>
#include <string>

// Longest launch word read; a longer one counts as none.
inline constexpr size_t kMaxLaunchWordBytes = 64 * 1024;
// This product in the framework's catalogue.
inline constexpr int kProductId = 169;

// Safe for concurrent use: the record is set once before the service starts, then only its language changes.
class LaunchInfo {
 public:
  explicit LaunchInfo(zu::IUtilityFramework& framework);

  // Finds the first argument holding "arg=", keeps it whole and decodes its payload.
  void AppLaunchCheck(int argc, const char* const* argv);
  std::optional<std::string> encodeLaunchArgs() const;
  std::optional<OrlindeInfo> orlindeInfo() const;

  void ParseLaunchArgs(const std::string& payload);
  void initAppInfo(const std::string& json);
  Tavro_CommAppInfo getCommAppInfoWithAppLang(const std::string& appLang, const std::string& appType);
  // Hands the framework the application information of the current language.
  void updateInfo();
  void changeLang(const std::string& appLang);
  static std::string appType() { return "saas"; }
  static std::string appLogo() { return "appLogo"; }
  std::string appLang();
  // {"K": "ResponseGetSoftwareInfo", "V": [one entry per id]}.
  Json::Value GetAppInfosWithAppIDs(const Json::Value& ids);

 private:
  // The description of the on-screen window of that number; there is no window server here, so none.
  std::optional<Json::Value> InterOnScreenWindow(int windowNumber);

  zu::IUtilityFramework& m_framework;
  std::once_flag m_windowsOnce;  // the missing window list is told once
  mutable std::mutex m_mutex;
  std::optional<std::string> m_launchWord;
  std::optional<OrlindeInfo> m_info;
};
