// Parses the media library of a simulated iPhone on iOS 10.1.1 with 20,000 items in WAL mode (the three database
// files copied over AFC, the queries run, one existence request per item's media file, the model built) and, in
// the same run, times the peer: a small C program over libimobiledevice's AFC client making the same three copies
// and 20,000 file-information requests. The best of several runs counts on each side.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/BenchKit.h"
#include "common/IosBenchPhone.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

constexpr int kItems = 20000;
constexpr int kRuns = 3;
constexpr double kAllowedRatio = 1.5;
const char kUdid[] = "00008101-000C26D53F0B112F";
const char kVersion[] = "10.1.1";

}  // namespace

int main() {
  bench::BenchPhone place("media_library");
  const std::string& dir = place.Dir();
  const std::string paths = dir + "/locations.txt";
  std::unique_ptr<CIOSDevice> device = place.StartMediaLibrary(TAVRO_SIM_DIR, kUdid, kVersion, kItems, paths, false);
  if (!device)
    return 1;

  double ours = 1e9, peer = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    CMediaLibrary library(device.get());
    const auto start = std::chrono::steady_clock::now();
    const bool parsed = library.Parse();
    const double seconds = bench::Seconds(start);
    size_t present = 0;
    for (const auto& entry : library.m_mapTrackByPID)
      present += entry.second->Exist;
    if (!parsed || library.m_mapTrackByPID.size() != static_cast<size_t>(kItems) || present != kItems / 10) {
      std::fprintf(stderr, "media_library: the library did not load whole\n");
      return 1;
    }
    ours = std::min(ours, seconds);
    const double other = bench::AfcPeerSeconds(TAVRO_AFC_PEER, kUdid, dir + "/peer", paths, kItems / 10);
    if (other < 0) {
      std::fprintf(stderr, "media_library: the peer failed\n");
      return 1;
    }
    peer = std::min(peer, other);
  }
  const double ratio = ours / peer;
  std::printf(
      "media_library: Parse of %d items %.3f s; libimobiledevice AFC copies + %d file-information requests"
      " %.3f s\n",
      kItems, ours, kItems, peer);
  return bench::ReportRatio("media_library", ratio, bench::Bound::AtMost, kAllowedRatio) ? 0 : 1;
}
