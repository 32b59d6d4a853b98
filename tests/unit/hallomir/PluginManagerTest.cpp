// The plug-in launcher: one record per plug-in id and the six progress messages.
#include "HallomirFixture.h"

#include "SAASPlugin/ZUSAASPluginManager.h"

#include <log4cplus/initializer.h>

namespace {

// Drives ZUSAASPluginManager with JSON launch requests and checks the records it keeps and the
// progress it reports. The test sets the download figures and launch error on the fake framework
// first; startPlugin then sends its messages to the directory's "main" socket before it returns.
// Each message nests three levels: the reply key, the request's members, and the step with its
// details. Records are kept even when no socket is there to be told.
class HallomirPlugin : public HallomirRelay {
 protected:
  HallomirPlugin() : plugins(framework, directory) {}

  // The id is a Json::Value so that a test can pass it as a number or as a string.
  Json::Value Request(const Json::Value& id, const std::string& file) {
    Json::Value r;
    r["ID"] = id;
    r["ExceFile"] = file;
    r["Type"] = "tool";
    r["Argument"] = "--quiet";
    return r;
  }

  ZUSAASPluginManager plugins;
};

TEST_F(HallomirPlugin, OneRecordPerIdTheNewestLast) {
  plugins.startPlugin(Request(7, "/opt/a/First"));
  plugins.startPlugin(Request(8, "/opt/b/Other"));
  // The string "7" is the same id as the number 7, so this replaces the first record and moves it
  // behind 8.
  plugins.startPlugin(Request("7", "/opt/a/Second"));
  const std::vector<Tavro_PluginInfo> records = plugins.pluginLaunchEntitys();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].pluginId, 8);
  EXPECT_EQ(records[1].pluginId, 7);
  EXPECT_EQ(records[1].filePath, "/opt/a/Second");
  EXPECT_EQ(records[1].pluginName, "Second");
}

TEST_F(HallomirPlugin, SixProgressMessagesToMain) {
  const auto main = directory.Add("main");
  // The empty last field is the response URL, which is then left out of the message. These values
  // must be set before startPlugin, which sends everything during the call.
  framework.download = {1000, 250, 50, 60, 25, "https://dl.example/p.zip", ""};
  framework.launchError = "";
  plugins.startPlugin(Request(7, "/opt/a/Tool"));
  const std::vector<Json::Value> sent = main->Sent();
  ASSERT_EQ(sent.size(), 6u);
  const char* steps[] = {"Updating", "Requesting", "Downloading", "DownloadCompleted", "Installing", "Launched"};
  for (size_t i = 0; i < 6; ++i) {
    EXPECT_EQ(sent[i]["K"], "ResponseLaunchPlugin");
    EXPECT_EQ(sent[i]["V"]["ID"], 7);
    EXPECT_EQ(sent[i]["V"]["ExceFile"], "/opt/a/Tool");
    EXPECT_EQ(sent[i]["V"]["Type"], "tool");
    EXPECT_EQ(sent[i]["V"]["Argument"], "--quiet");
    EXPECT_EQ(sent[i]["V"]["V"]["K"], steps[i]);
  }
  // The first two steps carry no details, so their inner "V" is absent.
  EXPECT_FALSE(sent[0]["V"]["V"].isMember("V"));
  EXPECT_FALSE(sent[1]["V"]["V"].isMember("V"));
  const Json::Value& download = sent[2]["V"]["V"]["V"];
  EXPECT_EQ(download["TotalBytes"], 1000);
  EXPECT_EQ(download["ProcessedBytes"], 250);
  EXPECT_EQ(download["AverageSpeed"], 50);
  EXPECT_EQ(download["InstantaneousSpeed"], 60);
  EXPECT_EQ(download["Progress"], 25);
  EXPECT_EQ(download["DownloadUrl"], "https://dl.example/p.zip");
  EXPECT_FALSE(download.isMember("ResponseUrl"));
  EXPECT_EQ(sent[3]["V"]["V"]["V"]["FileName"], "/downloads/Tool.zip");
  EXPECT_EQ(sent[4]["V"]["V"]["V"]["InstallDir"], "/plugins/Tool");
  EXPECT_EQ(sent[5]["V"]["V"]["V"]["ProcessId"], 4242);
  EXPECT_FALSE(sent[5]["V"]["V"]["V"].isMember("Error"));
}

TEST_F(HallomirPlugin, LaunchErrorAndAbsentMembers) {
  const auto main = directory.Add("main");
  framework.launchError = "signature refused";
  Json::Value request;
  request["ID"] = 9;
  // With only an ID given, the other members are left out of the messages. The launch error does
  // not shorten the sequence: the sixth message still goes out and carries it.
  plugins.startPlugin(request);
  const std::vector<Json::Value> sent = main->Sent();
  ASSERT_EQ(sent.size(), 6u);
  EXPECT_FALSE(sent[0]["V"].isMember("ExceFile"));
  EXPECT_FALSE(sent[0]["V"].isMember("Type"));
  EXPECT_FALSE(sent[0]["V"].isMember("Argument"));
  EXPECT_EQ(sent[5]["V"]["V"]["V"]["Error"], "signature refused");
}

TEST_F(HallomirPlugin, TheLinuxFrameworkRunsNothing) {
  // Declared first so that log4cplus is set up before the Linux framework exists and shut down
  // only after it is gone.
  log4cplus::Initializer logInitializer;
  zu::CLinuxUtilityFramework linux({});
  ZUSAASPluginManager linuxPlugins(linux, directory);
  // The socket is present, so an empty list means that nothing was sent, not that nobody was
  // listening.
  const auto main = directory.Add("main");
  linuxPlugins.startPlugin(Request(7, "/bin/sh"));
  EXPECT_TRUE(main->Sent().empty());
  EXPECT_FALSE(linux.isLogged());
}

}  // namespace
