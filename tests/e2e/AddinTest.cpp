// The add-in seen from a host: factory, the eight monitor slots of both monitors, and destruction
// that releases what the monitors hold and stops the Android monitor's server.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>

#include "AddinLoader.h"
#include "PrivateNetwork.h"

namespace {

namespace bfs = boost::filesystem;

// Set in main before the tests run. Tests that need exact port numbers skip themselves while it is
// false, since a foreign listener would change which port a server gets.
bool g_privateNetwork = false;

// The tests follow this sink by its use_count: 2 means that test and monitor each hold it, 1 that
// the monitor has let go.
class CountingSink : public ITavroDeviceEvent {
 public:
  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice>, Tavro_DeviceChange) override { return ++calls; }
  int calls = 0;
};

// Adds nothing to the interface; it gives a registration an object whose use_count shows whether
// the monitor kept it.
class MonitorEvent : public ITavroMonitorEvent {};
class NetAccess : public INetAccessEvent {};

// Owns one monitor made by the factory.
class Monitor {
 public:
  explicit Monitor(InstanceType type) : m_p(Addin().create(type)) {}
  ~Monitor() { Destroy(); }
  // Tests call this early to check what destruction releases. The pointer is then null, so the
  // destructor's second call passes null to the factory, which must accept it.
  void Destroy() {
    Addin().destroy(m_p);
    m_p = nullptr;
  }
  ITavroMonitorAddin* operator->() const { return m_p; }
  ITavroMonitorAddin* get() const { return m_p; }

 private:
  ITavroMonitorAddin* m_p;
};

// A working folder with its log folder beside it, made once per process.
const bfs::path& WorkDir() {
  // The lambda runs on the first call only, so later callers get the same random folder name.
  // "work" and "log" must be siblings because the monitors' logs are expected under "../log".
  static const bfs::path dir = [] {
    bfs::path root = bfs::temp_directory_path() / bfs::unique_path("addin-e2e-%%%%%%%%");
    bfs::create_directories(root / "work");
    bfs::create_directories(root / "log");
    return root / "work";
  }();
  return dir;
}

// The iOS monitor's settings database is process-wide, so every iOS test works in one folder.
ITavroMonitorAddin* InitIos(Monitor& monitor) {
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. The test keeps no reference to this sink.
  EXPECT_EQ(monitor->Init(0, WorkDir().string(), boost::shared_ptr<ITavroDeviceEvent>(new CountingSink())), 0);
  return monitor.get();
}

// One request with its expected code and result. Starting from "untouched" tells a result that was
// cleared ("") from one that was never written.
struct Request {
  const char* json;
  int code;
  const char* result;  // the result text afterwards, starting from "untouched"
};

// Sends the requests in order to one monitor, so a row may depend on what an earlier row stored.
// The request text must come back unchanged.
void ExpectAnswers(ITavroMonitorAddin* monitor, std::initializer_list<Request> requests) {
  for (const Request& r : requests) {
    std::string request = r.json;
    std::string result = "untouched";
    EXPECT_EQ(monitor->MonitorInvoke(request, result), r.code) << r.json;
    EXPECT_EQ(result, r.result) << r.json;
    EXPECT_EQ(request, r.json);
  }
}

// The context pointer must point to an int, which counts the calls.
unsigned char* RecordingDecrypt(unsigned char*, int, std::string&, void* context, int&) {
  ++*static_cast<int*>(context);
  return nullptr;
}

// No file stands at the path and no backup in the folder, so both strings must keep their values
// and the callback must not run. The callback variable itself must also come back unchanged.
void ExpectPlistSlotsLeaveArguments(ITavroMonitorAddin* monitor) {
  std::string path = (WorkDir() / "missing.plist").string();
  std::string keyBag = "bag";
  std::string manifestKey = "key";
  monitor->GetDataFromPlist(path, keyBag, manifestKey);
  EXPECT_EQ(keyBag, "bag");
  EXPECT_EQ(manifestKey, "key");
  std::string folder = WorkDir().string();
  TavroDecryptFunc decrypt = &RecordingDecrypt;
  int calls = 0;
  monitor->DecryptDataFromBackupDB(folder, decrypt, &calls);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(decrypt, &RecordingDecrypt);
}

