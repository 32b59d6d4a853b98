// The launch word: which argument, which payload, how the record is read, and the version's "v".
#include "HallomirFixture.h"

#include <algorithm>

#include <openssl/evp.h>

namespace {

// Feeds argument vectors and JSON records to LaunchInfo, then checks the word it keeps, the record
// it reads and what it hands to the framework. The table test goes through AppLaunchCheck with
// payloads encoded here; most others call initAppInfo with plain JSON. Results are read from two
// sides, the accessors of launchInfo and framework.appInfos, where a set-up or a language change
// appends one entry. GoogleTest builds a new fixture for each test, so entries are counted from
// zero.
std::string Base64(const std::string& text) {
  // EVP_EncodeBlock writes four characters for every started group of three bytes, plus a
  // terminating NUL, hence the extra byte. Its return value leaves the NUL out, so the resize
  // drops it: the 7 bytes of "[1,2,3]" need 13 and end as 12.
  std::string out((text.size() + 2) / 3 * 4 + 1, '\0');
  out.resize(static_cast<size_t>(EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&out[0]),
                                                 reinterpret_cast<const unsigned char*>(text.data()),
                                                 static_cast<int>(text.size()))));
  return out;
}

const std::string kLaunch =
    R"({"ptr":7,"pid":4321,"name":"Orlinde","version":"3.0.5","lang":"fr","port":9000,"caller":"menu"})";

struct LaunchCase {
  const char* what;
  std::vector<std::string> argv;
  bool hasWord;      // a launch word is kept
  // Left empty, the comparison is skipped and only the word's presence is checked.
  std::string word;  // the word kept, when given
  bool hasRecord;
  int pid;
  std::string version;
};

// WithParamInterface adds just the parameter, because HallomirRelay already derives from
// ::testing::Test; TestWithParam would bring in a second Test base.
class HallomirLaunchWord : public HallomirRelay, public ::testing::WithParamInterface<LaunchCase> {};

TEST_P(HallomirLaunchWord, FindsAndReadsTheWord) {
  const LaunchCase& c = GetParam();
  // These pointers refer into the strings of the test parameter, which outlives the call. No null
  // pointer ends the array, so the count passed along is its only bound.
  std::vector<const char*> argv;
  for (const std::string& a : c.argv)
    argv.push_back(a.c_str());
  launchInfo.AppLaunchCheck(static_cast<int>(argv.size()), argv.data());
  EXPECT_EQ(launchInfo.encodeLaunchArgs().has_value(), c.hasWord);
  if (c.hasWord && !c.word.empty()) {
    EXPECT_EQ(*launchInfo.encodeLaunchArgs(), c.word);
  }
  const std::optional<OrlindeInfo> info = launchInfo.orlindeInfo();
  // This has to be an ASSERT: on a mismatch the lines below would dereference an empty optional.
  ASSERT_EQ(info.has_value(), c.hasRecord);
  if (c.hasRecord) {
    EXPECT_EQ(info->processId, c.pid);
    EXPECT_EQ(info->version, c.version);
  }
  EXPECT_EQ(framework.appInfos.size(), c.hasRecord ? 1u : 0u);  // set up only with a record
  for (const std::string& line : framework.log)
    EXPECT_EQ(line.find("arg="), std::string::npos) << "the launch word reached the log: " << line;
}

// Built during static initialisation, which follows the order of definition within a file, so
// kLaunch must stay above this line.
const std::string kWord = "arg=" + Base64(kLaunch) + "&hash=0123abcd";
// It holds neither a version nor a hash, so the expected version is a bare "v" put before an empty
// string.
const std::string kOther = "arg=" + Base64(R"({"pid":1})");

// Keeping a word and getting a record are separate outcomes. Bad base64 keeps the word but gives
// no record, while a payload that decodes to something other than a JSON object still gives one,
// with pid 0 and version "v". Members of the wrong type count as absent: the string "4321" gives
// pid 0. The TooLong word is four bytes over kMaxLaunchWordBytes, because "arg=" comes on top of
// the filler, and it is not kept at all.
INSTANTIATE_TEST_SUITE_P(
    Words, HallomirLaunchWord,
    ::testing::Values(
        LaunchCase{"SecondWordWithHash", {"Hallomir", kWord}, true, kWord, true, 4321, "v3.0.5"},
        LaunchCase{"NoHashRunsToTheEnd", {"Hallomir", "-x", "arg=" + Base64(kLaunch)}, true, "", true, 4321, "v3.0.5"},
        LaunchCase{"OnlyTheFirstOfTwo", {"Hallomir", kOther, kWord}, true, kOther, true, 1, "v"},
        LaunchCase{"PayloadAfterTheLastMarker",
                   {"Hallomir", "arg=junk&arg=" + Base64(kLaunch)},
                   true,
                   "",
                   true,
                   4321,
                   "v3.0.5"},
        LaunchCase{"NoWord", {"Hallomir", "--verbose"}, false, "", false, 0, ""},
        LaunchCase{"BadBase64", {"Hallomir", "arg=%%%not base64!&hash=1"}, true, "", false, 0, ""},
        LaunchCase{"NotAnObject", {"Hallomir", "arg=" + Base64("[1,2,3]")}, true, "", true, 0, "v"},
        LaunchCase{"NotJson", {"Hallomir", "arg=" + Base64("pid=5")}, true, "", true, 0, "v"},
        LaunchCase{"WrongTypes",
                   {"Hallomir", "arg=" + Base64(R"({"pid":"4321","version":305,"lang":["fr"],"ptr":1e20})")},
                   true,
                   "",
                   true,
                   0,
                   "v"},
        LaunchCase{"TooLong", {"Hallomir", "arg=" + std::string(kMaxLaunchWordBytes, 'A')}, false, "", false, 0, ""}),
    [](const ::testing::TestParamInfo<LaunchCase>& info) { return info.param.what; });

