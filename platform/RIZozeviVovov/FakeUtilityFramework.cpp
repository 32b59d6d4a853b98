// A utility framework for tests.
#include "RIZozeviVovov/FakeUtilityFramework.h"

namespace zu {

// Stands in for the framework in tests by answering account questions from public fields and
// keeping what it is asked in lists. Set-up and later changes of the application information both
// land in appInfos, log lines go to log behind a level prefix, and feedback, update and plug-in
// requests go to calls. The lists have no lock.
CFakeUtilityFramework::CFakeUtilityFramework(std::map<int, Tavro_CommProductInfo> catalogue)
    : CLinuxUtilityFramework(std::move(catalogue)) {}

void CFakeUtilityFramework::initWithCommAppInfo(const Tavro_CommAppInfo& info) { appInfos.push_back(info); }
void CFakeUtilityFramework::setAppInfo(const Tavro_CommAppInfo& info) { appInfos.push_back(info); }
void CFakeUtilityFramework::I(const std::string& line) { log.push_back("I: " + line); }
void CFakeUtilityFramework::E(const std::string& line) { log.push_back("E: " + line); }
void CFakeUtilityFramework::Ex(const std::string& line) { log.push_back("Ex: " + line); }
bool CFakeUtilityFramework::isLogged() { return logged; }
std::string CFakeUtilityFramework::email() { return accountEmail; }
std::string CFakeUtilityFramework::userNickName() { return accountNickName; }
void CFakeUtilityFramework::addLogFile(const std::string& path) { calls.push_back("addLogFile " + path); }
void CFakeUtilityFramework::submit() { calls.push_back("submit"); }
void CFakeUtilityFramework::check() { calls.push_back("check"); }

// Runs all six stages on the caller's thread, so every callback has returned when this does. Each
// one must be set, since calling an empty std::function throws. A plug-in named "abc" gets
// "/downloads/abc.zip" and "/plugins/abc".
void CFakeUtilityFramework::startLaunchPluginWithPlugininfo(const Tavro_PluginInfo& info,
                                                            const Tavro_PluginCallbacks& blocks) {
  calls.push_back("plugin " + std::to_string(info.pluginId));
  blocks.updating(info);
  blocks.requesting(info);
  blocks.downloading(info, download);
  blocks.downloadCompleted(info, "/downloads/" + info.pluginName + ".zip");
  blocks.installing(info, "/plugins/" + info.pluginName);
  blocks.launchCompleted(info, 4242, launchError);
}

void CFakeUtilityFramework::PostPushedMessage(const std::optional<Json::Value>& userInfo) {
  notificationCenter().Post(kPushedMessageNotice, userInfo);
}

}  // namespace zu
