// Who may open a socket: the token, the Origin, and the services' access files.
#include "Connection/websocket/Websocket/WS/UpgradeCheck.h"
#include "ScratchFolder.h"
#include "Utils/AccessToken.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <json/json.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Checks who may connect to the local service and how the token for that reaches clients. The
// first part runs CheckUpgrade over request targets and origins with this fixed token. The second
// part has CAccessFile publish a fresh token in a file named after the port, inside a folder that
// only the owner may enter. Those tests point XDG_RUNTIME_DIR at a scratch folder, because
// AccessFolder takes its location from there, and they rely on the file being removed together
// with its object.
const char kToken[] = "00112233445566778899aabbccddeeff";

struct UpgradeCase {
  // This text becomes part of the test's name, so it must be unique and may hold only letters,
  // digits and underscores.
  const char* what;
  std::string target;
  std::optional<std::string> origin;
  UpgradeVerdict verdict;
};

class HallomirUpgrade : public ::testing::TestWithParam<UpgradeCase> {};

TEST_P(HallomirUpgrade, Verdict) {
  const UpgradeCase& c = GetParam();
  // The view refers to the text inside the test parameter, which outlives the call. An empty
  // optional means that the request had no Origin header.
  std::optional<std::string_view> origin;
  if (c.origin)
    origin = *c.origin;
  EXPECT_EQ(CheckUpgrade(c.target, origin, kToken, {"http://127.0.0.1:8000", "http://localhost:8000"}), c.verdict);
}

const std::string kGood = std::string("/?token=") + kToken;

// The rows fix the order of the checks: a wrong token is reported even when the origin is foreign
// too. A missing Origin is accepted, but one that is present must match an allowed entry including
// its port. The parameter name must match fully, so "xtoken" counts as no token, while "token="
// with nothing after it counts as a wrong one.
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

// Both tokens are empty and would compare as equal, yet the request must be refused: a service
// without a token lets nobody in.
TEST(HallomirUpgradeWithoutToken, AcceptsNothing) {
  EXPECT_EQ(CheckUpgrade("/?token=", std::nullopt, "", {}), UpgradeVerdict::WrongToken);
}

// Sets XDG_RUNTIME_DIR to a fresh folder for one test.
class HallomirTokenFile : public ::testing::Test {
 protected:
  HallomirTokenFile() {
    const char* had = getenv("XDG_RUNTIME_DIR");
    // The value is copied, since the setenv that follows may invalidate the pointer from getenv.
    saved = had ? std::optional<std::string>(had) : std::nullopt;
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  }
  // A variable that was not set before is removed again, because an empty value is not the same as
  // none.
  ~HallomirTokenFile() override {
    if (saved)
      setenv("XDG_RUNTIME_DIR", saved->c_str(), 1);
    else
      unsetenv("XDG_RUNTIME_DIR");
  }
  // Members are initialised in the order of their declaration, so scratch must stay above runtime,
  // which is built from it.
  ScratchFolder scratch{"hallomir-run"};
  const std::string runtime = scratch.dir();
  std::optional<std::string> saved;
};

// The stored file, parsed.
Json::Value Stored(const std::string& path) {
  Json::Value value;
  // The JSON reader throws if the file is missing or malformed, so a test cannot go on with an
  // empty value by mistake.
  std::ifstream(path) >> value;
  return value;
}

// Writes the access file of a service on `port` with a fresh token.
std::string WriteFile(zu::CAccessFile& file, const std::string& folder, int port, int pid) {
  std::string token, error;
  // The ASSERT macros work only in functions returning void, so this helper uses EXPECT and runs
  // on after a failure.
  EXPECT_EQ(zu::MakeAccessToken(token, error), 0) << error;
  // The folder must be opened before Write, which puts the file into it.
  EXPECT_EQ(file.OpenFolder(folder, error), 0) << error;
  EXPECT_EQ(file.Write(port, token, pid, error), 0) << error;
  return token;
}

// A process id that no process has any more.
int DeadPid() {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(0);
  // Until it is waited for, an ended child still occupies its process id. Only after this call
  // does the id belong to no process.
  waitpid(pid, nullptr, 0);
  return pid;
}

