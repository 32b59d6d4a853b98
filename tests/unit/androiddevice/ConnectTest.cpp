// The Android device object's USB connect against a scripted adb server: adb states, the record's serial,
// the activity start, the forwards and their ports, progress, the package file and Wi-Fi addresses.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>

#include "FakeAdbServer.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/VestrelModule.h"

namespace {

// A shell-protocol answer: the output, then exit code 0.
std::string ShellAnswer(const std::string& output) {
  // One packet is an id byte, a four-byte length and the payload. The exit packet built below is
  // therefore six bytes: 3, then 1 0 0 0, then a single zero.
  auto packet = [](char id, const std::string& payload) {
    std::string p(1, id);
    // The length goes out lowest byte first: 300 bytes of output (0x012c) give 2c 01 00 00.
    for (int i = 0; i < 4; ++i)
      p += static_cast<char>((payload.size() >> (8 * i)) & 0xff);
    return p + payload;
  };
  // The exit code needs the counted string constructor, because a plain "\0" literal would make an
  // empty payload and the packet would carry no code.
  return "OKAY" + packet(1, output) + packet(3, std::string(1, '\0'));
}

// Answers the adb client as an adb server with phones would, from what the test sets.
class ScriptedAdb {
 public:
  ScriptedAdb() {
    // The handler captures this and reads the public members without a lock, so the object must
    // stay where it was built, and a test should change the members only between connects.
    server_.SetHandler([this](const std::string& request, FakeAdbServer::Reply* reply) {
      reply->bytes = Answer(request);
      return true;
    });
  }

  // Must hold at least one entry: the last index is computed as size() - 1, which wraps around on
  // an empty vector. For "no phones" use one empty string instead.
  std::vector<std::string> lists = {"S1\tdevice\n"};  // device lists in turn; the last one repeats
  // With this answer the connect goes on to the activity start without installing; an empty answer
  // makes an install due.
  std::string installed = "Packages:\n    versionCode=999 minSdk=21\n";
  std::string started = "Starting: Intent { cmp=com.zentrova.orlinde/.activity.MainActivity }\n";
  std::set<int> busy;  // local ports adb cannot bind
  bool everyPortBusy = false;
  std::string forwardRefusal;  // when set, every forward is refused with it

  // Plain substring search, in order of arrival. An empty part matches every request, which the
  // Wi-Fi test uses to show that adb was not asked at all.
  std::vector<std::string> Matching(const std::string& part) {
    std::vector<std::string> out;
    for (const std::string& request : server_.Requests())
      if (request.find(part) != std::string::npos)
        out.push_back(request);
    return out;
  }

 private:
  std::string Answer(const std::string& request) {
    // listed_ keeps counting past the end and min holds the index at the last entry: with two
    // lists, looks one, two and three get entries 0, 1 and 1.
    if (request == "host:devices")
      return FakeAdbServer::Okay(lists[std::min(listed_++, lists.size() - 1)]);
    // Announcing shell_v2 is what entitles ShellAnswer to frame its output in packets.
    if (request.find(":features") != std::string::npos)
      return FakeAdbServer::Okay("shell_v2,cmd");
    // The single quotes are part of the match, so an argument sent unquoted falls through to the
    // failure at the end.
    if (request.find("'dumpsys'") != std::string::npos)
      return ShellAnswer(installed);
    if (request.find("'am' 'start'") != std::string::npos)
      return ShellAnswer(started);
    // The searched text is 13 characters long, hence the offset below; atoi stops at the
    // semicolon, so "tcp:7001;tcp:22283" gives 7001, the local port.
    const size_t forward = request.find(":forward:tcp:");
    if (forward != std::string::npos) {
      const int port = std::atoi(request.c_str() + forward + 13);
      // A forward gets two statuses, OKAY for the request and then the outcome of the listener.
      // This refusal is tested before the busy ports and so wins over them.
      if (!forwardRefusal.empty())
        return "OKAY" + FakeAdbServer::Fail(forwardRefusal);
      if (everyPortBusy || busy.count(port))
        return "OKAY" + FakeAdbServer::Fail("cannot bind listener: Address already in use");
      return "OKAYOKAY";
    }
    return FakeAdbServer::Fail("unknown host service");
  }

