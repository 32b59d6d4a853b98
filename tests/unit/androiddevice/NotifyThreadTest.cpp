// The device object's notification thread against a scripted companion app on the loopback address (Wi-Fi
// mode, the app's fixed port, so in a network namespace of the test's own): events, the phone-gone report,
// transport failures, registrations and disconnects, also from the sink, and the object's lifetime.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <boost/make_shared.hpp>

#include "PrivateNetwork.h"
#include "Vestrel/AndroidDevice/TavroAndroidDevice.h"
#include "Vestrel/VestrelModule.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

// Compared as text with the scripted answer, so it can't also serve as a reply body. It differs
// from an empty answer, which is sent as a complete reply of length zero.
constexpr char kClose[] = "<close>";  // a notify answer that closes the connection instead

// The companion app's "notify" and "msg" services: each notify poll takes the next scripted answer, waiting
// for one; "msg" answers "1". Requests are recorded by path.
class ScriptedApp {
 public:
  explicit ScriptedApp(int port) {
    m_listener = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    // The tests of this fixture bind the same port one after another; without this option,
    // connections left over from the previous test could make the bind fail.
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in in{};
    in.sin_family = AF_INET;
    in.sin_port = htons(static_cast<uint16_t>(port));
    in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A failure is only remembered here; SetUp asserts on Listening(). The accept thread then ends
    // by itself, because accept fails on a socket that does not listen.
    m_bListening = bind(m_listener, reinterpret_cast<sockaddr*>(&in), sizeof in) == 0 && listen(m_listener, 16) == 0;
    m_accepter = std::thread([this] { InterAccept(); });
  }
  // The order matters. The flag and the notify release polls waiting for an answer, and the
  // shutdown wakes the blocked accept. The accepting thread is joined before the connection
  // threads because it alone adds to m_connections, so the list can then be walked without the
  // lock.
  ~ScriptedApp() {
    {
      std::lock_guard<std::mutex> guard(m_mutex);
      m_bStopping = true;
      m_changed.notify_all();
    }
    shutdown(m_listener, SHUT_RDWR);
    close(m_listener);
    m_accepter.join();
    for (auto& thread : m_connections)
      thread.join();
  }
  bool Listening() const { return m_bListening; }
  // The next notify poll's answer.
  void Answer(const std::string& body) {
    // Answers queue up, so a test may script several before the first poll arrives.
    std::lock_guard<std::mutex> guard(m_mutex);
    m_answers.push_back(body);
    m_changed.notify_all();
  }
  // Waits until count requests of the path have come; whether they have.
  bool WaitRequests(const std::string& path, size_t count, milliseconds limit = milliseconds(10000)) {
    std::unique_lock<std::mutex> guard(m_mutex);
    // Returns the condition's value at the end of the wait, so a timeout gives false and callers
    // can assert on it.
    return m_changed.wait_for(guard, limit, [&] { return InterCount(path) >= count; });
  }
  size_t Requests(const std::string& path) {
    std::lock_guard<std::mutex> guard(m_mutex);
    return InterCount(path);
  }

 private:
  // The caller holds m_mutex; taking it here would deadlock with WaitRequests and Requests.
  size_t InterCount(const std::string& path) const {
    size_t count = 0;
    for (const std::string& seen : m_paths)
      count += seen == path;
    return count;
  }
  void InterAccept() {
    while (true) {
      const int client = accept(m_listener, nullptr, nullptr);
      if (client < 0)
        return;
      std::lock_guard<std::mutex> guard(m_mutex);
      // A thread per connection lets a "/msg" request be answered while a "/notify" poll is still
      // waiting. The threads are joined only in the destructor.
      m_connections.emplace_back([this, client] { InterServe(client); });
    }
  }
  // Serves one request and closes. Only the header is awaited, since the path is all that decides
  // the answer.
  void InterServe(int client) {
    std::string request;
    char buffer[4096];
    size_t end = std::string::npos;
    // The header may arrive in pieces, so the blank line is searched for in everything received so
    // far.
    while ((end = request.find("\r\n\r\n")) == std::string::npos) {
      const ssize_t got = recv(client, buffer, sizeof buffer, 0);
      if (got <= 0) {
        close(client);
        return;
      }
      request.append(buffer, static_cast<size_t>(got));
    }
    // Takes what lies between the first two spaces: in "GET /notify HTTP/1.1" they are at 3 and
    // 11, so 11 - 3 - 1 = 7 characters from position 4 give "/notify".
    const std::string path =
        request.substr(request.find(' ') + 1, request.find(' ', request.find(' ') + 1) - request.find(' ') - 1);
    std::string answer = "1";
    {
      std::unique_lock<std::mutex> guard(m_mutex);
      // Recorded before the wait below, so WaitRequests can see a poll that is still open. Several
      // tests rely on this to know that the device's thread is polling.
      m_paths.push_back(path);
      m_changed.notify_all();
      if (path == "/notify") {
        m_changed.wait(guard, [this] { return m_bStopping || !m_answers.empty(); });
        // An empty queue here means the app is stopping, and the poll ends without a reply.
        answer = m_answers.empty() ? kClose : m_answers.front();
        if (!m_answers.empty())
          m_answers.pop_front();
      }
    }
    if (answer != kClose) {
      const std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(answer.size()) +
                                "\r\nConnection: close\r\n\r\n" + answer;
      // If the client has gone, the send must fail quietly; without the flag, SIGPIPE would end
      // the test process.
      send(client, reply.data(), reply.size(), MSG_NOSIGNAL);
    }
    close(client);
  }