TEST_F(HallomirTokenFile, PrivateFileRemovedAtTheEnd) {
  std::string path;
  std::string first;
  {
    // The inner block ends the object's life, and with it the file's. The path and token are kept
    // outside for the checks that follow.
    zu::CAccessFile file;
    first = WriteFile(file, zu::AccessFolder(), 18621, getpid());
    path = file.Path();
    EXPECT_EQ(path, runtime + "/Hallomir/18621.json");
    EXPECT_EQ(first.size(), 32u);
    EXPECT_EQ(first.find_first_not_of("0123456789abcdef"), std::string::npos);
    const Json::Value stored = Stored(path);
    EXPECT_EQ(stored["port"], 18621);
    EXPECT_EQ(stored["token"], first);
    EXPECT_EQ(stored["pid"], static_cast<int>(getpid()));
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((runtime + "/Hallomir").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(fs::directory_iterator(runtime + "/Hallomir")->path(), path);  // nothing beside it
  }
  EXPECT_FALSE(fs::exists(path));
  zu::CAccessFile again;
  // The same port gets a new token each time, so a token from an earlier run is of no further use.
  EXPECT_NE(WriteFile(again, zu::AccessFolder(), 18621, getpid()), first);
}

TEST_F(HallomirTokenFile, TwoServicesKeepTheirOwnFiles) {
  const std::string folder = zu::AccessFolder();
  zu::CAccessFile first;
  const std::string firstToken = WriteFile(first, folder, 18620, getpid());
  std::string secondToken;
  {
    zu::CAccessFile second;
    // The files are kept apart by port, the different process id only makes the second service
    // look like another process. When this object goes, just 18621.json may disappear.
    secondToken = WriteFile(second, folder, 18621, getpid() + 1);
    EXPECT_EQ(Stored(folder + "/18620.json")["token"], firstToken);
    EXPECT_EQ(Stored(folder + "/18621.json")["token"], secondToken);
  }
  EXPECT_FALSE(fs::exists(folder + "/18621.json"));
  EXPECT_EQ(Stored(folder + "/18620.json")["token"], firstToken);
}

TEST_F(HallomirTokenFile, AStaleFileIsReplacedAndANewerOneIsNotRemoved) {
  const std::string folder = zu::AccessFolder();
  fs::create_directory(folder);
  // The mode given by create_directory depends on the umask, and OpenFolder refuses a folder that
  // others can enter, so it is set exactly.
  chmod(folder.c_str(), 0700);
  const std::string path = folder + "/18622.json";
  // This is a complete file as a service that ended without cleaning up would leave it: same port,
  // but the process is gone.
  std::ofstream(path) << R"({"port":18622,"token":"00000000000000000000000000000000","pid":)" << DeadPid() << "}";
  // The target does not exist, so writing through the link would create it, which the last check
  // of this test would notice.
  fs::create_symlink(scratch.Path("target"), folder + "/18623.json");
  {
    zu::CAccessFile file;
    const std::string token = WriteFile(file, folder, 18622, getpid());
    EXPECT_EQ(Stored(path)["token"], token);
    EXPECT_EQ(Stored(path)["pid"], static_cast<int>(getpid()));
    // A later service of that port has written its own file since: it stays.
    std::ofstream(path) << R"({"port":18622,"token":"11111111111111111111111111111111","pid":1})";
  }
  // The path and port are the same as the object's own, so its destructor had to notice that the
  // content is no longer what it wrote.
  EXPECT_EQ(Stored(path)["token"], "11111111111111111111111111111111");
  zu::CAccessFile linked;
  WriteFile(linked, folder, 18623, getpid());
  EXPECT_FALSE(fs::is_symlink(folder + "/18623.json"));  // the link itself was replaced
  EXPECT_FALSE(fs::exists(scratch.Path("target")));
}

TEST_F(HallomirTokenFile, RefusesAFolderOthersCanEnter) {
  fs::create_directory(runtime + "/Hallomir");
  // With 0755 the group and others can enter and list the folder, which is enough for a refusal
  // even though the owner is right.
  chmod((runtime + "/Hallomir").c_str(), 0755);
  zu::CAccessFile file;
  std::string error;
  EXPECT_NE(file.OpenFolder(zu::AccessFolder(), error), 0);
  EXPECT_FALSE(error.empty());
  // After a refused OpenFolder, Write must fail as well and must not fall back to some other
  // place.
  EXPECT_NE(file.Write(18620, kToken, getpid(), error), 0);
  EXPECT_TRUE(fs::is_empty(runtime + "/Hallomir"));
}

TEST_F(HallomirTokenFile, RefusesALinkedFolder) {
  fs::create_directory(runtime + "/elsewhere");
  // The target has the required mode, so the link is the only thing left to refuse.
  chmod((runtime + "/elsewhere").c_str(), 0700);
  fs::create_directory_symlink(runtime + "/elsewhere", runtime + "/Hallomir");
  zu::CAccessFile file;
  std::string error;
  EXPECT_NE(file.OpenFolder(zu::AccessFolder(), error), 0);
  EXPECT_NE(file.Write(18620, kToken, getpid(), error), 0);
  // A file written through the link would have ended up here.
  EXPECT_TRUE(fs::is_empty(runtime + "/elsewhere"));
}

// A text that is merely the beginning of the other is not equal. Two empty texts are, which is why
// CheckUpgrade needs its own test with an empty token.
TEST(HallomirConstantTimeEqual, ComparesWholeTexts) {
  EXPECT_TRUE(zu::ConstantTimeEqual("abc", "abc"));
  EXPECT_FALSE(zu::ConstantTimeEqual("abc", "abd"));
  EXPECT_FALSE(zu::ConstantTimeEqual("abc", "ab"));
  EXPECT_TRUE(zu::ConstantTimeEqual("", ""));
}

}  // namespace