  FakeAdbServer server_;
  size_t listed_ = 0;
};

// Keeps a connect's reports as "step:text", such as "3:mine", and checks on the way that they
// carry kind 4 and two zero numbers. The text is appended to a string, so it must not be null.
class Progress : public IProgressCallback {
 public:
  int OnProgress(int kind, int step, const char* text, float first, float second) override {
    EXPECT_EQ(kind, 4);
    EXPECT_EQ(first, 0.0f);
    EXPECT_EQ(second, 0.0f);
    steps.push_back(std::to_string(step) + ":" + text);
    return 0;
  }
  std::vector<std::string> steps;
};

class AndroidConnect : public testing::Test {
 protected:
  void SetUp() override {
    _AtlModuleAndroid.Init();
    const std::chrono::milliseconds none(0);
    // The waits are static and stay at zero for the rest of the process; without this, cases that
    // look for the phone three times would sleep between looks.
    CTavroAndroidDevice::Waits() = {none, none, none};
  }

  // A non-empty wifi address puts the object in network mode; otherwise it connects over USB with
  // the given serial, which may be empty.
  static boost::shared_ptr<CTavroAndroidDevice> Device(const std::string& serial, const std::string& wifi = "") {
    auto record = boost::make_shared<USBDevice>();
    record->SetSerialNumber(serial);
    record->WifiIP = wifi;
    record->InstanceID = "14100000";
    return MakeAndroidDevice(record);
  }

  static int Connect(CTavroAndroidDevice& device, TavroProgress progress = TavroProgress()) {
    std::string text = "mine";
    return device.ConnectToDevice(progress, text);
  }
};

}  // namespace

// A listed phone in a state other than "device" ends in 1003, and no phone that fits the record
// ends in 6015. Both come only after three looks, while an online phone is taken at the first.
// Without a serial in the record, a single listed phone is adopted, but two leave the choice open
// and the adb serial empty.
TEST_F(AndroidConnect, AdbStatesAndTheRecordsSerialGiveTheResult) {
  const struct {
    const char* name;
    const char* serial;
    std::vector<std::string> lists;
    int result;
    const char* adbSerial;
    size_t looks;
  } cases[] = {
      {"online", "S1", {"S1\tdevice\n"}, 0, "S1", 1},
      {"unauthorized", "S1", {"S1\tunauthorized\n"}, 1003, "S1", 3},
      {"offline", "S1", {"S1\toffline\n"}, 1003, "S1", 3},
      {"another state", "S1", {"S1\trecovery\n"}, 1003, "S1", 3},
      {"no device at all", "S1", {""}, 6015, "S1", 3},
      {"absent among others", "S1", {"S9\tdevice\n"}, 6015, "S1", 3},
      {"authorised at the third look", "S1", {"S1\tunauthorized\n", "S1\tunauthorized\n", "S1\tdevice\n"}, 0, "S1", 3},
      {"the record's of two phones", "S2", {"S1\tdevice\nS2\tdevice\n"}, 0, "S2", 1},
      {"the record's only, though offline", "S2", {"S1\tdevice\nS2\toffline\n"}, 1003, "S2", 3},
      {"no serial, one phone", "", {"X7\tdevice\n"}, 0, "X7", 1},
      {"no serial, two phones", "", {"X7\tdevice\nY8\tdevice\n"}, 6015, "", 3},
  };
  for (const auto& c : cases) {
    // A new server per case starts the list position and the recorded requests from zero, which
    // the look count depends on.
    ScriptedAdb adb;
    adb.lists = c.lists;
    auto device = Device(c.serial);
    EXPECT_EQ(Connect(*device), c.result) << c.name;
    EXPECT_EQ(device->GetUsbDevice()->GetAdbSerial(), c.adbSerial) << c.name;
    EXPECT_EQ(adb.Matching("host:devices").size(), c.looks) << c.name;
    const auto forwards = adb.Matching(":forward:");
    // Success needs two forwards, one for the command port and one for the second port; a failed
    // look must stop before either is asked for.
    EXPECT_EQ(forwards.size(), c.result == 0 ? 2u : 0u) << c.name;
    for (const std::string& forward : forwards)
      EXPECT_EQ(forward.rfind(std::string("host-serial:") + c.adbSerial + ":forward:", 0), 0u) << forward;
  }
}

