// The utility framework on Linux: catalogue from settings, real helpers, log4cplus log; never logged in, no account
// or message window, and feedback, update check and plug-ins are unavailable.
#pragma once

#include "RIZozeviVovov/IUtilityFramework.h"

#include <map>
#include <mutex>

namespace zu {

// The running application's bundle folder ("<name>.app" of "<name>.app/Contents/MacOS/<program>"), else the program.
std::string RunningAppPath();

// Sends the log lines to "Hallomir.log" in the folder, or to standard error when the folder is empty.
void ConfigureLinuxLog(const std::string& logFolder);

// Safe for concurrent use.
class CLinuxUtilityFramework : public IUtilityFramework {
 public:
  explicit CLinuxUtilityFramework(std::map<int, Tavro_CommProductInfo> catalogue);

  void initWithCommAppInfo(const Tavro_CommAppInfo& info) override;
  void setAppInfo(const Tavro_CommAppInfo& info) override;
  Tavro_CommProductInfo getInfoWithProductID(int productId, const std::string& appLang,
                                             const std::string& appType) override;
  std::string GetLangName(const std::string& code) override;
  std::string GetLangCode(const std::string& name) override;
  std::string Base64Decode(const std::string& text) override;
  std::optional<Json::Value> JsonToDictionary(const std::string& text) override;
  std::string GetGuid() override;
  std::string GetOSLanguage() override;
  std::string GetUserName() override;
  int GetPID() override;
  std::string GetAppPath() override;
  void I(const std::string& line) override;
  void E(const std::string& line) override;
  void Ex(const std::string& line) override;
  bool isLogged() override;
  std::string email() override;
  std::string userNickName() override;
  void displayAccount() override;
  void displayMessage() override;
  void addLogFile(const std::string& path) override;
  void submit() override;
  void check() override;
  void startLaunchPluginWithPlugininfo(const Tavro_PluginInfo& info, const Tavro_PluginCallbacks& blocks) override;
  CNotificationCenter& notificationCenter() override;

 private:
  const std::map<int, Tavro_CommProductInfo> m_catalogue;
  const std::string m_guid;
  CNotificationCenter m_notices;
  std::once_flag m_accountOnce;  // the missing account service is told once
  std::once_flag m_messageOnce;
};

}  // namespace zu
