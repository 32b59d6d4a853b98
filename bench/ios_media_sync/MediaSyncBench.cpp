// Syncs 1 GiB in eight tracks to a simulated iPhone through the media sync (CIOSSync::Sync: the handshake, the
// signed Sync plists, the manifest check, the signed database and each track the phone asks for under
// /Airlock/Media; its fixed sleeps set to 0) and, in the same run against the same phone, uploads the same eight
// files through bench/ios_afc_copy's peer over libimobiledevice's AFC client. The best of several runs counts on
// each side; the ratio is our throughput over the peer's.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <list>
#include <sstream>
#include <string>
#include <vector>

#include <boost/make_shared.hpp>
#include <boost/thread/locks.hpp>

#include "common/BenchKit.h"
#include "common/IosBenchPhone.h"
#include "Kelvoro/DatabaseParse/MediaLibrary/MediaLibrary.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "Kelvoro/IOSFileSystem/IOSFileSystem.h"
#include "Kelvoro/IOSSync/IOSSync.h"
#include "Kelvoro/Kelvoro.h"

namespace {

constexpr int kTracks = 8;
constexpr unsigned long long kTrackBytes = 128ULL * 1024 * 1024;
constexpr int kRuns = 3;
constexpr double kAllowedRatio = 0.75;
const char kUdid[] = "00008030-001A2B3C4D5E6F71";
// The sources, the phone's copies of one side and the database files, with room to spare.
constexpr unsigned long long kScratchBytes = 4 * kTracks * kTrackBytes;

// A file of distinct 1 MiB pieces, seeded by its number.
bool WriteSource(const std::string& path, unsigned int seed) {
  std::ofstream out(path, std::ios::binary);
  std::vector<unsigned int> piece(1024 * 1024 / sizeof(unsigned int));
  for (unsigned int n = 0; n < kTrackBytes / (1024 * 1024); ++n) {
    for (size_t i = 0; i < piece.size(); ++i)
      piece[i] = (seed * 977u + n) * 2654435761u + static_cast<unsigned int>(i);
    out.write(reinterpret_cast<const char*>(piece.data()),
              static_cast<std::streamsize>(piece.size() * sizeof(piece[0])));
  }
  return static_cast<bool>(out);
}

// What the sync reported last: the file index and the bytes done.
class CLastProgress : public IProgressCallback {
 public:
  int OnProgress(int /*kind*/, int step, const char* /*text*/, float /*total*/, float done) override {
    m_nIndex = step;
    m_fDone = done;
    return 0;
  }
  int m_nIndex = 0;
  float m_fDone = 0;
};

// Seconds of one whole sync of the eight files, imported as a music import does; negative on a failure (a code,
// an asset reported failed or a file not delivered). The delivered files are removed from the phone afterwards.
double OurRun(CIOSDevice& device, const std::vector<std::string>& sources) {
  boost::lock_guard<boost::recursive_mutex> guard(device.MediaLibraryLock());
  CITunesCDB database(&device);
  boost::shared_ptr<CMediaLibrary> library = device.GetMediaLibrary();
  if (!database.ParseDB() || !library)
    return -1;
  std::vector<long long> ids;
  for (const std::string& source : sources) {
    IOSTrackInfo* track = nullptr;
    database.InsertTrack(source, IphoneMediaType_Music, -1, &track);
    if (!track || !library->InsertTrack(track, -1))
      return -1;
    ids.push_back(track->SyncID);
  }
  CIOSSync& sync = device.MediaSync();
  std::lock_guard<std::mutex> session(sync.SessionLock());
  sync.Reset();
  sync.SetiTunesCDB(&database, library.get());
  auto progress = boost::make_shared<CLastProgress>();
  int cancel = 0;
  const auto start = std::chrono::steady_clock::now();
  const int result = sync.Sync(progress, &cancel);
  const double seconds = bench::Seconds(start);
  std::list<std::string> failed;
  sync.GetHostMessage(failed);
  CIOSFileSystem files(device.MediaAfc());
  for (long long id : ids)
    files.DeleteFile("/Airlock/Media/" + std::to_string(id));
  const bool whole = progress->m_nIndex == kTracks && progress->m_fDone == static_cast<float>(kTracks * kTrackBytes);
  if (result != 0 || !failed.empty() || !whole) {
    std::fprintf(stderr, "ios_media_sync: our sync answered %d, %zu failed, %d files reported\n", result, failed.size(),
                 progress->m_nIndex);
    return -1;
  }
  return seconds;
}

// The peer's seconds for the eight uploads; negative on a failure. The files are removed from the phone afterwards.
double PeerRun(CIOSDevice& device, const std::vector<std::string>& sources) {
  double total = 0;
  bool ok = true;
  for (size_t n = 0; n < sources.size() && ok; ++n) {
    std::string answer;
    double up = 0, down = 0;
    std::istringstream in;
    ok = bench::Run({TAVRO_AFC_COPY_PEER, kUdid, sources[n], "/Downloads/peer" + std::to_string(n), "-"}, &answer) == 0;
    in.str(answer);
    ok = ok && static_cast<bool>(in >> up >> down);
    total += up;
  }
  CIOSFileSystem files(device.MediaAfc());
  for (size_t n = 0; n < sources.size(); ++n)
    files.DeleteFile("/Downloads/peer" + std::to_string(n));
  return ok ? total : -1;
}

// The library's log, for a run that failed (the scratch folder goes with the benchmark).
void PrintLog(const std::string& dir) {
  std::ifstream in(dir + "/log/TavroKelvoro.log");
  std::fprintf(stderr, "%s", std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()).c_str());
}