// The word is found in any letter case and anywhere in the answer, as "Warning: eRRor type 3"
// shows. The connect stops there, so the command port keeps its unset value of -1.
TEST_F(AndroidConnect, AnErrorInTheStartAnswerGives1007AndNoForward) {
  for (const char* answer : {"Error: Activity class {x} does not exist.\n", "ERROR\n", "Warning: eRRor type 3\n"}) {
    ScriptedAdb adb;
    adb.started = answer;
    auto device = Device("S1");
    EXPECT_EQ(Connect(*device), 1007) << answer;
    EXPECT_TRUE(adb.Matching(":forward:").empty()) << answer;
    EXPECT_EQ(device->GetCommandPort(), -1);
  }
}

TEST_F(AndroidConnect, TakenPortsMoveTheForwardAndAReconnectKeepsThePorts) {
  ScriptedAdb adb;
  // The port counter is shared by the whole process and earlier tests have moved it, so
  // expectations are relative to its present value.
  const int first = _AtlModuleAndroid.m_nNextLocalPort;
  adb.busy = {first};
  auto device = Device("S1");
  ASSERT_EQ(Connect(*device), 0);
  EXPECT_EQ(device->GetCommandPort(), first + 1);
  EXPECT_EQ(device->GetSecondPort(), first + 2);
  // The busy port costs one extra request: first is refused, first + 1 goes to 22283 on the phone,
  // and the second port continues from there with first + 2 to 22279.
  const std::vector<std::string> expected = {
      "host-serial:S1:forward:tcp:" + std::to_string(first) + ";tcp:22283",
      "host-serial:S1:forward:tcp:" + std::to_string(first + 1) + ";tcp:22283",
      "host-serial:S1:forward:tcp:" + std::to_string(first + 2) + ";tcp:22279",
  };
  EXPECT_EQ(adb.Matching(":forward:"), expected);

  ASSERT_EQ(Connect(*device), 0);  // a reconnect
  EXPECT_EQ(device->GetCommandPort(), first + 1);
  EXPECT_EQ(device->GetSecondPort(), first + 2);
  // Three requests from the first connect plus two from the reconnect, which asks for its own
  // ports again and does not retry the busy one.
  EXPECT_EQ(adb.Matching(":forward:").size(), 5u);

  auto other = Device("S1");  // another phone's object gets the next ports
  ASSERT_EQ(Connect(*other), 0);
  EXPECT_EQ(other->GetCommandPort(), first + 3);
  EXPECT_EQ(other->GetSecondPort(), first + 4);
}

TEST_F(AndroidConnect, ForwardsEndAfterTheBoundAnOtherRefusalOrTheLastPort) {
  {
    ScriptedAdb adb;
    adb.everyPortBusy = true;
    EXPECT_EQ(Connect(*Device("S1")), 6015);
    // Sixteen refusals of the command port use up the bound, so the second port is not tried.
    EXPECT_EQ(adb.Matching(":forward:").size(), 16u);
  }
  {
    ScriptedAdb adb;
    adb.forwardRefusal = "device offline";
    EXPECT_EQ(Connect(*Device("S1")), 6015);
    // Only an address already in use is worth another port; a different refusal ends the connect
    // at once.
    EXPECT_EQ(adb.Matching(":forward:").size(), 1u);
  }
  {
    ScriptedAdb adb;
    // Starts the counter at the highest valid port, so one refusal leaves nothing to move on to.
    // The old value is put back below, or later tests in this process would run out of ports.
    const int next = _AtlModuleAndroid.m_nNextLocalPort.exchange(65535);
    adb.busy = {65535};
    EXPECT_EQ(Connect(*Device("S1")), 6015);
    EXPECT_EQ(adb.Matching(":forward:"), std::vector<std::string>{"host-serial:S1:forward:tcp:65535;tcp:22283"});
    _AtlModuleAndroid.m_nNextLocalPort = next;
  }
}

