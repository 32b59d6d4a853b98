// Loads the photo library of a simulated iPhone on iOS 10.3 with 20,000 assets in WAL mode (Parse: the three
// database files copied over AFC, the queries run, the library built) and, in the same run, times the peer:
// libimobiledevice's AFC client (ios_sim_client) copying the three files plus Python's sqlite3 running the same
// queries on them. The best of several runs counts on each side.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/BenchKit.h"
#include "common/IosBenchPhone.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDBManager.h"
#include "Kelvoro/DatabaseParse/PhotoDB/SqlitePhotoDB_6X.h"
#include "Kelvoro/DatabaseParse/PhotoDB/ThumbnailManager.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/MobileExportFun.h"
#include "SqliteManager.h"

namespace fs = std::filesystem;

namespace {

constexpr int kAssets = 20000;
constexpr int kRuns = 5;
constexpr double kAllowedRatio = 1.3;
const char kUdid[] = "00008101-000B16C42E9A001E";
const char* const kPhoneFiles[] = {"/PhotoData/Photos.sqlite", "/PhotoData/Photos.sqlite-wal",
                                   "/PhotoData/Photos.sqlite-shm"};

// Seconds of the peer: the client's three copies (a process) plus Python's time on the queries; negative on failure.
double PeerRun(const std::string& folder) {
  fs::remove_all(folder);
  fs::create_directories(folder);
  std::vector<std::string> copy = {TAVRO_IOS_SIM_CLIENT, "afc", kUdid, "com.apple.afc"};
  for (const char* file : kPhoneFiles) {
    copy.push_back("get");
    copy.push_back(file);
    copy.push_back(folder + "/" + fs::path(file).filename().string());
  }
  std::string copied;
  const auto start = std::chrono::steady_clock::now();
  if (bench::Run(copy, &copied) != 0 || copied.find("ERR") != std::string::npos)
    return -1;
  const double copySeconds = bench::Seconds(start);
  std::string answer;
  if (bench::Run({"python3", TAVRO_BENCH_DIR "/queries.py", folder}, &answer) != 0)
    return -1;
  return copySeconds + std::atof(answer.c_str());
}

}  // namespace

int main() {
  bench::BenchPhone place("photo_load");
  const std::string& dir = place.Dir();
  setenv("PYTHONPATH", TAVRO_SIM_DIR, 1);
  if (dir.empty() || bench::Run({"python3", TAVRO_BENCH_DIR "/make_library.py", place.Scenario(), kUdid,
                                 std::to_string(kAssets)}) != 0) {
    std::fprintf(stderr, "photo_load: the library could not be made\n");
    return 1;
  }
  CSqliteManager::get_instance()->Init(dir + "/Kelvoro.db");
  CThumbnailManager::get_instance()->Init();
  am_device* phone = place.Start(TAVRO_IOS_SIM);
  if (!phone)
    return 1;
  CIOSDevice device(phone);
  std::string text;
  if (device.ConnectToDevice(TavroProgress(), text) != 0) {
    std::fprintf(stderr, "photo_load: the phone did not connect\n");
    return 1;
  }

  std::unique_ptr<ISqlitePhotoDB> library(CSqlitePhotoDBManager::get_instance()->CreateInstance(&device));
  double ours = 1e9, peer = 1e9;
  for (int run = 0; run < kRuns; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const bool loaded = library && library->Parse();
    const double seconds = bench::Seconds(start);
    if (!loaded || library->Items.size() != static_cast<size_t>(kAssets)) {
      std::fprintf(stderr, "photo_load: the library did not load whole\n");
      return 1;
    }
    ours = std::min(ours, seconds);
    const double other = PeerRun(dir + "/peer");
    if (other < 0) {
      std::fprintf(stderr, "photo_load: the peer failed\n");
      return 1;
    }
    peer = std::min(peer, other);
  }
  library.reset();
  const double ratio = ours / peer;
  std::printf("photo_load: Parse of %d assets %.3f s; ios_sim_client copy + Python sqlite3 queries %.3f s\n", kAssets,
              ours, peer);
  return bench::ReportRatio("photo_load", ratio, bench::Bound::AtMost, kAllowedRatio) ? 0 : 1;
}
