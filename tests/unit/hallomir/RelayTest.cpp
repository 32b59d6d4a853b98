// The relay table: where each message's copy goes and under which name, what is ignored, and the socket events.
#include "HallomirFixture.h"

namespace {

struct RowCase {
  const char* received;
  const char* sentName;  // nullptr: nothing is sent
  const char* to;        // "main" or "helper"
};

// WithParamInterface is mixed in because the fixture is already a test class; TestWithParam would
// bring in ::testing::Test a second time.
class HallomirRelayRow : public HallomirRelay, public ::testing::WithParamInterface<RowCase> {};

// Every row, sent from the helper, with a further member that must travel along.
TEST_P(HallomirRelayRow, CopyGoesToItsIdentityRenamed) {
  const RowCase& c = GetParam();
  const auto main = directory.Add("main");
  const auto helper = directory.Add("helper");
  // The name is spliced in without escaping, so a row's name must be plain text. "Extra" stands
  // beside V, which shows that the whole message is copied and not just K and V.
  Receive(helper, std::string(R"({"K":")") + c.received + R"(","V":{"A":[1,2],"B":"x"},"Extra":true})");
  // A null identity is turned into "" first, since building a std::string from a null pointer is
  // undefined. Anything but "main" then selects the helper.
  const auto target = std::string(c.to ? c.to : "") == "main" ? main : helper;
  const auto other = target == main ? helper : main;
  // Checked before the early return, so a row that sends nothing proves both connections silent:
  // this one here, the target just below.
  EXPECT_TRUE(other->Sent().empty());
  if (!c.sentName) {
    EXPECT_TRUE(target->Sent().empty());
    return;
  }
  const std::vector<Json::Value> sent = target->Sent();
  // ASSERT rather than EXPECT, because the lines below index the first element.
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["K"], c.sentName);
  EXPECT_EQ(sent[0]["V"]["A"][1], 2);
  EXPECT_EQ(sent[0]["V"]["B"], "x");
  EXPECT_EQ(sent[0]["Extra"], true);
}

// The destination depends on the name, not on the sender: LaunchPlugin from the helper goes back
// to the helper, while its HeartBeat goes to main. The received name doubles as the test's name,
// so rows must be unique and use letters, digits or underscores. The three misspelt heartbeats pin
// down that matching is case-sensitive.
INSTANTIATE_TEST_SUITE_P(Rows, HallomirRelayRow,
                         ::testing::Values(RowCase{"DisplayPassportAccount", "HelperDisplayPassportAccount", "helper"},
                                           RowCase{"DisplayPassportMessage", "HelperDisplayPassportMessage", "helper"},
                                           RowCase{"LaunchPlugin", "HelperLaunchPlugin", "helper"},
                                           RowCase{"HeartBeat", "ResponseHeartBeat", "main"},
                                           RowCase{"HelperHandshake", "Handshake", "main"},
                                           RowCase{"HelperResponseLaunchPlugin", "ResponseLaunchPlugin", "main"},
                                           RowCase{"SubmitUserBehaviorData", nullptr, "main"},
                                           RowCase{"heartbeat", nullptr, "main"}, RowCase{"HEARTBEAT", nullptr, "main"},
                                           RowCase{"Heartbeat", nullptr, "main"},
                                           RowCase{"NoSuchName", nullptr, "main"}),
                         [](const ::testing::TestParamInfo<RowCase>& info) { return info.param.received; });

// The texts fail at different depths: not JSON at all, JSON that is no object, an object whose K
// is absent or no string, and a HeartBeat cut off before its closing brace. The sender is main
// because that is where a HeartBeat's answer would land.
TEST_F(HallomirRelay, NotAMessageIsIgnored) {
  const auto main = directory.Add("main");
  for (const char* text : {"not json", "[1,2]", "\"HeartBeat\"", R"({"V":{}})", R"({"K":5})", R"({"K":["HeartBeat"]})",
                           "{\"K\":\"HeartBeat\"", ""})
    Receive(main, text);
  EXPECT_TRUE(main->Sent().empty());
  EXPECT_EQ(terminations, 0);
}

TEST_F(HallomirRelay, IdentifyMakesTheSenderTheHelper) {
  const auto main = directory.Add("main");
  // Both connections start as main, so the second must change identity before it can receive the
  // helper's copies.
  const auto second = directory.Add("main");
  Receive(main, R"({"K":"LaunchPlugin","V":{"ID":3}})");  // no helper yet: dropped
  Receive(second, R"({"K":"HelperReponseIdentify","V":{}})");
  EXPECT_EQ(second->socketIdentify(), "helper");
  Receive(main, R"({"K":"LaunchPlugin","V":{"ID":3}})");
  // Exactly one message: the LaunchPlugin sent before a helper existed is not kept and delivered
  // late.
  ASSERT_EQ(second->Sent().size(), 1u);
  EXPECT_EQ(second->Sent()[0]["K"], "HelperLaunchPlugin");
  // Main is still silent here, so the single message counted below can only be the heartbeat's
  // answer.
  EXPECT_TRUE(main->Sent().empty());
  Receive(second, R"({"K":"HeartBeat","V":{"T":1}})");
  ASSERT_EQ(main->Sent().size(), 1u);
  EXPECT_EQ(main->Sent()[0]["K"], "ResponseHeartBeat");
}

TEST_F(HallomirRelay, IdentitiesCompareCaseSensitively) {
  // HeartBeat is copied to "main"; "Main" does not match it, so the copy finds no receiver and is
  // dropped.
  const auto capital = directory.Add("Main");
  Receive(capital, R"({"K":"HeartBeat","V":{}})");
  EXPECT_TRUE(capital->Sent().empty());
}

TEST_F(HallomirRelay, ChangeLanguageAnswersMainThenTellsTheHelper) {
  // Starting from "en" makes the switch visible: "French" has to arrive in langCode as "fr".
  launchInfo.initAppInfo(R"({"lang":"en"})");
  const auto main = directory.Add("main");
  Receive(main, R"({"K":"ChangeLaunage","V":{"Lang":"French"}})");
  ASSERT_EQ(main->Sent().size(), 1u);  // no helper: only the reply
  EXPECT_EQ(main->Sent()[0]["K"], "ResponseChangeLaunage");
  EXPECT_EQ(launchInfo.orlindeInfo()->langCode, "fr");
  // Added only after the first change, so its list holds nothing but the copy of the second one.
  const auto helper = directory.Add("helper");
  Receive(main, R"({"K":"ChangeLaunage","V":{"Lang":"German"},"Extra":1})");
  ASSERT_EQ(helper->Sent().size(), 1u);
  EXPECT_EQ(helper->Sent()[0]["K"], "HelperChangeLaunage");
  EXPECT_EQ(helper->Sent()[0]["V"]["Lang"], "German");
  EXPECT_EQ(helper->Sent()[0]["Extra"], 1);
}

TEST_F(HallomirRelay, WrongTypesInVDoNotStopTheRelay) {
  const auto main = directory.Add("main");
  Receive(main, R"({"K":"ChangeLaunage","V":"French"})");
  Receive(main, R"({"K":"GetSoftwareInfo","V":[169]})");
  Receive(main, R"({"K":"DisplayFeedback","V":{"Files":"x"}})");
  Receive(main, R"({"K":"DisplayFeedback","V":{"Files":[1,null,{}]}})");
  // Feedback requests are handled on the main thread, so the malformed Files lists are worked
  // through before the count.
  DrainMain();
  // One reply each for ChangeLaunage and GetSoftwareInfo, in spite of their unusable V; the two
  // DisplayFeedback messages send nothing back.
  EXPECT_EQ(main->Sent().size(), 2u);
}

struct SoftwareCase {
  const char* what;
  // Raw JSON text for V, spliced into the message unquoted, so it must be a complete JSON value.
  const char* v;
  Json::Value expectedIds;  // the AppIDs, as they came
  bool named;               // the first entry has the product's texts
};

class HallomirSoftwareInfo : public HallomirRelay, public ::testing::WithParamInterface<SoftwareCase> {};

// Asked by the helper: the answer still goes to main.
TEST_P(HallomirSoftwareInfo, AnswersMain) {
  const auto main = directory.Add("main");
  const auto helper = directory.Add("helper");
  Receive(helper, std::string(R"({"K":"GetSoftwareInfo","V":)") + GetParam().v + "}");
  EXPECT_TRUE(helper->Sent().empty());
  ASSERT_EQ(main->Sent().size(), 1u);
  const Json::Value reply = main->Sent()[0];
  EXPECT_EQ(reply["K"], "ResponseGetSoftwareInfo");
  // Needed besides the size check: a null Json::Value also has size 0, so an empty list answered
  // with null would otherwise pass.
  ASSERT_TRUE(reply["V"].isArray());
  ASSERT_EQ(reply["V"].size(), GetParam().expectedIds.size());
  // Json::Value equality includes the type, so 169 must come back as a number and "169" as a
  // string, although both find the product.
  for (Json::ArrayIndex i = 0; i < reply["V"].size(); ++i)
    EXPECT_EQ(reply["V"][i]["AppID"], GetParam().expectedIds[i]);
  // The empty-list cases have no first entry to look into.
  if (GetParam().named) {
    const Json::Value& entry = reply["V"][0];
    EXPECT_EQ(entry["Name"], "Orlinde");
    EXPECT_EQ(entry["LocalizedName"], "Orlinde Phone Manager");
    EXPECT_EQ(entry["UrlInfo"]["Renew"], "https://order.example");
    EXPECT_EQ(entry["UrlInfo"]["Order"], "https://order.example");
    EXPECT_EQ(entry["UrlInfo"]["Support"], "https://support.example");
    // An address that is not given is left out instead of being sent as an empty text.
    EXPECT_FALSE(entry["UrlInfo"].isMember("Product"));
  }
}

// Turns literal JSON into a value for the case table; "[]" gives an array of size 0, unlike a
// default Json::Value, which is null.
Json::Value Ids(const char* json) {
  Json::Value v;
  std::istringstream(json) >> v;
  return v;
}

INSTANTIATE_TEST_SUITE_P(Ids, HallomirSoftwareInfo,
                         ::testing::Values(SoftwareCase{"EmptyList", R"({"IDs":[]})", Ids("[]"), false},
                                           SoftwareCase{"NoList", R"({})", Ids("[]"), false},
                                           SoftwareCase{"NumberId", R"({"IDs":[169]})", Ids("[169]"), true},
                                           SoftwareCase{"TextId", R"({"IDs":["169"]})", Ids(R"(["169"])"), true}),
                         [](const ::testing::TestParamInfo<SoftwareCase>& info) { return info.param.what; });

// An unknown ID still gets an entry, so the reply keeps one entry per requested ID. UrlInfo stays
// present as an empty object, which lets a reader look inside it without a check.
TEST_F(HallomirRelay, UnknownProductHasOnlyItsId) {
  const auto main = directory.Add("main");
  Receive(main, R"({"K":"GetSoftwareInfo","V":{"IDs":[5,"x"]}})");
  const Json::Value entry = main->Sent()[0]["V"][0];
  EXPECT_EQ(entry["AppID"], 5);
  EXPECT_FALSE(entry.isMember("Name"));
  EXPECT_TRUE(entry["UrlInfo"].isObject());
  EXPECT_TRUE(entry["UrlInfo"].empty());
}

TEST_F(HallomirRelay, ServiceInformation) {
  relay.setServerPort(18621);
  launchInfo.initAppInfo(R"({"lang":"fr"})");
  framework.logged = true;
  framework.accountEmail = "person@example.org";
  framework.accountNickName = "Nick";
  // Calls the reply builder directly, without a connection; the name passed in comes back as K.
  // The lambda allows the parsed reply to be const.
  const Json::Value reply = [&] {
    Json::Value v;
    std::istringstream(relay.hander("ResponseChangeLaunage")) >> v;
    return v;
  }();
  EXPECT_EQ(reply["K"], "ResponseChangeLaunage");
  const Json::Value& v = reply["V"];
  EXPECT_EQ(v["Port"], 18621);
  // The process ID reported is that of the process running the relay, here the test itself.
  EXPECT_EQ(v["PID"], static_cast<int>(getpid()));
  EXPECT_EQ(v["AppInfo"]["AppID"], 169);
  EXPECT_EQ(v["AppInfo"]["Name"], "Orlinde");
  EXPECT_EQ(v["AppInfo"]["LocalizedName"], "Orlinde Phone Manager");
  EXPECT_EQ(v["AppInfo"]["GUID"], framework.GetGuid());
  EXPECT_EQ(v["AppInfo"]["UserName"], framework.GetUserName());
  EXPECT_EQ(v["UrlInfo"]["Home"], "https://home.example");
  EXPECT_EQ(v["UrlInfo"]["Renew"], "https://order.example");
  EXPECT_EQ(v["UrlInfo"]["iTunesPageUrl"], "https://itunes.example/cn/itunes/download/");
  EXPECT_EQ(v["UrlInfo"]["iTunesDownloadUrl"], "https://down.example/down.php?softid=itunes");
  // IsLogged is a number: comparing with true would fail, as a JSON boolean and an integer are
  // never equal.
  EXPECT_EQ(v["PassportInfo"]["IsLogged"], 1);
  EXPECT_EQ(v["PassportInfo"]["UserEmail"], "person@example.org");
  EXPECT_EQ(v["PassportInfo"]["UserNickName"], "Nick");
}

TEST_F(HallomirRelay, ServiceInformationLeavesOutWhatIsNotGiven) {
  const char* had = getenv("LC_ALL");
  // The text is copied because setenv may invalidate the pointer from getenv; later that pointer
  // is used only to tell whether the variable existed.
  const std::string saved = had ? had : "";
  setenv("LC_ALL", "C", 1);  // no system language
  const Json::Value v = [&] {
    Json::Value r;
    std::istringstream(relay.hander("X")) >> r;
    return r["V"];
  }();
  EXPECT_EQ(v["PassportInfo"]["IsLogged"], 0);
  EXPECT_FALSE(v["PassportInfo"].isMember("UserEmail"));
  EXPECT_FALSE(v["PassportInfo"].isMember("UserNickName"));
  EXPECT_FALSE(v["AppInfo"].isMember("OSLanguage"));
  // The port stays 0 until setServerPort is called.
  EXPECT_EQ(v["Port"], 0);
  // A variable that was absent is removed again, not set to an empty text, so later tests see the
  // environment as it was.
  if (had)
    setenv("LC_ALL", saved.c_str(), 1);
  else
    unsetenv("LC_ALL");
}

TEST_F(HallomirRelay, LogsHoldNoBodiesNorAccountDetails) {
  framework.accountEmail = "person@example.org";
  framework.accountNickName = "NickMarker";
  const auto main = directory.Add("main");
  const auto helper = directory.Add("helper");
  // The markers sit where a careless log line would pick them up: in the V of a handled message,
  // in the V of a relayed one, in an unknown K, and in the account details set above.
  Receive(main, R"({"K":"ChangeLaunage","V":{"Lang":"BodyMarker"}})");
  Receive(helper, R"({"K":"HeartBeat","V":{"Secret":"BodyMarker"}})");
  Receive(main, R"({"K":"KeyMarker","V":{}})");
  // Kept in a named string because the marker list holds its c_str() for the whole loop.
  const std::string userName = framework.GetUserName();
  for (const std::string& line : framework.log)
    for (const char* marker : {"BodyMarker", "KeyMarker", "person@example.org", "NickMarker", userName.c_str()})
      EXPECT_EQ(line.find(marker), std::string::npos) << line;
}

TEST_F(HallomirRelay, OpeningLaunchesOnTheMainThreadAndClosingEnds) {
  const auto main = directory.Add("main");
  relay.webSocketDidOpen(main);
  // Until the queue is drained nothing may have been launched, so a last log line that mentions it
  // would mean the launch ran on the calling thread.
  EXPECT_TRUE(framework.log.empty() || framework.log.back().find("launch") == std::string::npos);
  DrainMain();
  ASSERT_FALSE(framework.log.empty());
  // The launch fails in this setup, and its log line is the evidence that it was tried. The
  // failure alone does not end the application, as the next check shows.
  EXPECT_NE(framework.log.back().find("cannot be launched"), std::string::npos) << framework.log.back();
  EXPECT_EQ(terminations, 0);
  relay.webSocketDidClose(main);
  DrainMain();
  // Closing main's socket requests termination once, seen after the queue has run.
  EXPECT_EQ(terminations, 1);
}

}  // namespace
