// The makers' utility framework as the desktop service calls it: set-up, catalogue, helpers, log, account, feedback,
// update check and plug-in launch.
#pragma once

#include "RIZozeviVovov/NotificationCenter.h"
#include "RIZozeviVovov/UtilityRecords.h"

#include <json/json.h>

#include <optional>
#include <string>

namespace zu {

// Safe for concurrent use. The account, feedback, update and plug-in operations are called on the main thread.
class IUtilityFramework {
 public:
  virtual ~IUtilityFramework() = default;

  // Set-up with the application information (no parent window), and a later change of it.
  virtual void initWithCommAppInfo(const Tavro_CommAppInfo& info) = 0;
  virtual void setAppInfo(const Tavro_CommAppInfo& info) = 0;

  // CommProductInfo: the catalogue entry of a product for a language name and application type.
  virtual Tavro_CommProductInfo getInfoWithProductID(int productId, const std::string& appLang,
                                                     const std::string& appType) = 0;

  // CommLang: language code to language name, and back; empty when unknown.
  virtual std::string GetLangName(const std::string& code) = 0;
  virtual std::string GetLangCode(const std::string& name) = 0;

  // CommUtils.
  virtual std::string Base64Decode(const std::string& text) = 0;                     // empty on failure
  virtual std::optional<Json::Value> JsonToDictionary(const std::string& text) = 0;  // an object, or absent
  virtual std::string GetGuid() = 0;
  virtual std::string GetOSLanguage() = 0;
  virtual std::string GetUserName() = 0;
  virtual int GetPID() = 0;
  virtual std::string GetAppPath() = 0;  // the running application's bundle folder

  // CommLog: information, error and exception lines.
  virtual void I(const std::string& line) = 0;
  virtual void E(const std::string& line) = 0;
  virtual void Ex(const std::string& line) = 0;

  // CommPassport: account state; empty texts when not given.
  virtual bool isLogged() = 0;
  virtual std::string email() = 0;
  virtual std::string userNickName() = 0;
  // Show the account window and the message window.
  virtual void displayAccount() = 0;
  virtual void displayMessage() = 0;

  // CommFeedback and CommUpdate.
  virtual void addLogFile(const std::string& path) = 0;
  virtual void submit() = 0;
  virtual void check() = 0;

  // CommPlugin: download, install and launch a plug-in, reporting each step through the callbacks.
  virtual void startLaunchPluginWithPlugininfo(const Tavro_PluginInfo& info, const Tavro_PluginCallbacks& blocks) = 0;

  // Where the framework posts its notices.
  virtual CNotificationCenter& notificationCenter() = 0;
};

}  // namespace zu