  int m_listener = -1;
  bool m_bListening = false;
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::deque<std::string> m_answers;
  std::vector<std::string> m_paths;
  std::vector<std::thread> m_connections;
  bool m_bStopping = false;
  std::thread m_accepter;
};

// Records reports; a test may give it something to do on the reporting thread.
class Sink : public ITavroDeviceEvent {
 public:
  int NotifyDeviceChange(boost::shared_ptr<ITavroDevice> device, Tavro_DeviceChange change) override {
    // Runs before the report is recorded and outside the lock, so once WaitReports returns, the
    // action has finished. onReport is read without a lock and must be set before the sink is
    // registered.
    if (onReport)
      onReport();
    std::lock_guard<std::mutex> guard(m_mutex);
    // The stored pair owns the device, so a sink that has received a report keeps the object
    // alive.
    m_reports.push_back({device, change});
    m_changed.notify_all();
    return 0;
  }
  std::vector<std::pair<boost::shared_ptr<ITavroDevice>, Tavro_DeviceChange>> Reports() {
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_reports;
  }
  bool WaitReports(size_t count) {
    std::unique_lock<std::mutex> guard(m_mutex);
    return m_changed.wait_for(guard, seconds(10), [&] { return m_reports.size() >= count; });
  }
  std::function<void()> onReport;

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
  std::vector<std::pair<boost::shared_ptr<ITavroDevice>, Tavro_DeviceChange>> m_reports;
};

class NotifyThread : public testing::Test {
 protected:
  void SetUp() override {
    // The app's port is fixed, so outside a private namespace it could collide with a real
    // listener. A skip leaves both pointers null, which TearDown copes with.
    if (!EnterPrivateNetwork())
      GTEST_SKIP() << "no network namespace of our own";
    _AtlModuleAndroid.Init();
    m_app.reset(new ScriptedApp(_AtlModuleAndroid.m_nPhoneHttpPort));
    ASSERT_TRUE(m_app->Listening());
    auto record = boost::make_shared<USBDevice>();
    // The loopback address puts the device in Wi-Fi mode, so its requests go straight to the
    // scripted app without adb.
    record->WifiIP = "127.0.0.1";
    record->InstanceID = "5A1B2C3D4E5F";
    m_device = MakeAndroidDevice(record);
  }
  void TearDown() override {
    // The device goes first. If its thread still polls, it holds the object until the app's
    // destructor closes that poll.
    m_device.reset();
    m_app.reset();
  }
  // Waits until the object is gone (its last owner being the notification thread); whether it has.
  static bool WaitGone(const boost::weak_ptr<CTavroAndroidDevice>& device) {
    // Gives up after 500 steps of 10 ms, about five seconds. It has to poll because the object is
    // destroyed on another thread at no fixed moment.
    for (int i = 0; i < 500 && !device.expired(); ++i)
      std::this_thread::sleep_for(milliseconds(10));
    return device.expired();
  }

  std::unique_ptr<ScriptedApp> m_app;
  boost::shared_ptr<CTavroAndroidDevice> m_device;
  boost::shared_ptr<Sink> m_sink{new Sink()};
};

// Of the five answers only the number 99 counts: broken JSON, an empty body and the string "99"
// leave the thread polling. That makes five polls and one report.
TEST_F(NotifyThread, OtherEventsAreOnlyLoggedAndEvent99IsReportedOnce) {
  ASSERT_EQ(m_device->RegisterAutoNotifyEvent(m_sink), 0);
  m_app->Answer("{\"MsgType\":1}");
  m_app->Answer("not json");
  m_app->Answer("");
  m_app->Answer("{\"MsgType\":\"99\"}");
  m_app->Answer("{\"MsgType\":99}");
  ASSERT_TRUE(m_sink->WaitReports(1));
  ASSERT_TRUE(m_app->WaitRequests("/notify", 5));
  // Time enough for a thread that had wrongly gone on to send a sixth poll.
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(m_app->Requests("/notify"), 5u) << "the thread ended after the event";
  const auto reports = m_sink->Reports();
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0].first, m_device);
  EXPECT_EQ(reports[0].second, Tavro_DeviceChange_Detached);

  // The phone stays gone until a connect: a new thread reports on its first JSON answer, whatever it says.
  ASSERT_EQ(m_device->RegisterAutoNotifyEvent(m_sink), 0);
  m_app->Answer("{\"MsgType\":5}");
  ASSERT_TRUE(m_sink->WaitReports(2));
  EXPECT_EQ(m_app->Requests("/notify"), 6u);
}

