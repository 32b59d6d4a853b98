// 20,000 "HeartBeat" round trips helper -> main through the desktop service, against a Python websockets relay of
// the same row, with the same Beast clients.
#include "common/BenchKit.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/websocket.hpp>

#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

// Each run starts a relay as a child process, learns which port it listens on, opens two websocket
// connections to it and times messages that go in on one and are answered on the other. OursOnce
// finds the port and a token by polling a folder, while PeerOnce reads the port from the child's
// standard output. Both call RoundTrips while their Child is still alive, and its destructor stops
// the relay before the next run begins. A negative time means failure, which main turns into exit
// status 1.
extern char** environ;

namespace {

namespace asio = boost::asio;
namespace websocket = boost::beast::websocket;
namespace fs = std::filesystem;
using tcp = asio::ip::tcp;

constexpr int kRoundTrips = 20000;
constexpr int kRuns = 3;                // per relay, alternating; the median counts
constexpr double kRequiredRatio = 1.0;  // our throughput over the peer's

// A started program, ended and waited for when the object goes.
class Child {
 public:
  // The pointer arrays refer to strings owned by argv and envText, so both stay in scope until the
  // spawn has returned. The first entry of argv must be a path, because posix_spawn does not
  // search PATH.
  Child(std::vector<std::string> argv, const std::vector<std::string>& env, int stdoutFd = -1) {
    std::vector<char*> args;
    for (std::string& a : argv)
      args.push_back(a.data());
    args.push_back(nullptr);
    // The caller's entries come before the inherited ones, so a lookup that takes the first match
    // finds them even when the same name is already set.
    std::vector<std::string> envText(env);
    for (char** e = environ; *e; ++e)
      envText.push_back(*e);
    // Pointers are taken only once envText is complete, since a later push_back could move its
    // strings.
    std::vector<char*> envp;
    for (std::string& e : envText)
      envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutFd >= 0)
      posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    if (posix_spawn(&m_pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
      m_pid = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (m_pid <= 0)
      return;
    // The wait after the signal keeps the child from staying a zombie and holds the caller until
    // the relay has really ended.
    kill(m_pid, SIGTERM);
    waitpid(m_pid, nullptr, 0);
  }
  // A copy would signal and wait for the same process twice.
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;
  bool Started() const { return m_pid > 0; }

 private:
  pid_t m_pid = -1;
};

using Socket = websocket::stream<tcp::socket>;

std::unique_ptr<Socket> Connect(asio::io_context& context, int port, const std::string& target) {
  auto ws = std::make_unique<Socket>(context);
  ws->next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), port));
  // Without this, Nagle's algorithm could hold a small message back until the previous one is
  // acknowledged, and the timing would measure that delay.
  ws->next_layer().set_option(tcp::no_delay(true));
  ws->handshake("127.0.0.1:" + std::to_string(port), target);
  ws->text(true);
  return ws;
}

// Seconds for the round trips helper -> relay -> main, or a negative value on a failure.
double RoundTrips(int port, const std::string& target) {
  try {
    asio::io_context context;
    auto main = Connect(context, port, target);
    boost::beast::flat_buffer buffer;
    // A heartbeat back to main before the helper connects: main is the first "main" from then on.
    main->write(asio::buffer(std::string(R"({"K":"HeartBeat","V":{}})")));
    main->read(buffer);
    // Beast appends each message to the buffer, so it has to be emptied after every read or the
    // next reply would follow the old one.
    buffer.consume(buffer.size());
    auto helper = Connect(context, port, target);
    helper->write(asio::buffer(std::string(R"({"K":"HelperReponseIdentify","V":{}})")));
    // No answer to the identify message is read here, so a fixed pause gives the relay time to
    // handle it before the clock starts.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRoundTrips; ++i) {
      // One message is under way at a time: the next is sent only after main has read the reply.
      // For i = 7 the text is {"K":"HeartBeat","V":{"N":7}}. The temporary string lives until the
      // blocking write returns.
      helper->write(asio::buffer(R"({"K":"HeartBeat","V":{"N":)" + std::to_string(i) + "}}"));
      main->read(buffer);
      const std::string reply = boost::beast::buffers_to_string(buffer.data());
      buffer.consume(buffer.size());
      if (reply.find("ResponseHeartBeat") == std::string::npos)
        return -1;
    }
    // The time is taken before the closing handshake, which therefore does not count.
    const double seconds = bench::Seconds(start);
    main->close(websocket::close_code::normal);
    return seconds;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "relay on port %d: %s\n", port, e.what());
    return -1;
  }
}

