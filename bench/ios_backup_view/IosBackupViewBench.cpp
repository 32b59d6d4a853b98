// Benchmark: the view of a 200,000-entry Manifest.mbdb backup and of a 200,000-entry Manifest.db backup against a
// Python peer (sqlite3, struct, hashlib, os.stat, json) writing the same view of the same folders. Ends with
// "ios_backup_view: ratio R (needs >= 2.0)", R being the peer's time over ours for both views together; exits 1
// when the bound fails or the two views differ in length.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "common/BenchKit.h"
#include "Kelvoro/DatabaseParse/Backup/IOSBackupParse.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

constexpr int kEntries = 200000;
constexpr int kRuns = 5;  // alternating; the median of each side counts
constexpr double kRequiredRatio = 2.0;

double Ours(const std::string& folder, size_t& length) {
  const auto start = std::chrono::steady_clock::now();
  CIOSBackupParse reader;
  std::string json;
  const bool ok = reader.LoadBackupView(folder, json);
  const double seconds = bench::Seconds(start);
  length = ok ? json.size() : 0;
  return seconds;
}

double Peer(const std::string& folder, size_t& length) {
  std::string out;
  double seconds = -1;
  if (!bench::ProgramOutput({"python3", TAVRO_BENCH_PEER, "view", folder.c_str()}, out) ||
      std::sscanf(out.c_str(), "%lf %zu", &seconds, &length) != 2)
    seconds = -1;
  return seconds;
}

}  // namespace

int main() {
  char folder[] = "/tmp/ios-backup-view-XXXXXX";
  if (!mkdtemp(folder))
    return 2;
  CMobileExportFun::get_instance()->Init();
  const std::string entries = std::to_string(kEntries);
  bool ok = bench::RunProgram({"python3", TAVRO_BENCH_PEER, "make", folder, entries.c_str()}) == 0;
  std::vector<double> ours, peer;
  for (int run = 0; ok && run < kRuns; ++run) {
    double ourTime = 0, peerTime = 0;
    for (const char* form : {"mbdb", "db"}) {
      const std::string backup = std::string(folder) + "/" + form;
      size_t ourLength = 0, peerLength = 0;
      ourTime += Ours(backup, ourLength);
      const double seconds = Peer(backup, peerLength);
      peerTime += seconds;
      ok = ok && seconds > 0 && ourLength > 0 && ourLength == peerLength;
      std::printf("run %d %s: ours %zu bytes, python %zu bytes\n", run + 1, form, ourLength, peerLength);
    }
    ours.push_back(ourTime);
    peer.push_back(peerTime);
    std::printf("run %d: ours %.3f s, python %.3f s\n", run + 1, ourTime, peerTime);
  }
  bench::RunProgram({"rm", "-rf", folder});
  if (!ok) {
    std::printf("the two views disagree or one failed\n");
    return 1;
  }
  const double ratio = bench::Median(peer) / bench::Median(ours);
  return bench::ReportRatio("ios_backup_view", ratio, bench::Bound::AtLeast, kRequiredRatio) ? 0 : 1;
}
