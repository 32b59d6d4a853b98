// A full backup of a simulated iPhone holding 512 MiB in 2,000 files through the backup engine and, in the same run
// against the same phone, through libimobiledevice's idevicebackup2 ("backup --full"). The best of several runs
// counts on each side; the ratio is our throughput over the peer's.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/BenchKit.h"
#include "common/IosBenchPhone.h"
#include "Kelvoro/DatabaseParse/Backup/IOSBackup.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace fs = std::filesystem;

namespace {

constexpr int kFiles = 2000;
constexpr unsigned long long kBytes = 512ULL * 1024 * 1024;
constexpr int kRuns = 3;
constexpr double kAllowedRatio = 1.0;
const char kUdid[] = "00008030-001A2B3C4D5E6F71";
// The phone's files and the two backups, with room to spare.
constexpr unsigned long long kScratchBytes = 4 * kBytes;

// kFiles files of distinct bytes below the phone's media folder, kBytes in all.
bool WritePhoneFiles(const std::string& root) {
  const size_t size = kBytes / kFiles;
  std::vector<unsigned int> data(size / sizeof(unsigned int) + 1);
  for (int n = 0; n < kFiles; ++n) {
    const std::string folder = root + "/var/mobile/Media/DCIM/" + std::to_string(100 + n / 200) + "APPLE";
    std::error_code ec;
    fs::create_directories(folder, ec);
    for (size_t i = 0; i < data.size(); ++i)
      data[i] = static_cast<unsigned int>(n) * 2654435761u + static_cast<unsigned int>(i);
    std::ofstream out(folder + "/IMG_" + std::to_string(n) + ".JPG", std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(size));
    if (!out)
      return false;
  }
  return true;
}

// The number of files below the folder, and their bytes.
unsigned long long FolderBytes(const std::string& folder, int* files) {
  unsigned long long bytes = 0;
  *files = 0;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.is_regular_file()) {
      bytes += entry.file_size();
      ++*files;
    }
  }
  return bytes;
}

// True when the backup holds every file of the phone.
bool Whole(const std::string& folder) {
  int files = 0;
  return FolderBytes(folder, &files) >= kBytes / kFiles * kFiles && files >= kFiles;
}

bool OurRun(CIOSDevice& device, const std::string& folder, double* seconds) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  sync();
  CIOSBackup engine(&device);
  int cancel = 0;
  const auto start = std::chrono::steady_clock::now();
  const int code = engine.Backup(folder, TavroProgress(), &cancel, nullptr, nullptr);
  *seconds = bench::Seconds(start);
  if (code != 0)
    std::fprintf(stderr, "ios_backup: our backup answered %d\n", code);
  return code == 0 && Whole(folder);
}

bool PeerRun(const std::string& folder, double* seconds) {
  std::error_code ec;
  fs::remove_all(folder, ec);
  fs::create_directories(folder, ec);
  sync();
  std::string output;
  const auto start = std::chrono::steady_clock::now();
  if (bench::Run({"idevicebackup2", "-u", kUdid, "backup", "--full", folder}, &output) != 0)
    return false;
  *seconds = bench::Seconds(start);
  return Whole(folder + "/" + kUdid);
}

}  // namespace

int main() {
  bench::BenchPhone place("ios_backup", bench::ScratchBase(kScratchBytes));
  const std::string& dir = place.Dir();
  setenv("PYTHONPATH", TAVRO_SIM_DIR, 1);
  const std::string scenario =
      "from iossim.scenario import write_scenario\n"
      "write_scenario('" +
      place.Scenario() + "', '" + kUdid + "', values={'ProductVersion': '11.2'}, flags={'Paired': True})";
  if (dir.empty() || bench::Run({"python3", "-c", scenario}) != 0 || !WritePhoneFiles(place.Scenario() + "/fs")) {
    std::fprintf(stderr, "ios_backup: the phone could not be made\n");
    return 1;
  }
  am_device* phone = place.Start(TAVRO_IOS_SIM);
  if (!phone)
    return 1;
  boost::shared_ptr<CIOSDevice> device(new CIOSDevice(phone));
  device->m_strUDID = kUdid;  // as the monitor sets it
  std::string text;
  if (device->ConnectToDevice(TavroProgress(), text) != 0) {
    std::fprintf(stderr, "ios_backup: the phone did not connect\n");
    return 1;
  }
  double ours = 1e9, peer = 1e9;
  // The two sides take turns going first.
  for (int run = 0; run < kRuns; ++run) {
    for (int side = 0; side < 2; ++side) {
      double seconds = 0;
      const bool our = (run + side) % 2 == 0;
      if (our ? !OurRun(*device, dir + "/ours", &seconds) : !PeerRun(dir + "/peer", &seconds)) {
        std::fprintf(stderr, "ios_backup: %s backup failed\n", our ? "our" : "the peer's");
        return 1;
      }
      double& best = our ? ours : peer;
      best = std::min(best, seconds);
    }
  }
  const double mb = static_cast<double>(kBytes) / 1e6;
  std::printf("ios_backup: %d files, %.0f MB: %.1f MB/s (idevicebackup2 %.1f MB/s)\n", kFiles, mb, mb / ours,
              mb / peer);
  return bench::ReportRatio("ios_backup", peer / ours, bench::Bound::AtLeast, kAllowedRatio) ? 0 : 1;
}
