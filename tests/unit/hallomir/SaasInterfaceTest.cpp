// Feedback files, the update check and pushed-message notices.
#include "HallomirFixture.h"

#include "SAASInteface/FeedbackFiles.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;

// Checks the backslash helper by itself, then the services behind DisplayFeedback and
// CheckUpdates, partly through the relay and partly on a ZUSAASInterface built over the same
// framework, directory and queue. The framework records the calls made to it in calls and its log
// lines in log. Work asked for off the main thread waits until DrainMain, while a call made inside
// a task posted to mainContext runs at once. Notices of pushed messages travel the other way, from
// the framework to the connection registered as main.
struct BackslashCase {
  std::string given;
  std::string passed;
};

class HallomirBackslash : public ::testing::TestWithParam<BackslashCase> {};

TEST_P(HallomirBackslash, DoubledBecomeSingle) {
  EXPECT_EQ(zu::SingleBackslashes(GetParam().given), GetParam().passed);
}

// Pairs are replaced from left to right and the result is not scanned again: three backslashes
// become two, one from the pair and one left over, and four also become two. A single one stays.
INSTANTIATE_TEST_SUITE_P(Paths, HallomirBackslash,
                         ::testing::Values(BackslashCase{R"(C:\\logs\\a.log)", R"(C:\logs\a.log)"},
                                           BackslashCase{"/var/log/a.log", "/var/log/a.log"},
                                           BackslashCase{R"(a\b)", R"(a\b)"}, BackslashCase{R"(a\\\b)", R"(a\\b)"},
                                           BackslashCase{R"(a\\\\b)", R"(a\\b)"}, BackslashCase{R"(\\)", R"(\)"},
                                           BackslashCase{"", ""}));

class HallomirFeedback : public HallomirRelay {
 protected:
  // Creates a small file under the log folder and returns its full path. A subfolder in the name
  // must already exist, since ofstream creates no directories.
  std::string LogFile(const std::string& name) {
    const std::string path = logFolder + "/" + name;
    std::ofstream(path) << "log\n";
    return path;
  }
};

TEST_F(HallomirFeedback, AttachesOnlyFilesInTheLogFolderThenSubmits) {
  const std::string inside = LogFile("Hallomir.log");
  fs::create_directory(logFolder + "/sub");
  const std::string nested = LogFile("sub/old.log");
  // The link lies in the log folder but its target does not, so the check has to judge the
  // resolved path.
  fs::create_symlink("/etc/passwd", logFolder + "/passwd.log");
  const ScratchFolder outside("hallomir-outside");
  const std::string outsideFolder = outside.dir();
  std::ofstream(outsideFolder + "/other.log") << "x";
  const auto main = directory.Add("main");
  Json::Value message;
  message["K"] = "DisplayFeedback";
  // Eight paths, three acceptable. The climbing path reaches other.log only if both scratch
  // folders share a parent. The missing file and the log folder itself are refused too, as neither
  // is a file in the folder.
  for (const std::string& f : {inside, std::string("/etc/passwd"), logFolder + "/passwd.log",
                               logFolder + "/../" + fs::path(outsideFolder).filename().string() + "/other.log",
                               logFolder + "/sub/../Hallomir.log", nested, logFolder + "/missing.log", logFolder})
    message["V"]["Files"].append(f);
  // Serialized by the library helper rather than by hand, so that the paths are escaped properly.
  Receive(main, Comm::jsonStringFromDictionary(message));
  EXPECT_TRUE(framework.calls.empty());  // queued to the main thread
  DrainMain();
  // Accepted paths are passed on as they were written, in message order, with submit last. The
  // "sub/.." spelling names the same file as the first entry and is still added, so duplicates are
  // not merged.
  EXPECT_EQ(framework.calls,
            (std::vector<std::string>{"addLogFile " + inside, "addLogFile " + logFolder + "/sub/../Hallomir.log",
                                      "addLogFile " + nested, "submit"}));
  EXPECT_TRUE(main->Sent().empty());
}

TEST_F(HallomirFeedback, NoFilesStillOpensTheForm) {
  const auto main = directory.Add("main");
  // Neither a missing Files list nor, in the next message, a missing V prevents the action, and
  // the queue keeps their order.
  Receive(main, R"({"K":"DisplayFeedback","V":{}})");
  Receive(main, R"({"K":"CheckUpdates"})");
  DrainMain();
  EXPECT_EQ(framework.calls, (std::vector<std::string>{"submit", "check"}));
}

TEST_F(HallomirFeedback, OnTheMainThreadItRunsAtOnce) {
  ZUSAASInterface services(framework, directory, mainQueue, logFolder);
  boost::asio::post(mainContext, [&] {
    services.checkUpdate();
    // Checked inside the posted task, right after the call: had checkUpdate queued its work again,
    // calls would still be empty here.
    EXPECT_EQ(framework.calls, std::vector<std::string>{"check"});
  });
  DrainMain();
}

// No account here: each window is told missing once; called off the main thread, the call moves there.
TEST_F(HallomirFeedback, AccountAndMessageWindowsAreToldMissingOnce) {
  ZUSAASInterface services(framework, directory, mainQueue, logFolder);
  services.displayAccount();
  services.displayMessage();
  EXPECT_TRUE(framework.log.empty());  // queued to the main thread
  DrainMain();
  // The second round runs on the main thread and adds no lines, so four calls leave two log
  // entries.
  boost::asio::post(mainContext, [&] {
    services.displayAccount();
    services.displayMessage();
  });
  DrainMain();
  EXPECT_EQ(framework.log,
            (std::vector<std::string>{"I: the account window is unavailable here: there is no account",
                                      "I: the message window is unavailable here: there is no account"}));
}

// Builds the user information of a pushed message. The count is a Json::Value so that a test can
// also pass a wrong type.
Json::Value Count(const Json::Value& count) {
  Json::Value info;
  info[zu::kNewMessageCount] = count;
  return info;
}

TEST_F(HallomirRelay, PushedMessagesOnlyAfterTheServicesAreFirstUsed) {
  const auto main = directory.Add("main");
  framework.PostPushedMessage(Count(3));
  EXPECT_TRUE(main->Sent().empty());  // nothing observes yet
  // Stands for any first use of the services. The notice posted before it is lost, not replayed.
  Receive(main, R"({"K":"CheckUpdates"})");
  framework.PostPushedMessage(Count(3));
  framework.PostPushedMessage(std::nullopt);  // no user information: nothing
  framework.PostPushedMessage(Json::Value(Json::objectValue));
  framework.PostPushedMessage(Count("x"));
  const std::vector<Json::Value> sent = main->Sent();
  // Four posts, three notices: nullopt sends nothing, while an empty object and a count that is no
  // number are both announced as 0.
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[0]["K"], "NotifyPassportMessageAvaliable");
  EXPECT_EQ(sent[0]["V"]["Count"], 3);
  EXPECT_EQ(sent[1]["V"]["Count"], 0);
  EXPECT_EQ(sent[2]["V"]["Count"], 0);
}

TEST_F(HallomirRelay, PushedMessagesWithoutMainAreDropped) {
  ZUSAASInterface services(framework, directory, mainQueue, logFolder);
  const auto helper = directory.Add("helper");
  framework.PostPushedMessage(Count(3));
  // With no main connected, the helper must not get the notice in its place.
  EXPECT_TRUE(helper->Sent().empty());
}

}  // namespace