// A socket of the test's own that keeps a port busy.
class PortHolder {
 public:
  explicit PortHolder(int port) : m_fd(socket(AF_INET, SOCK_STREAM, 0)) {
    const int on = 1;  // a port left in TIME_WAIT by an earlier case is free to take again
    setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on));
    sockaddr_in addr = Address(port);
    // Listening matters as well as binding: on Linux, two sockets with SO_REUSEADDR can bind the
    // same port as long as neither listens.
    bound = bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 && listen(m_fd, 1) == 0;
  }
  ~PortHolder() { close(m_fd); }
  static sockaddr_in Address(int port) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return addr;
  }
  // True only when both bind and listen succeeded; the constructor cannot return a failure, so
  // callers check this.
  bool bound = false;

 private:
  int m_fd;
};

// The whole answer to one GET on the loopback port; empty when nothing listens.
std::string Get(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  // Limits each recv to five seconds, so a server that accepts but never answers ends the loop
  // instead of hanging the test.
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  sockaddr_in addr = PortHolder::Address(port);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0) {
    // "Connection: close" asks the server to end the connection after its answer; recv then
    // returns 0 and the loop stops without waiting for the timeout.
    const std::string request = "GET /pair HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a connection closed by the peer into a failed send; otherwise SIGPIPE
    // would end the whole test process.
    if (send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char buffer[4096];
      ssize_t n;
      while ((n = recv(fd, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    }
  }
  close(fd);
  return answer;
}

// Counts matches that do not overlap, as the search resumes behind each one: "aa" in "aaaa" gives
// 2. The part must not be empty, or the search would never advance.
size_t Count(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
    ++count;
  return count;
}

TEST(AddinFactoryTest, MakesOneMonitorPerKnownTypeAndNothingElse) {
  // Fatal checks, because the calls below would go through a null function pointer if loading had
  // failed.
  ASSERT_NE(Addin().create, nullptr);
  ASSERT_NE(Addin().destroy, nullptr);
  for (int type : {0, 1}) {
    ITavroMonitorAddin* monitor = Addin().create(static_cast<InstanceType>(type));
    EXPECT_NE(monitor, nullptr) << type;
    Addin().destroy(monitor);
  }
  // The values just outside the known range, one on each side.
  for (int type : {2, -1})
    EXPECT_EQ(Addin().create(static_cast<InstanceType>(type)), nullptr) << type;
  Addin().destroy(nullptr);
}

TEST(IosMonitorTest, InitOpensLogAndSettingsOnceAndDestroyReleasesTheSink) {
  boost::shared_ptr<ITavroDeviceEvent> sink(new CountingSink());
  Monitor monitor(InstanceType_IOS);
  EXPECT_EQ(monitor->Init(0, WorkDir().string(), sink), 0);
  EXPECT_EQ(sink.use_count(), 2);
  EXPECT_TRUE(bfs::exists(WorkDir() / "Kelvoro.db"));
  EXPECT_TRUE(bfs::exists(WorkDir() / ".." / "log" / "TavroKelvoro.log"));

  const bfs::path other = WorkDir() / "other";
  // The folder must exist, so that a missing database below cannot be put down to a missing
  // folder.
  bfs::create_directories(other);
  // A second Init answers 0 but opens nothing in the new folder, and the count of 2 shows that the
  // sink is not taken a second time.
  EXPECT_EQ(monitor->Init(0, other.string(), sink), 0);
  EXPECT_FALSE(bfs::exists(other / "Kelvoro.db"));
  EXPECT_EQ(sink.use_count(), 2);

  monitor.Destroy();
  EXPECT_EQ(sink.use_count(), 1);
}

TEST(IosMonitorTest, RequestsAnswerByMsgAndKeepWifiPermissions) {
  Monitor monitor(InstanceType_IOS);
  // Text that does not parse gives 2; JSON without a usable Msg gives 7, be it an unknown name, an
  // array or a Msg that is no string. An ID never stored reads as an empty result with code 0. The
  // udid-1 rows depend on their order: each Get reads the State set just before it.
  ExpectAnswers(InitIos(monitor), {
                                      {"not json", 2, "untouched"},
                                      {"{\"Msg\":\"NoSuchCommand\"}", 7, "untouched"},
                                      {"[1,2]", 7, "untouched"},
                                      {"{\"Msg\":[1]}", 7, "untouched"},
                                      {"{\"Msg\":\"GetAllowIOSWIFI\",\"ID\":\"never-stored\"}", 0, ""},
                                      {"{\"Msg\":\"AllowIOSWIFI\",\"ID\":\"udid-1\",\"State\":\"1\"}", 0, "untouched"},
                                      {"{\"Msg\":\"GetAllowIOSWIFI\",\"ID\":\"udid-1\"}", 0, "1"},
                                      {"{\"Msg\":\"AllowIOSWIFI\",\"ID\":\"udid-1\",\"State\":\"0\"}", 0, "untouched"},
                                      {"{\"Msg\":\"GetAllowIOSWIFI\",\"ID\":\"udid-1\"}", 0, "0"},
                                      {"{\"Msg\":\"DeleteDevice\",\"DevID\":\"udid-1\"}", 0, "untouched"},
                                      {"{\"Msg\":\"ParseBackupInfo\",\"Path\":\"/nowhere\"}", 3004, "untouched"},
                                  });
}

TEST(IosMonitorTest, RegistrationsAreKeptAndPlistSlotsLeaveArguments) {
  boost::shared_ptr<ITavroMonitorEvent> event(new MonitorEvent());
  boost::shared_ptr<INetAccessEvent> net(new NetAccess());
  Monitor monitor(InstanceType_IOS);
  InitIos(monitor);
  EXPECT_EQ(monitor->RegisterMonitorEvent(event), 0);
  EXPECT_EQ(monitor->RegisterSpecialNetAccess(net), 0);
  EXPECT_EQ(event.use_count(), 2);
  EXPECT_EQ(net.use_count(), 2);
  ExpectPlistSlotsLeaveArguments(monitor.get());
  // The counts are checked only after Destroy, so the test does not say which of the two steps
  // releases the registrations.
  monitor->UnInit();
  monitor.Destroy();
  EXPECT_EQ(event.use_count(), 1);
  EXPECT_EQ(net.use_count(), 1);
}

std::string WritePlist(const char* name, const std::string& body) {
  const bfs::path path = WorkDir() / name;
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // its path is returned.
  bfs::ofstream(path) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                         "<plist version=\"1.0\">"
                      << body << "</plist>\n";
  return path.string();
}

TEST(IosMonitorTest, GetDataFromPlistCopiesTheTwoDataValuesOfADictionary) {
  Monitor monitor(InstanceType_IOS);
  InitIos(monitor);
  // The explicit length is needed because the first byte is zero: without it the string would end
  // there and be empty.
  const std::string bytes("\x00\x01\x02\xff", 4);
  // In text-key.plist the ManifestKey is a string element, so only the key bag is copied. An array
  // at the top or an unclosed dictionary leaves both values at "before".
  const struct {
    const char* name;
    std::string body;
    std::string keyBag;
    std::string manifestKey;
  } cases[] = {
      {"both.plist", "<dict><key>BackupKeyBag</key><data>AAEC/w==</data><key>ManifestKey</key><data>a2V5</data></dict>",
       bytes, "key"},
      {"text-key.plist",
       "<dict><key>BackupKeyBag</key><data>AAEC/w==</data><key>ManifestKey</key><string>a2V5</string></dict>", bytes,
       "before"},
      {"array.plist", "<array><data>AAEC/w==</data></array>", "before", "before"},
      {"broken.plist", "<dict><key>BackupKeyBag</key>", "before", "before"},
  };
  for (const auto& c : cases) {
    std::string path = WritePlist(c.name, c.body);
    std::string keyBag = "before";
    std::string manifestKey = "before";
    monitor->GetDataFromPlist(path, keyBag, manifestKey);
    EXPECT_EQ(keyBag, c.keyBag) << c.name;
    EXPECT_EQ(manifestKey, c.manifestKey) << c.name;
  }
}

TEST(IosMonitorTest, StartListenStartsOneListenThreadThatEndsWithTheMonitor) {
  Monitor early(InstanceType_IOS);
  EXPECT_EQ(early->StartListen(), 1002);  // not initialised
  Monitor monitor(InstanceType_IOS);
  EXPECT_EQ(InitIos(monitor)->StartListen(), 0);
  // A repeated call answers 0 too. The scope ends here, so the monitor is destroyed right after
  // listening was started.
  EXPECT_EQ(monitor->StartListen(), 0);
}

TEST(AndroidMonitorTest, RequestsRegistrationsAndPlistSlots) {
  boost::shared_ptr<ITavroDeviceEvent> sink(new CountingSink());
  boost::shared_ptr<ITavroMonitorEvent> event(new MonitorEvent());
  boost::shared_ptr<INetAccessEvent> net(new NetAccess());
  Monitor monitor(InstanceType_Android);
  EXPECT_EQ(monitor->Init(0, WorkDir().string(), sink), 0);
  EXPECT_TRUE(bfs::exists(WorkDir() / ".." / "log" / "TavroVestrel.log"));
  // Unlike the iOS monitor, which answers 7 to an array, this one is expected to answer 2 to JSON
  // that is no object.
  ExpectAnswers(monitor.get(), {
                                   {"{\"Msg\":", 2, "untouched"},
                                   {"{\"Msg\":\"NoSuchCommand\"}", 7, "untouched"},
                                   {"42", 2, "untouched"},  // JSON, but no object
                               });
  EXPECT_EQ(monitor->RegisterMonitorEvent(event), 0);
  EXPECT_EQ(event.use_count(), 1);  // discarded
  EXPECT_EQ(monitor->RegisterSpecialNetAccess(net), 0);
  EXPECT_EQ(net.use_count(), 2);
  ExpectPlistSlotsLeaveArguments(monitor.get());
  EXPECT_EQ(monitor->StartListen(), 6016);  // no bundle here: the adb server cannot start
  // The failed StartListen must not cost the monitor its sink.
  EXPECT_EQ(sink.use_count(), 2);
  monitor->UnInit();
  monitor.Destroy();
  EXPECT_EQ(sink.use_count(), 1);
  EXPECT_EQ(net.use_count(), 1);
}

TEST(AndroidMonitorTest, ServerListensFromInitUntilDestroyAndASecondInitStartsNoOther) {
  if (!g_privateNetwork)
    GTEST_SKIP() << "no network namespace of our own";
  Monitor monitor(InstanceType_Android);
  // Shows that the port is silent beforehand, so the answer below comes from this monitor's
  // server.
  EXPECT_EQ(Get(12100), "");
  ASSERT_EQ(monitor->Init(0, WorkDir().string(), boost::shared_ptr<ITavroDeviceEvent>()), 0);
  const std::string answer = Get(12100);
  EXPECT_EQ(answer.compare(0, 12, "HTTP/1.1 200"), 0) << answer;
  EXPECT_EQ(Count(answer, "\r\nOK\r\n"), 1u) << answer;

  EXPECT_EQ(monitor->Init(0, WorkDir().string(), boost::shared_ptr<ITavroDeviceEvent>()), 0);
  // With 12100 in use, a second server would have moved up to 12101; silence there shows that none
  // was started.
  EXPECT_EQ(Get(12101), "");
  monitor.Destroy();
  EXPECT_EQ(Get(12100), "");
}

// One monitor start: the edition given to Init, the ports held busy meanwhile, and the port where
// the server must answer.
struct PortCase {
  int edition;
  std::vector<int> taken;
  int expected;
};

// The edition constants are the process's from its first monitor on, and each monitor starts from the port
// the last one tried: one edition per test process.
void ExpectServerPorts(const std::vector<PortCase>& cases) {
  for (const auto& c : cases) {
    // Declared before the monitor, so the monitor is destroyed first and the ports are freed after
    // it. Both are gone before the next case begins.
    std::vector<std::unique_ptr<PortHolder>> holders;
    for (int port : c.taken) {
      holders.emplace_back(new PortHolder(port));
      ASSERT_TRUE(holders.back()->bound) << port;
    }
    Monitor monitor(InstanceType_Android);
    monitor->Init(c.edition, WorkDir().string(), boost::shared_ptr<ITavroDeviceEvent>());
    const std::string answer = Get(c.expected);
    EXPECT_EQ(Count(answer, "\r\nOK\r\n"), 1u) << c.expected << ": " << answer;
  }
}

TEST(AndroidMonitorTest, ServerMovesUpFromATakenPort) {
  if (!g_privateNetwork)
    GTEST_SKIP() << "no network namespace of our own";
  // The first monitor finds 12100 taken and gets 12101. The second starts from 12101, finds it and
  // the ports up to 12104 taken, and ends on 12105.
  ExpectServerPorts({{0, {12100}, 12101}, {0, {12100, 12101, 12102, 12103, 12104}, 12105}});
}

TEST(AndroidMonitorTest, SecondEditionStartsAt12200AndMovesUpFromATakenPort) {
  if (!g_privateNetwork)
    GTEST_SKIP() << "no network namespace of our own";
  // The last case passes edition 0 yet stays in the 12200 range, because the first monitor fixed
  // the edition: it starts from 12201, finds it taken and gets 12202.
  ExpectServerPorts({{1, {}, 12200}, {1, {12200}, 12201}, {0, {12201}, 12202}});
}

TEST(AndroidMonitorTest, NoServerWhenEveryPortIsTaken) {
  if (!g_privateNetwork)
    GTEST_SKIP() << "no network namespace of our own";
  std::vector<std::unique_ptr<PortHolder>> holders;
  for (int port = 12100; port <= 12105; ++port)
    holders.emplace_back(new PortHolder(port));
  Monitor monitor(InstanceType_Android);
  // Init still answers 0 without a server, and silence on 12106 shows that the search does not go
  // past 12105.
  EXPECT_EQ(monitor->Init(0, WorkDir().string(), boost::shared_ptr<ITavroDeviceEvent>()), 0);
  EXPECT_EQ(Get(12106), "");
}

// A loopback port nothing listens on at the moment.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  // The address still has port 0, which lets the kernel choose a free port; getsockname then reads
  // the choice. If either call fails, the result is 0.
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  // Closing frees the port for use, so nothing reserves it from here on.
  close(fd);
  return port;
}

}  // namespace

int main(int argc, char** argv) {
  // Must come before FreePort and the tests, so that the port is chosen in the same namespace in
  // which the monitors later open their sockets.
  g_privateNetwork = EnterPrivateNetwork();
  // Each Android monitor runs an adb port guard and scans: they get a free adb port of their own, where no
  // adb server is started, so no server of the machine is ever queried or ended.
  setenv("ANDROID_ADB_SERVER_PORT", std::to_string(FreePort()).c_str(), 1);
  // Both variables are set before any monitor exists, as changing the environment while other
  // threads read it is not thread-safe.
  setenv("TAVRO_EXE_PATH", "/nonexistent/a/b/c/d/e/f", 1);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
