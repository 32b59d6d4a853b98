// Benchmark: a 50,000-track iTunes database body read into the record tree and written back, against the
// Python reference reader and writer of the tests on the same file; and our peak resident memory.
#include <json/json.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "Kelvoro/DatabaseParse/iTunesCDB/ITunesMHSD.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"
#include "ProcessRun.h"
#include "filesystem/file_utility.h"

namespace {

const int kTracks = 50000;
const int kRounds = 2;
const double kNeedsRead = 3.0;
const double kNeedsWrite = 3.0;
const double kMemoryBudgetMiB = 400.0;

typedef CBaseDatabaseElement::Ptr Ptr;

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

bool ReadBody(CIOSDevice& device, const std::string& path, std::vector<Ptr>& sets) {
  CBinaryReader reader;
  reader.LoadFile(path);
  return CITunesMHSD::ReadSets(reader, &device, sets);
}

void WriteBody(const std::string& path, const std::vector<Ptr>& sets) {
  CBinaryWriter writer;
  writer.LoadFile(path);
  for (const Ptr& set : sets)
    set->Write(writer);
}

double PeakMiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss / 1024.0;
}

// The peer's standard output; empty when it failed.
std::string RunPeer(const std::vector<std::string>& args) {
  std::vector<std::string> argv = {TAVRO_PYTHON, TAVRO_BENCH_PEER};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  zu::process::RunOptions options;
  options.output = &output;
  return zu::process::Run(argv, zu::process::kNoTimeLimit, options).Succeeded() ? output : std::string();
}

bool Bound(const char* name, double ratio, const char* sense, double needs) {
  std::printf("%s: ratio %.2f (needs %s %.2f)\n", name, ratio, sense, needs);
  return sense[0] == '>' ? ratio >= needs : ratio <= needs;
}

}  // namespace

int main() {
  char folder[] = "/tmp/media-db-bench-XXXXXX";
  if (!mkdtemp(folder))
    return 2;
  const std::string body = std::string(folder) + "/body", ours = std::string(folder) + "/ours",
                    theirs = std::string(folder) + "/theirs";
  RunPeer({"make", std::to_string(kTracks), body});
  if (zu::filesystem::file_utility::get_filesize(body.c_str()) <= 0) {
    std::fprintf(stderr, "the peer did not make the body\n");
    return 2;
  }
  std::printf("body: %d tracks, %lld bytes\n", kTracks, zu::filesystem::file_utility::get_filesize(body.c_str()));

  double read = 1e9, write = 1e9;
  for (int round = 0; round < kRounds; ++round) {
    CIOSDevice device(nullptr);
    std::vector<Ptr> sets;
    auto start = std::chrono::steady_clock::now();
    if (!ReadBody(device, body, sets)) {
      std::fprintf(stderr, "our reader refused the body\n");
      return 2;
    }
    read = std::min(read, Seconds(start));
    start = std::chrono::steady_clock::now();
    WriteBody(ours, sets);
    write = std::min(write, Seconds(start));
  }
  const double peak = PeakMiB();
  const bool same = zu::filesystem::file_utility::get_filesize(ours.c_str()) ==
                    zu::filesystem::file_utility::get_filesize(body.c_str());

  Json::Value peer;
  std::string errors;
  std::unique_ptr<Json::CharReader> parser(Json::CharReaderBuilder().newCharReader());
  const std::string answer = RunPeer({"body", body, theirs});
  if (!parser->parse(answer.data(), answer.data() + answer.size(), &peer, &errors) || !peer.isObject()) {
    std::fprintf(stderr, "the peer gave no times\n");
    return 2;
  }
  std::printf("read:  ours %.3f s, reference %.3f s\n", read, peer["read"].asDouble());
  std::printf("write: ours %.3f s, reference %.3f s\n", write, peer["write"].asDouble());
  std::printf("our peak resident memory: %.1f MiB\n", peak);
  std::printf("written back the same size: %s\n", same ? "yes" : "no");
  bool ok = same;
  ok &= Bound("media_db_body_read", peer["read"].asDouble() / read, ">=", kNeedsRead);
  ok &= Bound("media_db_body_write", peer["write"].asDouble() / write, ">=", kNeedsWrite);
  ok &= Bound("media_db_body_memory", peak / kMemoryBudgetMiB, "<=", 1.0);
  for (const std::string& file : {body, ours, theirs})
    std::remove(file.c_str());
  rmdir(folder);
  return ok ? 0 : 1;
}
