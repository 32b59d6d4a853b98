// A utility framework for tests: records what it is asked, posts pushed-message notices and drives the plug-in
// callbacks; the helpers are the Linux ones.
#pragma once

#include "RIZozeviVovov/LinuxUtilityFramework.h"

#include <vector>

namespace zu {

class CFakeUtilityFramework : public CLinuxUtilityFramework {
 public:
  explicit CFakeUtilityFramework(std::map<int, Tavro_CommProductInfo> catalogue = {});

  void initWithCommAppInfo(const Tavro_CommAppInfo& info) override;
  void setAppInfo(const Tavro_CommAppInfo& info) override;
  void I(const std::string& line) override;
  void E(const std::string& line) override;
  void Ex(const std::string& line) override;
  bool isLogged() override;
  std::string email() override;
  std::string userNickName() override;
  void addLogFile(const std::string& path) override;
  void submit() override;
  void check() override;
  void startLaunchPluginWithPlugininfo(const Tavro_PluginInfo& info, const Tavro_PluginCallbacks& blocks) override;

  // Posts the pushed-message notice, with or without user information.
  void PostPushedMessage(const std::optional<Json::Value>& userInfo);

  // What the tests set and read; read them only while no other thread calls the fake.
  bool logged = false;
  std::string accountEmail;
  std::string accountNickName;
  std::vector<Tavro_CommAppInfo> appInfos;  // every set-up and change, in order
  std::vector<std::string> calls;           // "addLogFile <path>", "submit", "check", "plugin <id>"
  std::vector<std::string> log;             // "I: ...", "E: ...", "Ex: ..."
  Tavro_DownloadProgress download;          // what the downloading callback receives
  std::string launchError;                  // what the launch-completed callback receives
};

}  // namespace zu
