// Downloads 256 MiB from a loopback server with NetCore_DownloadFile and with the curl program; prints the
// throughput of each and their ratio. Exit status 1 when ours is below 0.9 of curl's.
#include "XNetCore/XNetCore.h"
#include "common/BenchKit.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <boost/filesystem.hpp>

// A thread of this process serves a fixed body over HTTP while the two clients fetch it in turn to
// the same destination path. LoopbackServer listens on a port chosen by the kernel, and main
// builds the URL from it. TimeOurs and TimeCurl each time one download and then check the size of
// the file, and main compares the medians as rates. Exit status 2 means that the setup or a
// download failed, as opposed to 1 for a ratio that is too low.
extern char** environ;

namespace {

constexpr long long kBodySize = 256LL << 20;
// The server sends one block of this size over and over, so the 256 MiB body takes 256 full sends
// and never has to be held in memory whole.
constexpr size_t kChunk = 1 << 20;
constexpr int kRuns = 5;  // per client, alternating; the median counts
constexpr double kRequiredRatio = 0.9;

// Answers every connection with a 200 and kBodySize bytes, one connection at a time.
class LoopbackServer {
 public:
  LoopbackServer() : body_(kChunk, 'b') {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in the address is still zero, which lets the kernel pick a free one. On failure
    // port_ stays 0 and no thread starts, and main tests for exactly that.
    if (bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 || listen(fd_, 8) != 0)
      return;
    socklen_t len = sizeof(a);
    // Reads back the port the kernel picked. The socket already listens, so a client that connects
    // before the thread reaches accept waits in the queue.
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~LoopbackServer() {
    stop_ = true;
    // Shutting the socket down wakes a thread blocked in accept, which then returns from Serve.
    // Without that the join below could wait forever.
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    if (thread_.joinable())
      thread_.join();
  }
  int port() const { return port_; }

 private:
  void Serve() {
    while (!stop_) {
      int c = accept(fd_, nullptr, nullptr);
      if (c < 0)
        return;
      std::string request;
      char buf[4096];
      // A request may arrive in several pieces, so they are gathered until the blank line that
      // ends the headers.
      while (request.find("\r\n\r\n") == std::string::npos) {
        ssize_t n = recv(c, buf, sizeof(buf), 0);
        if (n <= 0)
          break;
        request.append(buf, static_cast<size_t>(n));
      }
      std::string head = "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(kBodySize) +
                         "\r\nContent-Type: application/octet-stream\r\nConnection: close\r\n\r\n";
      // MSG_NOSIGNAL turns a client that hangs up early into a failed send, where SIGPIPE would
      // end the whole benchmark.
      bool ok = send(c, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size());
      for (long long sent = 0; ok && sent < kBodySize;) {
        ssize_t n = send(c, body_.data(), body_.size(), MSG_NOSIGNAL);
        ok = n > 0;
        sent += n;
      }
      close(c);
    }
  }

  std::vector<char> body_;
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Seconds for one download, or a negative value on failure.
double TimeOurs(const std::string& url, const std::string& dest) {
  int cancel = 0;
  auto start = std::chrono::steady_clock::now();
  int rc = NetCore_DownloadFile(url, dest, nullptr, nullptr, &cancel, 0, nullptr);
  // The clock is read before the size check, so only the download itself is timed.
  double s = bench::Seconds(start);
  if (rc != 0 || boost::filesystem::file_size(dest) != static_cast<uintmax_t>(kBodySize)) {
    std::fprintf(stderr, "NetCore_DownloadFile failed: %d\n", rc);
    return -1;
  }
  return s;
}

// The time covers starting the curl process and waiting for its exit as well as the transfer.
double TimeCurl(const std::string& url, const std::string& dest) {
  std::vector<std::string> args{"curl", "-s", "-o", dest, url};
  std::vector<char*> argv;
  for (std::string& a : args)
    argv.push_back(&a[0]);
  // The argument list must end in a null pointer, and args has to outlive the spawn because argv
  // points into its strings.
  argv.push_back(nullptr);
  auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawnp(&pid, "curl", nullptr, nullptr, argv.data(), environ) != 0)
    return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  double s = bench::Seconds(start);
  // The exit code is meaningful only if curl ended by itself, so that is tested first.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
      boost::filesystem::file_size(dest) != static_cast<uintmax_t>(kBodySize)) {
    std::fprintf(stderr, "curl failed\n");
    return -1;
  }
  return s;
}

}  // namespace

int main() {
  NetCore_Init();
  LoopbackServer server;
  if (server.port() == 0) {
    std::fprintf(stderr, "cannot listen on the loopback\n");
    return 2;
  }
  namespace fs = boost::filesystem;
  fs::path dir = fs::temp_directory_path() / fs::unique_path("http-download-%%%%%%%%");
  fs::create_directories(dir);
  const std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/big.bin";
  const std::string dest = (dir / "big.bin").string();

  std::vector<double> ours, curl;
  for (int i = 0; i < kRuns; ++i) {
    double a = TimeOurs(url, dest);
    // The file goes after each download, so both clients create it anew and neither size check can
    // pass on the other's leftovers.
    fs::remove(dest);
    double b = TimeCurl(url, dest);
    fs::remove(dest);
    if (a <= 0 || b <= 0) {
      fs::remove_all(dir);
      return 2;
    }
    ours.push_back(a);
    curl.push_back(b);
  }
  fs::remove_all(dir);

  const double mib = static_cast<double>(kBodySize) / (1 << 20);
  // With medians of 0.5 s for ours and 0.4 s for curl the rates are 512 and 640 MiB/s, a ratio of
  // 0.8, which misses the bound of 0.9.
  double oursRate = mib / bench::Median(ours);
  double curlRate = mib / bench::Median(curl);
  double ratio = oursRate / curlRate;
  std::printf("NetCore_DownloadFile: %.1f MiB/s\ncurl: %.1f MiB/s\npeak memory: %ld MiB\n", oursRate, curlRate,
              bench::PeakMemoryKiB() / 1024);
  return bench::ReportRatio("http download vs curl", ratio, bench::Bound::AtLeast, kRequiredRatio) ? 0 : 1;
}
