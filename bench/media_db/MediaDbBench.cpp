// Benchmark: a 50,000-track iTunes database read into the record tree and written back, as a body (the row of
// data sets) and as a whole file (inflated when read, deflated when saved), against the Python reference reader
// and writer of the tests on the same files; and our peak resident memory of each.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <json/json.h>

#include "common/BenchKit.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesCDB.h"
#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ProcessRun.h"
#include "filesystem/file_utility.h"

namespace {

const int kTracks = 50000;
const int kRounds = 2;

struct Phase {
  const char* name;
  const char* peerCommand;
  double needsRead, needsWrite, memoryBudgetMiB;
  // Reads the file into a tree and writes the tree; false when the reader refused the file.
  std::function<bool(CIOSDevice&, const std::string&, const std::string&, double&, double&)> run;
};

typedef CBaseDatabaseElement::Ptr Ptr;

using bench::Seconds;

bool RunBody(CIOSDevice& device, const std::string& in, const std::string& out, double& read, double& write) {
  std::vector<Ptr> sets;
  auto start = std::chrono::steady_clock::now();
  {
    CBinaryReader reader;
    reader.LoadFile(in);
    if (!CITunesMHSD::ReadSets(reader, &device, sets))
      return false;
  }
  read = Seconds(start);
  start = std::chrono::steady_clock::now();
  {
    CBinaryWriter writer;
    writer.LoadFile(out);
    for (const Ptr& set : sets)
      set->Write(writer);
  }
  write = Seconds(start);
  return true;
}

bool RunFile(CIOSDevice& device, const std::string& in, const std::string& out, double& read, double& write) {
  CITunesCDB database(&device);
  auto start = std::chrono::steady_clock::now();
  {
    CBinaryReader reader;
    reader.LoadFile(in);
    if (!database.Read(reader))
      return false;
  }
  read = Seconds(start);
  start = std::chrono::steady_clock::now();
  if (!database.WriteFile(out))
    return false;
  write = Seconds(start);
  return true;
}

// Peak resident memory since the last reset, in MiB.
double PeakMiB() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0)
      return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// The peer's standard output; empty when it failed.
std::string RunPeer(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TAVRO_PYTHON, TAVRO_BENCH_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  zu::process::RunOptions options;
  options.output = &output;
  return zu::process::Run(argv, zu::process::kNoTimeLimit, options).Succeeded() ? output : std::string();
}

bool Bound(const std::string& name, double ratio, const char* sense, double needs) {
  std::printf("%s: ratio %.2f (needs %s %.2f)\n", name.c_str(), ratio, sense, needs);
  return sense[0] == '>' ? ratio >= needs : ratio <= needs;
}

long long Size(const std::string& path) { return zu::filesystem::file_utility::get_filesize(path.c_str()); }

// Our best read and write of the file, then the peer's on the same file; the bound lines.
bool Measure(const Phase& phase, const std::string& in, const std::string& folder) {
  const std::string ours = folder + "/ours", theirs = folder + "/theirs";
  double read = 1e9, write = 1e9;
  ResetPeak();
  for (int round = 0; round < kRounds; ++round) {
    CIOSDevice device(nullptr);
    double r = 0, w = 0;
    if (!phase.run(device, in, ours, r, w)) {
      std::fprintf(stderr, "%s: our reader refused the file\n", phase.name);
      return false;
    }
    read = std::min(read, r);
    write = std::min(write, w);
  }
  const double peak = PeakMiB();
  Json::Value peer;
  std::string errors;
  std::unique_ptr<Json::CharReader> parser(Json::CharReaderBuilder().newCharReader());
  const std::string answer = RunPeer({phase.peerCommand, in, theirs});
  if (!parser->parse(answer.data(), answer.data() + answer.size(), &peer, &errors) || !peer.isObject()) {
    std::fprintf(stderr, "%s: the peer gave no times\n", phase.name);
    return false;
  }
  std::printf("%s read:  ours %.3f s, reference %.3f s\n", phase.name, read, peer["read"].asDouble());
  std::printf("%s write: ours %.3f s, reference %.3f s (%lld and %lld bytes)\n", phase.name, write,
              peer["write"].asDouble(), Size(ours), Size(theirs));
  std::printf("%s: our peak resident memory %.1f MiB\n", phase.name, peak);
  const std::string name = std::string("media_db_") + phase.name;
  bool ok = Size(ours) > 0;
  ok &= Bound(name + "_read", peer["read"].asDouble() / read, ">=", phase.needsRead);
  ok &= Bound(name + "_write", peer["write"].asDouble() / write, ">=", phase.needsWrite);
  // Our peak over the memory budget.
  ok &= Bound(name + "_memory", peak / phase.memoryBudgetMiB, "<=", 1.0);
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
  return ok;
}

}  // namespace

int main() {
  char folder[] = "/tmp/media-db-bench-XXXXXX";
  if (!mkdtemp(folder))
    return 2;
  const std::string body = std::string(folder) + "/body", file = std::string(folder) + "/file";
  RunPeer({"make", std::to_string(kTracks), body});
  RunPeer({"wrap", body, file});
  if (Size(body) <= 0 || Size(file) <= 0) {
    std::fprintf(stderr, "the peer did not make the files\n");
    return 2;
  }
  std::printf("%d tracks: body %lld bytes, file %lld bytes\n", kTracks, Size(body), Size(file));
  const Phase phases[] = {{"body", "body", 3.0, 3.0, 400.0, RunBody}, {"file", "file", 2.0, 2.0, 600.0, RunFile}};
  bool ok = true;
  for (const Phase& phase : phases)
    ok &= Measure(phase, phase.name == std::string("body") ? body : file, folder);
  std::remove(body.c_str());
  std::remove(file.c_str());
  rmdir(folder);
  return ok ? 0 : 1;
}
