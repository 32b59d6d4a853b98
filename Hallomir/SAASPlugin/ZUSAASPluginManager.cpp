// The plug-in launcher.
#include "SAASPlugin/ZUSAASPluginManager.h"

#include "Connection/Messenger.h"
#include "Utils/Comm/Comm.h"
#include "Utils/JsonRead.h"

#include <algorithm>
#include <filesystem>

// Starts plug-ins through the framework and turns each step of a launch into a JSON message for
// the "main" socket. startPlugin parses the request, records it and passes callbacks; each
// callback ends in a post method that gathers its details and hands them to InterPost, which
// builds the envelope. The mutex guards the list of records alone, and the post methods work from
// the record they are given, not from the list.
ZUSAASPluginManager::ZUSAASPluginManager(zu::IUtilityFramework& framework, IWebSocketDirectory& directory)
    : m_framework(framework), m_directory(directory) {}

Tavro_PluginInfo ZUSAASPluginManager::NewPluginInfoWithDictionary(const Json::Value& request) {
  using namespace zu::json;
  Tavro_PluginInfo info;
  info.pluginId = WholeNumberOf(Member(request, "ID"));
  info.filePath = TextOf(Member(request, "ExceFile"));
  // The name is the last part of the path: "/opt/tools/scan" gives "scan", and an empty path gives
  // an empty name.
  info.pluginName = std::filesystem::path(info.filePath).filename().string();
  info.type = TextOf(Member(request, "Type"));
  info.launchArgs = TextOf(Member(request, "Argument"));
  return info;
}

void ZUSAASPluginManager::startPlugin(const Json::Value& request) {
  const Tavro_PluginInfo info = NewPluginInfoWithDictionary(request);
  {
    // The lock covers the list only and is released before the framework call, so a slow launch
    // does not block readers of the list.
    std::lock_guard<std::mutex> lock(m_mutex);
    // A repeated id replaces its older record and moves to the end: with 1, 2, 3 stored, starting
    // 2 again leaves 1, 3, 2.
    mPluginLaunchEntitys.erase(std::remove_if(mPluginLaunchEntitys.begin(), mPluginLaunchEntitys.end(),
                                              [&](const Tavro_PluginInfo& e) { return e.pluginId == info.pluginId; }),
                               mPluginLaunchEntitys.end());
    mPluginLaunchEntitys.push_back(info);
  }
  // The callbacks capture this as a plain pointer, so the manager must outlive any launch that can
  // still report.
  Tavro_PluginCallbacks blocks;
  blocks.updating = [this](const Tavro_PluginInfo& i) { postUpdatingOrRequestingToMessageWithPluginInfo(i, false); };
  blocks.requesting = [this](const Tavro_PluginInfo& i) { postUpdatingOrRequestingToMessageWithPluginInfo(i, true); };
  blocks.downloading = [this](const Tavro_PluginInfo& i, const Tavro_DownloadProgress& p) {
    postDownloadingToMessageWithPlugininfo(i, p);
  };
  blocks.downloadCompleted = [this](const Tavro_PluginInfo& i, const std::string& path) {
    posDownloadCompletedToMessageWithPluginInfo(i, path);
  };
  blocks.installing = [this](const Tavro_PluginInfo& i, const std::string& dir) {
    postInstallingToMessageWithPluginInfo(i, dir);
  };
  blocks.launchCompleted = [this](const Tavro_PluginInfo& i, int pid, const std::string& error) {
    postLaunchToMessageWithPluginInfo(i, pid, error);
  };
  m_framework.startLaunchPluginWithPlugininfo(info, blocks);
}

std::vector<Tavro_PluginInfo> ZUSAASPluginManager::pluginLaunchEntitys() const {
  // A copy is returned, so the caller can walk it while another thread starts a plug-in.
  std::lock_guard<std::mutex> lock(m_mutex);
  return mPluginLaunchEntitys;
}

void ZUSAASPluginManager::postUpdatingOrRequestingToMessageWithPluginInfo(const Tavro_PluginInfo& info,
                                                                          bool isRequesting) {
  // These two steps carry no details, so the null pointer leaves the inner "V" out.
  InterPost(info, isRequesting ? "Requesting" : "Updating", nullptr);
}

void ZUSAASPluginManager::postDownloadingToMessageWithPlugininfo(const Tavro_PluginInfo& info,
                                                                 const Tavro_DownloadProgress& process) {
  Json::Value details;
  // The casts select jsoncpp's 64-bit integer type, so the four figures are stored with the same
  // width whatever the platform's own integer types are.
  details["TotalBytes"] = static_cast<Json::Int64>(process.totalBytes);
  details["ProcessedBytes"] = static_cast<Json::Int64>(process.processedBytes);
  details["AverageSpeed"] = static_cast<Json::Int64>(process.averageSpeed);
  details["InstantaneousSpeed"] = static_cast<Json::Int64>(process.instantaneousSpeed);
  details["Progress"] = process.progress;
  zu::json::SetIfGiven(details, "DownloadUrl", process.downloadURL);
  zu::json::SetIfGiven(details, "ResponseUrl", process.responseURL);
  InterPost(info, "Downloading", &details);
}

void ZUSAASPluginManager::posDownloadCompletedToMessageWithPluginInfo(const Tavro_PluginInfo& info,
                                                                      const std::string& downloadFilePath) {
  // Typed as an object so that the details are {} rather than null when the path is not set.
  Json::Value details(Json::objectValue);
  zu::json::SetIfGiven(details, "FileName", downloadFilePath);
  InterPost(info, "DownloadCompleted", &details);
}

void ZUSAASPluginManager::postInstallingToMessageWithPluginInfo(const Tavro_PluginInfo& info,
                                                                const std::string& installDirPath) {
  Json::Value details(Json::objectValue);
  zu::json::SetIfGiven(details, "InstallDir", installDirPath);
  InterPost(info, "Installing", &details);
}

void ZUSAASPluginManager::postLaunchToMessageWithPluginInfo(const Tavro_PluginInfo& info, int pluginProcessId,
                                                            const std::string& error) {
  Json::Value details;
  // The process id is sent in either case; a failed launch is told by "Error" beside it.
  details["ProcessId"] = pluginProcessId;
  zu::json::SetIfGiven(details, "Error", error);
  InterPost(info, "Launched", &details);
}

void ZUSAASPluginManager::InterPost(const Tavro_PluginInfo& info, const char* step, const Json::Value* details) {
  Json::Value value;
  value["ID"] = info.pluginId;
  zu::json::SetIfGiven(value, "ExceFile", info.filePath);
  zu::json::SetIfGiven(value, "Type", info.type);
  zu::json::SetIfGiven(value, "Argument", info.launchArgs);
  // The inner "V" holds the step, apart from the record's own fields. For id 7 without details,
  // "V" holds "ID": 7, the fields given, and "V": {"K": "Updating"}.
  value["V"]["K"] = step;
  if (details)
    value["V"]["V"] = *details;
  Json::Value message;
  message["K"] = "ResponseLaunchPlugin";
  message["V"] = value;
  // The socket is looked up anew for each step, so if "main" changes during a launch, the later
  // steps go to the new one.
  Messenger::Send(Comm::jsonStringFromDictionary(message), m_directory.getWebsocketWithIdentify("main"));
}