TEST_F(AndroidConnect, ProgressGoesToTheCallerWithItsText) {
  ScriptedAdb adb;
  boost::shared_ptr<Progress> progress(new Progress());
  ASSERT_EQ(Connect(*Device("S1"), progress), 0);
  EXPECT_EQ(progress->steps, (std::vector<std::string>{"1:mine", "3:mine", "4:mine"}));

  // The server has already given out one list, but the index is capped by the new vector's size,
  // so this single empty list is used.
  adb.lists = {""};
  progress->steps.clear();
  EXPECT_EQ(Connect(*Device("S1"), progress), 6015);
  EXPECT_EQ(progress->steps, std::vector<std::string>{"1:mine"});
}

TEST_F(AndroidConnect, NoPackageFileGives6015BeforeAnyInstall) {
  // Copied into a string because the setenv calls below may invalidate the pointer getenv
  // returned.
  const std::string bundleHost = getenv("TAVRO_EXE_PATH") ? getenv("TAVRO_EXE_PATH") : "";
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char folder[] = "/tmp/noapkXXXXXX";
  ASSERT_NE(mkdtemp(folder), nullptr);
  // One path that is not there and one below an existing but empty folder: neither leads to a
  // package file.
  for (const std::string& exe : {std::string("/a/b/c/Host"), std::string(folder) + "/1/2/3/4/Host"}) {
    ScriptedAdb adb;
    adb.installed = "";  // not installed: an install is due
    setenv("TAVRO_EXE_PATH", exe.c_str(), 1);
    EXPECT_EQ(Connect(*Device("S1")), 6015) << exe;
    // Neither a file push nor a package manager command may have gone out, so the phone is left
    // unchanged.
    EXPECT_TRUE(adb.Matching("sync:").empty()) << exe;
    EXPECT_TRUE(adb.Matching("'pm'").empty()) << exe;
  }
  setenv("TAVRO_EXE_PATH", bundleHost.c_str(), 1);
  rmdir(folder);
}

TEST_F(AndroidConnect, AWifiAddressThatIsNotDottedIPv4Gives3000) {
  ScriptedAdb adb;
  for (const char* address : {"phone.local", "256.1.1.1", "1.2.3", "::1", "1.2.3.4 ", "127.0.0.1:22283"}) {
    auto device = Device("", address);
    // Starts at the other mode, so the check fails if GetConnectMode leaves the argument alone.
    Tavro_ConnectMode mode = Tavro_ConnectMode_USB;
    device->GetConnectMode(mode);
    EXPECT_EQ(mode, Tavro_ConnectMode_Network);
    // In network mode the ports are the phone's own fixed ones and are known before a connect, as
    // no forward is involved.
    EXPECT_EQ(device->GetCommandPort(), 22283);
    EXPECT_EQ(device->GetSecondPort(), 22279);
    EXPECT_EQ(Connect(*device), 3000) << address;
  }
  EXPECT_TRUE(adb.Matching("").empty());
}

TEST_F(AndroidConnect, StartAppHandsAComponentToTheShellAsOneWordAndRefusesWhatIsNone) {
  ScriptedAdb adb;
  auto device = Device("S1");
  std::string component = "com.x_y/.A$Inner";
  EXPECT_EQ(device->StartApp(component), 0);
  const auto starts = adb.Matching("'am' 'start'");
  ASSERT_EQ(starts.size(), 1u);
  // Inside single quotes the phone's shell leaves $Inner alone; unquoted, it would expand it as a
  // variable and start a different component.
  EXPECT_NE(starts[0].find("'-n' 'com.x_y/.A$Inner'"), std::string::npos) << starts[0];
  for (std::string refused : {"com.x y/.A", "com.x/.A;reboot", "com.x/$(id)", "com.x/`id`", "com.x/\"q\"", "com.x",
                              "/.A", "com..x/.A", "com.x/", "com.x/..A", "com.x/.A/B", "c\xc3\xa9.x/.A"}) {
    EXPECT_EQ(device->StartApp(refused), 2) << refused;
  }
  // Still the one start from above: the refused names return 2 before adb is asked.
  EXPECT_EQ(adb.Matching("'am' 'start'").size(), 1u);
}