template <typename Check>
bool WaitFor(Check check) {
  // Checks at once and then every 50 ms, at most 200 times, which gives up after about 10 seconds
  // plus the time spent in the checks.
  for (int i = 0; i < 200; ++i) {
    if (check())
      return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// One run through the desktop service in its own folder.
double OursOnce(const std::string& dir) {
  // Starting from an empty folder means that an access file of an earlier run cannot be taken for
  // this one's.
  fs::remove_all(dir);
  fs::create_directories(dir + "/run");
  // The runtime folder must belong to the user alone under the XDG rules, and create_directories
  // leaves its mode to the umask.
  chmod((dir + "/run").c_str(), 0700);
  std::ofstream(dir + "/Hallomir.ini") << "[Launch]\nProductExecutable=/nonexistent\n[Log]\nFolder=" << dir << "/log\n";
  Child service({TAVRO_HALLOMIR}, {"HALLOMIR_INI=" + dir + "/Hallomir.ini", "XDG_RUNTIME_DIR=" + dir + "/run"});
  // The service's access file, {"port":<port>,"token":"<token>","pid":<pid>}, as a front end reads it.
  int port = 0;
  std::string token;
  const bool up = service.Started() && WaitFor([&] {
                    // With the error code, a folder that does not exist yet gives an empty listing
                    // instead of an exception, so the polling goes on.
                    std::error_code error;
                    for (const fs::directory_entry& entry : fs::directory_iterator(dir + "/run/Hallomir", error)) {
                      const std::string text = ReadFile(entry.path().string());
                      // The searched text is 9 characters long, hence the offsets of 9. In
                      // {"port":4100,"token":"ab","pid":7} it starts at 13, the token at 22 and
                      // its closing quote at 24, which leaves 24 - 13 - 9 = 2 characters. The port
                      // follows the first colon, and atoi stops at the comma.
                      const size_t at = text.find("\"token\":\"");
                      const size_t end = at == std::string::npos ? at : text.find('"', at + 9);
                      if (entry.path().extension() != ".json" || end == std::string::npos)
                        continue;
                      port = std::atoi(text.c_str() + text.find(':') + 1);
                      token = text.substr(at + 9, end - at - 9);
                      return port > 0;
                    }
                    return false;
                  });
  if (!up)
    return -1;
  return RoundTrips(port, "/?token=" + token);
}

// One run through the Python relay.
double PeerOnce() {
  int fds[2];
  if (pipe(fds) != 0)
    return -1;
  Child peer({TAVRO_PYTHON, TAVRO_PEER_RELAY}, {}, fds[1]);
  // The parent gives up its write end so that the read below meets end of file, rather than
  // waiting forever, if the relay exits without printing a port.
  close(fds[1]);
  FILE* out = fdopen(fds[0], "r");
  int port = 0;
  const bool read = out && std::fscanf(out, "%d", &port) == 1;
  if (out)
    std::fclose(out);
  return read && peer.Started() ? RoundTrips(port, "/") : -1;
}

}  // namespace

int main() {
  // The process id in the name keeps benchmarks running at the same time out of each other's
  // folder.
  const std::string dir = (fs::temp_directory_path() / ("hallomir-bench-" + std::to_string(getpid()))).string();
  std::vector<double> ours, peer;
  for (int run = 0; run < kRuns; ++run) {
    const double a = OursOnce(dir);
    const double b = PeerOnce();
    if (a <= 0 || b <= 0) {
      std::fprintf(stderr, "a relay run failed (ours %.3f s, peer %.3f s)\n", a, b);
      fs::remove_all(dir);
      return 1;
    }
    ours.push_back(a);
    peer.push_back(b);
    std::printf("run %d: ours %.3f s, Python websockets %.3f s for %d round trips\n", run + 1, a, b, kRoundTrips);
  }
  fs::remove_all(dir);
  // Both sides do the same number of round trips, so dividing the times the other way round gives
  // the throughput ratio: 4 s for the peer and 2 s for ours make 2.0.
  const double ratio = bench::Median(peer) / bench::Median(ours);  // throughput: ours over the peer's
  return bench::ReportRatio("hallomir_relay_heartbeat_throughput", ratio, bench::Bound::AtLeast, kRequiredRatio) ? 0
                                                                                                                 : 1;
}