TEST_F(NotifyThread, ATransferFailureEndsTheThreadWithoutAReport) {
  ASSERT_EQ(m_device->RegisterAutoNotifyEvent(m_sink), 0);
  m_app->Answer(kClose);
  ASSERT_TRUE(m_app->WaitRequests("/notify", 1));
  // A retry or a late report would show up within this pause.
  std::this_thread::sleep_for(milliseconds(500));
  EXPECT_EQ(m_app->Requests("/notify"), 1u);
  EXPECT_TRUE(m_sink->Reports().empty());
}

TEST_F(NotifyThread, RegisteringAgainReplacesTheThreadAfterItsPoll) {
  ASSERT_EQ(m_device->RegisterAutoNotifyEvent(m_sink), 0);
  ASSERT_TRUE(m_app->WaitRequests("/notify", 1));
  // The first thread waits in its poll: the second registration waits for it, then starts one thread.
  std::thread answer([this] {
    // Answers from a second thread because the registration below blocks until the open poll
    // returns. The delay lets it get into that wait first.
    std::this_thread::sleep_for(milliseconds(300));
    m_app->Answer("{}");
  });
  ASSERT_EQ(m_device->RegisterAutoNotifyEvent(m_sink), 0);
  answer.join();
  ASSERT_TRUE(m_app->WaitRequests("/notify", 2));
  std::this_thread::sleep_for(milliseconds(300));
  // One poll from each thread; a third would mean that the replaced thread had carried on.
  EXPECT_EQ(m_app->Requests("/notify"), 2u) << "the first thread asked no more";
  m_app->Answer("{\"MsgType\":99}");
  ASSERT_TRUE(m_sink->WaitReports(1));
  std::this_thread::sleep_for(milliseconds(300));
  EXPECT_EQ(m_sink->Reports().size(), 1u);
}

// The call comes from the very thread that a registration or disconnect otherwise waits for, so it
// must not wait for itself, or the report would hang.
TEST_F(NotifyThread, TheSinkMayRegisterOrDisconnectFromTheReportingThread) {
  for (const char* what : {"register", "disconnect"}) {
    const std::string action = what;
    boost::shared_ptr<Sink> sink(new Sink());
    // A plain pointer, so the sink's function does not own the device that the sink is registered
    // with.
    CTavroAndroidDevice* device = m_device.get();
    sink->onReport = [device, action] {
      if (action == "register")
        device->RegisterAutoNotifyEvent(boost::shared_ptr<ITavroDeviceEvent>());
      else
        device->DisConnectDevice();
    };
    ASSERT_EQ(m_device->RegisterAutoNotifyEvent(sink), 0) << what;
    m_app->Answer("{\"MsgType\":99}");
    ASSERT_TRUE(sink->WaitReports(1)) << what;
    if (action == "register") {
      m_app->Answer(kClose);  // the thread the sink started ends
      // The second poll comes from the thread started inside the report; the first brought the
      // event.
      ASSERT_TRUE(m_app->WaitRequests("/notify", 2)) << what;
    } else {
      EXPECT_TRUE(m_app->WaitRequests("/msg", 1)) << "the disconnect's command";
    }
  }
  EXPECT_EQ(m_device->DisConnectDevice(), 0);
}

TEST_F(NotifyThread, TheThreadKeepsTheObjectWhileItPolls) {
  ASSERT_EQ(m_device->RegisterAutoNotifyEvent(m_sink), 0);
  ASSERT_TRUE(m_app->WaitRequests("/notify", 1));
  // Watches the object without owning it. After the reset below, the polling thread is its only
  // owner, and closing the poll makes that thread release it.
  const boost::weak_ptr<CTavroAndroidDevice> weak = m_device;
  m_device.reset();
  std::this_thread::sleep_for(milliseconds(200));
  EXPECT_FALSE(weak.expired());
  m_app->Answer(kClose);
  EXPECT_TRUE(WaitGone(weak));
}

TEST_F(NotifyThread, DisconnectEndsThePollingThread) {
  ASSERT_EQ(m_device->RegisterAutoNotifyEvent(m_sink), 0);
  ASSERT_TRUE(m_app->WaitRequests("/notify", 1));
  // The disconnect may wait for the polling thread, so the poll has to be answered from elsewhere,
  // and only once the "/msg" command has arrived.
  std::thread answer([this] {
    ASSERT_TRUE(m_app->WaitRequests("/msg", 1));
    m_app->Answer("");  // as the app ends its polls on the disconnect command
  });
  EXPECT_EQ(m_device->DisConnectDevice(), 0);
  answer.join();
  const boost::weak_ptr<CTavroAndroidDevice> weak = m_device;
  m_device.reset();
  EXPECT_TRUE(WaitGone(weak)) << "no thread holds the object";
  EXPECT_EQ(m_app->Requests("/notify"), 1u);
}

}  // namespace
