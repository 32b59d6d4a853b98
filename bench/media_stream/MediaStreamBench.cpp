// Media streaming from a simulated iPhone through the device's own HTTP server, curl the client on both sides:
// 64 ranged GETs of one window each at random starts in a 2 GiB .mov against a small C server reading the same file
// through libimobiledevice's AFC client; 20 requests for a 12 MP grid HEIC as JPEG against heif-convert -q 100 of the
// same file on the computer. The best of several runs counts on each side; the sides take turns going first.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "common/BenchKit.h"
#include "common/IosBenchPhone.h"

namespace {

constexpr unsigned long long kMovieBytes = 2ULL << 30;
constexpr unsigned long long kWindow = 10ULL << 20;
constexpr int kRanges = 64;
constexpr int kPictures = 20;
constexpr int kRuns = 3;
constexpr double kRangeBound = 0.85;
constexpr double kHeicBound = 1.0;
const char kUdid[] = "00008030-001A2B3C4D5E6F71";
const char kMovie[] = "DCIM/100APPLE/IMG_0001.MOV";
const char kPicture[] = "DCIM/100APPLE/IMG_0002.HEIC";

// A loopback port that nothing listened on a moment ago.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  close(fd);
  return port;
}

// The peer server, running until the object goes.
class PeerServer {
 public:
  PeerServer(const std::string& udid, int port, const std::string& path) {
    int out[2];
    if (pipe(out) != 0)
      return;
    m_pid = fork();
    if (m_pid == 0) {
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      const std::string portText = std::to_string(port);
      execl(TAVRO_MEDIA_STREAM_PEER, TAVRO_MEDIA_STREAM_PEER, udid.c_str(), portText.c_str(), path.c_str(),
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char line[16] = {};
    m_ready = read(out[0], line, sizeof line - 1) > 0 && std::string(line).rfind("READY", 0) == 0;
    close(out[0]);
  }
  ~PeerServer() {
    if (m_pid > 0) {
      kill(m_pid, SIGTERM);
      waitpid(m_pid, nullptr, 0);
    }
  }
  PeerServer(const PeerServer&) = delete;
  PeerServer& operator=(const PeerServer&) = delete;
  bool Ready() const { return m_ready; }

 private:
  pid_t m_pid = -1;
  bool m_ready = false;
};

// The Range header of one window from start (the peer serves a window whatever end is asked).
std::string WindowRange(long long start) {
  return "Range: bytes=" + std::to_string(start) + "-" + std::to_string(start + static_cast<long long>(kWindow) - 1);
}

// One curl run of the transfers (each URL with the start of its window, -1 for the whole file), bodies thrown
// away; its seconds, or negative unless every transfer answered 206 with the expected size (any size above 0 for a
// size of 0).
double CurlSeconds(const std::vector<std::pair<std::string, long long>>& transfers, unsigned long long size) {
  std::vector<std::string> argv = {"curl"};
  for (size_t i = 0; i < transfers.size(); ++i) {
    if (i > 0)
      argv.push_back("--next");
    argv.insert(argv.end(), {"-sS", "--max-time", "300", "-o", "/dev/null", "-w", "%{http_code} %{size_download}\\n"});
    if (transfers[i].second >= 0)
      argv.insert(argv.end(), {"-H", WindowRange(transfers[i].second)});
    argv.push_back(transfers[i].first);
  }
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  if (bench::Run(argv, &output) != 0)
    return -1;
  const double seconds = bench::Seconds(start);
  std::istringstream in(output);
  int status = 0;
  unsigned long long got = 0;
  size_t answered = 0;
  while (in >> status >> got) {
    if (status != 206 || (size ? got != size : got == 0))
      return -1;
    ++answered;
  }
  return answered == transfers.size() ? seconds : -1;
}

std::string Body(const std::string& url, long long start, const std::string& file) {
  std::vector<std::string> argv = {"curl", "-sS", "--max-time", "300", "-o", file};
  if (start >= 0)
    argv.insert(argv.end(), {"-H", WindowRange(start)});
  argv.push_back(url);
  if (bench::Run(argv) != 0)
    return std::string();
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// True when the JPEG says it is width x height.
bool JpegOfSize(const std::string& jpeg, int width, int height) {
  tjhandle decoder = tjInitDecompress();
  int w = 0, h = 0, subsampling = 0, colours = 0;
  const bool ok = decoder &&
                  tjDecompressHeader3(decoder, reinterpret_cast<const unsigned char*>(jpeg.data()), jpeg.size(), &w, &h,
                                      &subsampling, &colours) == 0 &&
                  w == width && h == height;
  if (decoder)
    tjDestroy(decoder);
  return ok;
}

double HeifConvertSeconds(const std::string& heic, const std::string& jpeg) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < kPictures; ++i) {
    std::string quiet;
    if (bench::Run({"heif-convert", "-q", "100", heic, jpeg}, &quiet) != 0)
      return -1;
  }
  return bench::Seconds(start);
}

// Both sides' best seconds over the runs, the sides taking turns going first; false when a run failed.
template <typename Ours, typename Peer>
bool Best(Ours ours, Peer peer, double* ourBest, double* peerBest) {
  *ourBest = *peerBest = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    for (int side = 0; side < 2; ++side) {
      const bool mine = (run + side) % 2 == 0;
      const double seconds = mine ? ours() : peer();
      if (seconds < 0)
        return false;
      double& best = mine ? *ourBest : *peerBest;
      best = std::min(best, seconds);
    }
  }
  return true;
}

}  // namespace

