// Copies 512 MiB to a simulated iPhone and back through the host-facing file system (CTavroIOSFileSystem over the
// device's AFC connection) and, in the same run against the same phone, through the peer: a small C program over
// libimobiledevice's AFC client making the same two copies. The best of several runs counts on each side; the
// ratios are our throughput over the peer's, each way.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/BenchKit.h"
#include "common/IosBenchPhone.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Ostrana/ITavroFileSystem.h"

namespace fs = std::filesystem;

namespace {

constexpr unsigned long long kBytes = 512ULL * 1024 * 1024;
constexpr int kRuns = 8;
constexpr double kAllowedRatio = 0.95;
const char kUdid[] = "00008030-001A2B3C4D5E6F70";
const char kPhonePath[] = "/Downloads/big.bin";
// The source, the phone's copy and the two copies back, with room to spare.
constexpr unsigned long long kScratchBytes = 5 * kBytes;

// A file of distinct 1 MiB pieces.
bool WriteSource(const std::string& path) {
  std::ofstream out(path, std::ios::binary);
  std::vector<unsigned int> piece(1024 * 1024 / sizeof(unsigned int));
  for (unsigned int n = 0; n < kBytes / (1024 * 1024); ++n) {
    for (size_t i = 0; i < piece.size(); ++i)
      piece[i] = n * 2654435761u + static_cast<unsigned int>(i);
    out.write(reinterpret_cast<const char*>(piece.data()),
              static_cast<std::streamsize>(piece.size() * sizeof(piece[0])));
  }
  return static_cast<bool>(out);
}

bool SameFiles(const std::string& a, const std::string& b) {
  std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
  std::vector<char> p(1 << 20), q(1 << 20);
  while (x && y) {
    x.read(p.data(), static_cast<std::streamsize>(p.size()));
    y.read(q.data(), static_cast<std::streamsize>(q.size()));
    if (x.gcount() != y.gcount() || !std::equal(p.begin(), p.begin() + x.gcount(), q.begin()))
      return false;
  }
  return x.eof() && y.eof();
}

// Writes back what earlier copies left dirty, so that no copy pays for another's file writes.
void Settle(const std::string& back) {
  fs::remove(back);
  sync();
}

// Seconds of our upload and download; false on a failure.
bool OurRun(ITavroFileSystem& files, const std::string& source, const std::string& back, double* up, double* down) {
  Settle(back);
  std::string upload = "[{\"ID\":\"big.bin\",\"Path\":\"" + source + "\"}]";
  std::string target = "/Downloads";
  std::string answer;
  int cancel = 0;
  auto start = std::chrono::steady_clock::now();
  if (files.CopyFileToDevice(upload, target, answer, &cancel, boost::shared_ptr<IProgressCallback>()) != 0)
    return false;
  *up = bench::Seconds(start);
  sync();
  std::string download = "[{\"ID\":\"" + back + "\",\"Path\":\"" + kPhonePath + "\"}]";
  start = std::chrono::steady_clock::now();
  if (files.CopyFileToLocal(download, &cancel, boost::shared_ptr<IProgressCallback>()) != 0)
    return false;
  *down = bench::Seconds(start);
  return SameFiles(source, back);
}

// The peer's upload and download seconds; false on a failure.
bool PeerRun(const std::string& source, const std::string& back, double* up, double* down) {
  Settle(back);
  std::string answer;
  if (bench::Run({TAVRO_AFC_COPY_PEER, kUdid, source, kPhonePath, back}, &answer) != 0)
    return false;
  std::istringstream in(answer);
  return static_cast<bool>(in >> *up >> *down) && SameFiles(source, back);
}

}  // namespace

int main() {
  bench::BenchPhone place("ios_afc_copy", bench::ScratchBase(kScratchBytes));
  const std::string& dir = place.Dir();
  setenv("PYTHONPATH", TAVRO_SIM_DIR, 1);
  const std::string scenario =
      "from iossim.scenario import write_scenario\n"
      "write_scenario('" +
      place.Scenario() + "', '" + kUdid + "', files={'/Downloads/': None}, flags={'Paired': True})";
  const std::string source = dir + "/source.bin";
  if (dir.empty() || bench::Run({"python3", "-c", scenario}) != 0 || !WriteSource(source)) {
    std::fprintf(stderr, "ios_afc_copy: the phone or the source file could not be made\n");
    return 1;
  }
  boost::shared_ptr<CIOSDevice> device = place.StartConnected(TAVRO_IOS_SIM);
  if (!device)
    return 1;
  boost::shared_ptr<ITavroFileSystem> files = device->GetFileSystemInstance("USER");

  double ourUp = 1e9, ourDown = 1e9, peerUp = 1e9, peerDown = 1e9;
  // The two sides take turns going first, so that neither always meets the same state of the machine.
  for (int run = 0; run < kRuns; ++run) {
    for (int side = 0; side < 2; ++side) {
      double up = 0, down = 0;
      const bool ours = (run + side) % 2 == 0;
      if (ours ? !OurRun(*files, source, dir + "/ours.bin", &up, &down)
               : !PeerRun(source, dir + "/peer.bin", &up, &down)) {
        std::fprintf(stderr, "ios_afc_copy: %s copy failed\n", ours ? "our" : "the peer's");
        return 1;
      }
      double& bestUp = ours ? ourUp : peerUp;
      double& bestDown = ours ? ourDown : peerDown;
      bestUp = std::min(bestUp, up);
      bestDown = std::min(bestDown, down);
    }
  }
  const double mib = static_cast<double>(kBytes) / (1024 * 1024);
  std::printf(
      "ios_afc_copy: to the phone %.1f MiB/s (libimobiledevice %.1f MiB/s); back %.1f MiB/s"
      " (libimobiledevice %.1f MiB/s)\n",
      mib / ourUp, mib / peerUp, mib / ourDown, mib / peerDown);
  files.reset();
  const bool upMet =
      bench::ReportRatio("ios_afc_copy to the phone", peerUp / ourUp, bench::Bound::AtLeast, kAllowedRatio);
  const bool downMet =
      bench::ReportRatio("ios_afc_copy to the computer", peerDown / ourDown, bench::Bound::AtLeast, kAllowedRatio);
  return upMet && downMet ? 0 : 1;
}
