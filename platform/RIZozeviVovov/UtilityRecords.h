// Plain records the utility framework takes and gives: application, product and plug-in information.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

// Application information the framework is set up with. An empty text means "not given".
struct Tavro_CommAppInfo {
  int appID = 0;
  std::string appName;
  std::string appLocalizedName;
  std::string appVersion;
  std::string appType;
  std::string appLang;
  std::string appImage;
  std::string urlHome;
  std::string order;
  std::string urlSupport;
  std::string renew;
  std::string urlFAQ;
  std::string urlForum;
  std::string urlProduct;
};

// One product of the framework's catalogue. An empty text means the catalogue does not give it.
struct Tavro_CommProductInfo {
  std::string identify;
  std::string localizedName;
  std::string urlHome;
  std::string urlOrder;
  std::string urlSupport;
  std::string urlFAQ;
  std::string urlForum;
  std::string urlProduct;
};

// A plug-in launch request. An empty text means absent.
struct Tavro_PluginInfo {
  int pluginId = 0;
  std::string filePath;
  std::string pluginName;
  std::string type;
  std::string launchArgs;
};

// Where a plug-in download stands.
struct Tavro_DownloadProgress {
  int64_t totalBytes = 0;
  int64_t processedBytes = 0;
  int64_t averageSpeed = 0;
  int64_t instantaneousSpeed = 0;
  int progress = 0;
  std::string downloadURL;
  std::string responseURL;
};

// The six progress callbacks of a plug-in launch, in the order the framework calls them.
struct Tavro_PluginCallbacks {
  std::function<void(const Tavro_PluginInfo&)> updating;
  std::function<void(const Tavro_PluginInfo&)> requesting;
  std::function<void(const Tavro_PluginInfo&, const Tavro_DownloadProgress&)> downloading;
  std::function<void(const Tavro_PluginInfo&, const std::string& filePath)> downloadCompleted;
  std::function<void(const Tavro_PluginInfo&, const std::string& installDir)> installing;
  std::function<void(const Tavro_PluginInfo&, int processId, const std::string& error)> launchCompleted;
};
