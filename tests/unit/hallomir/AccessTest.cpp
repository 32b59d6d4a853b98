// Who may open a socket: the token, the Origin, and the token file.
#include "Connection/websocket/Websocket/WS/UpgradeCheck.h"
#include "ScratchFolder.h"
#include "Utils/AccessToken.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

const char kToken[] = "00112233445566778899aabbccddeeff";

struct UpgradeCase {
  const char* what;
  std::string target;
  std::optional<std::string> origin;
  UpgradeVerdict verdict;
};

class HallomirUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(HallomirUpgrade, Verdict) {
  const UpgradeCase& c = GetParam();
  std::optional<std::string_view> origin;
  if (c.origin)
    origin = *c.origin;
  EXPECT_EQ(CheckUpgrade(c.target, origin, kToken, {"http://127.0.0.1:8000", "http://localhost:8000"}), c.verdict);
}

const std::string kGood = std::string("/?token=") + kToken;

INSTANTIATE_TEST_SUITE_P(
    Requests, HallomirUpgrade,
    ::testing::Values(
        UpgradeCase{"TokenNoOrigin", kGood, std::nullopt, UpgradeVerdict::Accept},
        UpgradeCase{"AnyPath", std::string("/some/path?x=1&token=") + kToken, std::nullopt, UpgradeVerdict::Accept},
        UpgradeCase{"AllowedOrigin", kGood, "http://localhost:8000", UpgradeVerdict::Accept},
        UpgradeCase{"ForeignOrigin", kGood, "http://evil.example", UpgradeVerdict::ForeignOrigin},
        UpgradeCase{"OriginOtherPort", kGood, "http://127.0.0.1:8001", UpgradeVerdict::ForeignOrigin},
        UpgradeCase{"NullOrigin", kGood, "null", UpgradeVerdict::ForeignOrigin},
        UpgradeCase{"NoQuery", "/", std::nullopt, UpgradeVerdict::NoToken},
        UpgradeCase{"OtherParameter", "/?tok=1&xtoken=2", std::nullopt, UpgradeVerdict::NoToken},
        UpgradeCase{"WrongToken", "/?token=00112233445566778899aabbccddeefe", std::nullopt, UpgradeVerdict::WrongToken},
        UpgradeCase{"Prefix", "/?token=0011", std::nullopt, UpgradeVerdict::WrongToken},
        UpgradeCase{"Longer", kGood + "00", std::nullopt, UpgradeVerdict::WrongToken},
        UpgradeCase{"Empty", "/?token=", std::nullopt, UpgradeVerdict::WrongToken},
        UpgradeCase{"WrongTokenBeatsOrigin", "/?token=x", "http://evil.example", UpgradeVerdict::WrongToken}),
    [](const ::testing::TestParamInfo<UpgradeCase>& info) { return info.param.what; });

TEST(HallomirUpgradeWithoutToken, AcceptsNothing) {
  EXPECT_EQ(CheckUpgrade("/?token=", std::nullopt, "", {}), UpgradeVerdict::WrongToken);
}

// Sets XDG_RUNTIME_DIR to a fresh folder for one test.
class HallomirTokenFile : public ::testing::Test {
 protected:
  HallomirTokenFile() {
    const char* had = getenv("XDG_RUNTIME_DIR");
    saved = had ? std::optional<std::string>(had) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  ~HallomirTokenFile() override {
    if (saved)
      setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  ScratchFolder scratch{"hallomir-run"};
  const std::string runtime = scratch.dir();
  std::optional<std::string> saved;
};

TEST_F(HallomirTokenFile, PrivateFileRemovedAtTheEnd) {
  std::string path;
  std::string first;
  {
    zu::CAccessToken token;
    std::string error;
    ASSERT_EQ(token.Create(error), 0) << error;
    path = token.Path();
    first = token.Value();
    EXPECT_EQ(path, runtime + "/Hallomir/token");
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    std::string stored;
    std::ifstream(path) >> stored;
    EXPECT_EQ(stored, first);
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((runtime + "/Hallomir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  EXPECT_FALSE(fs::exists(path));
  zu::CAccessToken again;
  std::string error;
  ASSERT_EQ(again.Create(error), 0);
  EXPECT_NE(again.Value(), first);
}

TEST_F(HallomirTokenFile, RefusesAFolderOthersCanEnter) {
  fs::create_directory(runtime + "/Hallomir");
  chmod((runtime + "/Hallomir").c_str(), 0755);
  zu::CAccessToken token;
  std::string error;
  EXPECT_NE(token.Create(error), 0);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(fs::exists(runtime + "/Hallomir/token"));
}

TEST_F(HallomirTokenFile, RefusesALinkedFolder) {
  fs::create_directory(runtime + "/elsewhere");
  chmod((runtime + "/elsewhere").c_str(), 0700);
  fs::create_directory_symlink(runtime + "/elsewhere", runtime + "/Hallomir");
  zu::CAccessToken token;
  std::string error;
  EXPECT_NE(token.Create(error), 0);
  EXPECT_FALSE(fs::exists(runtime + "/elsewhere/token"));
}

TEST(HallomirConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(zu::ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(zu::ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(zu::ConstantTimeEqual("abc", "ab"));
  EXPECT_TRUE(zu::ConstantTimeEqual("", ""));
}

}  // namespace