int main() {
  bench::BenchPhone place("media_stream", bench::ScratchBase(256ULL << 20));
  const std::string& dir = place.Dir();
  std::mt19937_64 random(57);
  std::vector<long long> starts;
  for (int i = 0; i < kRanges; ++i)
    starts.push_back(static_cast<long long>(random() % (kMovieBytes - kWindow)));
  std::string marks;
  for (long long s : starts)
    marks += std::to_string(s) + ",";
  setenv("PYTHONPATH", TAVRO_SIM_DIR ":" TAVRO_HEIF_DIR, 1);
  const std::string local = dir + "/picture.heic";
  const std::string scenario =
      "import os, shutil, heif_fixtures\n"
      "from iossim.scenario import write_scenario\n"
      "from iossim import mediafiles\n"
      "fs = os.path.join('" +
      place.Scenario() +
      "', 'fs')\n"
      "write_scenario('" +
      place.Scenario() + "', '" + kUdid +
      "', flags={'Paired': True})\n"
      "mediafiles.sparse(os.path.join(fs, '" +
      kMovie + "'), " + std::to_string(kMovieBytes) + ", [" + marks +
      "])\n"
      "w, _, _ = heif_fixtures.grid(512, 8, 6, 4032, 3024)\n"
      "open('" +
      local +
      "', 'wb').write(w.build())\n"
      "shutil.copy('" +
      local + "', os.path.join(fs, '" + kPicture + "'))\n";
  if (dir.empty() || bench::Run({"python3", "-c", scenario}) != 0) {
    std::fprintf(stderr, "media_stream: the phone's files could not be made\n");
    return 1;
  }
  boost::shared_ptr<CIOSDevice> device = place.StartConnected(TAVRO_IOS_SIM);
  if (!device)
    return 1;
  device->m_nHttpPort = FreePort();
  device->m_httpServer.Init(device->m_nHttpPort, kHttpModeMedia);
  device->m_httpServer.AddObserver("", device.get());
  const int peerPort = FreePort();
  PeerServer peer(kUdid, peerPort, std::string("/") + kMovie);
  if (!device->m_httpServer.StartListen() || !peer.Ready()) {
    std::fprintf(stderr, "media_stream: a server did not start\n");
    return 1;
  }
  std::string movieUrl, pictureUrl;
  device->GetMediaPlayUrl(movieUrl, kMovie);
  device->GetMediaPlayUrl(pictureUrl, kPicture);
  const std::string peerUrl = "http://127.0.0.1:" + std::to_string(peerPort) + "/" + kMovie;

  // Both sides send the same window from the same start, and it holds the phone file's mark there.
  const std::string ours = Body(movieUrl, starts[0], dir + "/ours.bin");
  const std::string theirs = Body(peerUrl, starts[0], dir + "/peer.bin");
  const std::string jpeg = Body(pictureUrl, -1, dir + "/picture.jpg");
  if (ours.size() != kWindow || ours != theirs || ours.find_first_not_of('\0') >= 4096 ||
      !JpegOfSize(jpeg, 4032, 3024)) {
    std::fprintf(stderr, "media_stream: the replies are not the phone file's (window %zu, peer %zu, JPEG %zu)\n",
                 ours.size(), theirs.size(), jpeg.size());
    return 1;
  }

  std::vector<std::pair<std::string, long long>> ourRanges, peerRanges, pictures;
  for (long long s : starts) {
    ourRanges.emplace_back(movieUrl, s);
    peerRanges.emplace_back(peerUrl, s);
  }
  for (int i = 0; i < kPictures; ++i)
    pictures.emplace_back(pictureUrl, -1);
  double ourRange = 0, peerRange = 0, ourHeic = 0, peerHeic = 0;
  if (!Best([&] { return CurlSeconds(ourRanges, kWindow); }, [&] { return CurlSeconds(peerRanges, kWindow); },
            &ourRange, &peerRange) ||
      !Best([&] { return CurlSeconds(pictures, 0); }, [&] { return HeifConvertSeconds(local, dir + "/convert.jpg"); },
            &ourHeic, &peerHeic)) {
    std::fprintf(stderr, "media_stream: a run failed\n");
    return 1;
  }
  const double mib = static_cast<double>(kRanges * kWindow) / (1 << 20);
  std::printf("media_stream: %d windows %.1f MiB/s (AFC peer %.1f MiB/s); %d pictures %.2f s (heif-convert %.2f s)\n",
              kRanges, mib / ourRange, mib / peerRange, kPictures, ourHeic, peerHeic);
  device->m_httpServer.UnInit();
  const bool rangeMet =
      bench::ReportRatio("media_stream_range", peerRange / ourRange, bench::Bound::AtLeast, kRangeBound);
  const bool heicMet = bench::ReportRatio("media_stream_heic", ourHeic / peerHeic, bench::Bound::AtMost, kHeicBound);
  return rangeMet && heicMet ? 0 : 1;
}