struct VersionCase {
  const char* what;
  std::string version;
  std::string stored;
};

class HallomirVersion : public HallomirRelay, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(HallomirVersion, HoldsAV) {
  // The version is pasted into the JSON text unescaped, so a case must not contain quotes or
  // backslashes.
  launchInfo.initAppInfo(R"({"version":")" + GetParam().version + R"("})");
  EXPECT_EQ(launchInfo.orlindeInfo()->version, GetParam().stored);
  EXPECT_EQ(framework.appInfos.back().appVersion, GetParam().stored);
}

// A lower-case "v" anywhere stops the prefix: "3.0.5 (dev)" stays as it is because of the "v" in
// "dev". The check is case-sensitive, so "V3" becomes "vV3".
INSTANTIATE_TEST_SUITE_P(Versions, HallomirVersion,
                         ::testing::Values(VersionCase{"WithBuildDate", "3.0.5 (20240101)", "v3.0.5 (20240101)"},
                                           VersionCase{"AlreadyV", "v3.0.5", "v3.0.5"},
                                           VersionCase{"LowerVAnywhere", "3.0.5 (dev)", "3.0.5 (dev)"},
                                           VersionCase{"CapitalVOnly", "V3", "vV3"}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) { return info.param.what; });

TEST_F(HallomirRelay, SetUpWithTheProductInTheLaunchLanguage) {
  launchInfo.initAppInfo(kLaunch);
  ASSERT_EQ(framework.appInfos.size(), 1u);
  const Tavro_CommAppInfo& app = framework.appInfos[0];
  EXPECT_EQ(app.appID, 169);
  EXPECT_EQ(app.appName, "Orlinde");
  EXPECT_EQ(app.appLang, "French");
  EXPECT_EQ(app.appType, "saas");
  EXPECT_EQ(app.appImage, "appLogo");
  EXPECT_EQ(app.order, "https://order.example");
  EXPECT_EQ(app.renew, "https://order.example");  // the renewal page is the order page
  EXPECT_EQ(launchInfo.appLang(), "French");
}

TEST_F(HallomirRelay, ChangeLangStoresTheCodeOnlyWithARecord) {
  // Without a record the change still reaches the framework, as one entry with an empty version,
  // but no record is created to hold the code.
  launchInfo.changeLang("German");
  EXPECT_FALSE(launchInfo.orlindeInfo());
  ASSERT_EQ(framework.appInfos.size(), 1u);
  EXPECT_EQ(framework.appInfos[0].appVersion, "");
  launchInfo.initAppInfo(kLaunch);
  launchInfo.changeLang("German");
  EXPECT_EQ(launchInfo.orlindeInfo()->langCode, "de");
  EXPECT_EQ(launchInfo.appLang(), "German");
}

}  // namespace

TEST_F(HallomirRelay, UpdateInfoHandsOverTheCurrentLanguage) {
  launchInfo.initAppInfo(kLaunch);
  launchInfo.changeLang("German");
  launchInfo.updateInfo();
  // One entry each from initAppInfo, changeLang and updateInfo, so index 2 is what updateInfo
  // handed over.
  ASSERT_EQ(framework.appInfos.size(), 3u);
  EXPECT_EQ(framework.appInfos[2].appLang, "German");
  EXPECT_EQ(framework.appInfos[2].appName, "Orlinde");
  EXPECT_EQ(framework.appInfos[2].appVersion, framework.appInfos[0].appVersion);
}

// No window server here: the window is never found, which is told once; a description gives its frame.
TEST_F(HallomirRelay, NoWindowDescriptionAndItsFrame) {
  launchInfo.initAppInfo(kLaunch);
  // The second set-up is there so that a repeated message would raise the count below to two.
  launchInfo.initAppInfo(kLaunch);
  const OrlindeInfo info = *launchInfo.orlindeInfo();
  EXPECT_FALSE(info.windowInfoDict);
  const Tavro_WindowFrame none = info.windowFrame();
  EXPECT_EQ(std::vector<int>({none.X, none.Y, none.Width, none.Height}), std::vector<int>({0, 0, 0, 0}));
  EXPECT_EQ(std::count(framework.log.begin(), framework.log.end(),
                       "I: the window list is unavailable here: there is no window"),
            1);
  // Filled by hand, so the frame conversion is tested without a window server.
  OrlindeInfo described;
  Json::Value window;
  std::istringstream(R"({"kCGWindowNumber":7,"kCGWindowBounds":{"X":10,"Y":-20,"Width":800.5,"Height":"600"}})") >>
      window;
  described.windowInfoDict = window;
  const Tavro_WindowFrame frame = described.windowFrame();
  // The negative Y is kept, 800.5 loses its fraction, and the height given as a string counts as
  // 0.
  EXPECT_EQ(std::vector<int>({frame.X, frame.Y, frame.Width, frame.Height}), std::vector<int>({10, -20, 800, 0}));
}
