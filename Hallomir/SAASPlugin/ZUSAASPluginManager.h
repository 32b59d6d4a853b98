// The plug-in launcher: starts a plug-in through the framework and reports each step to "main".
#pragma once

#include "Connection/websocket/Websocket/WS/IWebSocket.h"
#include "RIZozeviVovov/IUtilityFramework.h"

#include <json/json.h>

#include <mutex>
#include <vector>

// Safe for concurrent use; the callbacks may come on any thread.
class ZUSAASPluginManager {
 public:
  ZUSAASPluginManager(zu::IUtilityFramework& framework, IWebSocketDirectory& directory);

  // Keeps one record per plug-in id (the newest last) and starts the launch.
  void startPlugin(const Json::Value& request);
  static Tavro_PluginInfo NewPluginInfoWithDictionary(const Json::Value& request);
  std::vector<Tavro_PluginInfo> pluginLaunchEntitys() const;

  void postUpdatingOrRequestingToMessageWithPluginInfo(const Tavro_PluginInfo& info, bool isRequesting);
  void postDownloadingToMessageWithPlugininfo(const Tavro_PluginInfo& info, const Tavro_DownloadProgress& process);
  void posDownloadCompletedToMessageWithPluginInfo(const Tavro_PluginInfo& info, const std::string& downloadFilePath);
  void postInstallingToMessageWithPluginInfo(const Tavro_PluginInfo& info, const std::string& installDirPath);
  void postLaunchToMessageWithPluginInfo(const Tavro_PluginInfo& info, int pluginProcessId, const std::string& error);

 private:
  // {"K": "ResponseLaunchPlugin", "V": {the record, "V": {"K": step, "V": details}}} to "main".
  void InterPost(const Tavro_PluginInfo& info, const char* step, const Json::Value* details);

  zu::IUtilityFramework& m_framework;
  IWebSocketDirectory& m_directory;
  mutable std::mutex m_mutex;
  std::vector<Tavro_PluginInfo> mPluginLaunchEntitys;
};