// The phone: its iTunes preferences, the bundle's blank database, the Sync plist folders and a download folder.
bool WriteScenario(const std::string& folder) {
  const std::string scenario =
      "import sys\n"
      "from iossim.scenario import write_scenario\n"
      "database = open(sys.argv[1], 'rb').read()\n"
      "write_scenario(sys.argv[2], sys.argv[3], files={'/iTunes_Control/iTunes/iTunesPrefs': bytes(120),\n"
      "    '/iTunes_Control/iTunes/iTunesCDB': database, '/iTunes_Control/Sync/Media/': None,\n"
      "    '/iTunes_Control/Ringtones/Sync/': None, '/Downloads/': None}, flags={'Paired': True})\n";
  return bench::Run({"python3", "-c", scenario, TAVRO_BUNDLE_RESOURCES "/iTunesCDB", folder, kUdid}) == 0;
}

// The library's work folder with the host Grappa setting, and the monitor started on it as a host starts it.
bool StartMonitor(CKelvoro& monitor, const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  std::filesystem::create_directories(folder + "/../log", error);  // the library's log, read when a run fails
  std::ofstream ini(folder + "/Tavro.ini");
  ini << "[Tavro]\n" << CIOSSync::kGrappaSetting << "=" << std::string(2 * CIOSSync::kGrappaBytes, '5') << "\n";
  ini.close();
  return ini && monitor.Init(0, folder, boost::shared_ptr<ITavroDeviceEvent>()) == 0;
}

}  // namespace

int main() {
  bench::BenchPhone place("ios_media_sync", bench::ScratchBase(kScratchBytes));
  const std::string& dir = place.Dir();
  setenv("PYTHONPATH", TAVRO_SIM_DIR, 1);
  setenv("TAVRO_EXE_PATH", TAVRO_BUNDLE_HOST_EXE, 1);  // the bundle's signer and media helper
  std::vector<std::string> sources;
  CKelvoro monitor;
  bool made = !dir.empty() && WriteScenario(place.Scenario()) && StartMonitor(monitor, dir + "/work");
  for (int n = 0; made && n < kTracks; ++n) {
    sources.push_back(dir + "/track" + std::to_string(n) + ".mp3");
    made = WriteSource(sources.back(), static_cast<unsigned int>(n));
  }
  if (!made) {
    std::fprintf(stderr, "ios_media_sync: the phone, the monitor or the source files could not be made\n");
    return 1;
  }
  setenv("TMPDIR", dir.c_str(), 1);  // the simulator's copy of the phone lies in the scratch folder too
  am_device* phone = place.Start(TAVRO_IOS_SIM);
  unsetenv("TMPDIR");
  if (!phone)
    return 1;
  boost::shared_ptr<CIOSDevice> device(new CIOSDevice(phone));
  device->m_strUDID = kUdid;  // as the monitor names the devices it makes; the sync's connection looks it up
  std::string text;
  if (device->ConnectToDevice(TavroProgress(), text) != 0) {
    std::fprintf(stderr, "ios_media_sync: the phone did not connect\n");
    return 1;
  }
  // The sync's fixed sleeps (100 ms before each file, 2 s before the model is read again at the end) are set to 0
  // as the tests set them: they wait, they move no data, and against the simulator's AFC they would outweigh it.
  CIOSSync::s_nAssetPauseMs = 0;
  CMediaLibrary::s_nResetPauseMs = 0;
  double ours = 1e9, peer = 1e9;
  // The two sides take turns going first, so that neither always meets the same state of the machine.
  for (int run = 0; run < kRuns; ++run) {
    for (int side = 0; side < 2; ++side) {
      sync();
      const bool mine = (run + side) % 2 == 0;
      const double seconds = mine ? OurRun(*device, sources) : PeerRun(*device, sources);
      if (seconds < 0) {
        std::fprintf(stderr, "ios_media_sync: %s run failed\n", mine ? "our" : "the peer's");
        PrintLog(dir);
        return 1;
      }
      double& best = mine ? ours : peer;
      best = std::min(best, seconds);
    }
  }
  const double mib = static_cast<double>(kTracks * kTrackBytes) / (1024 * 1024);
  std::printf(
      "ios_media_sync: %.1f MiB/s through the sync (%.2f s), libimobiledevice's AFC uploads %.1f MiB/s (%.2f s)\n",
      mib / ours, ours, mib / peer, peer);
  return bench::ReportRatio("ios_media_sync", peer / ours, bench::Bound::AtLeast, kAllowedRatio) ? 0 : 1;
}
