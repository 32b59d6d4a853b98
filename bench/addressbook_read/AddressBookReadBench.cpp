// Benchmark: CBackupContactDB::LoadDB of 20,000 contacts (3 phones, 2 e-mails and 1 address each) and 100,000
// QueryNameByNumber calls, against Python's sqlite3 module running the same statements and normalisation on
// the same file. Ends with "addressbook_read: ratio R (needs >= 1.0)", R being the peer's time over ours;
// exits 1 when the bound fails.
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "common/BenchKit.h"
#include "common/BenchSqlite.h"
#include "Kelvoro/DatabaseParse/Backup/BackupContactDB.h"

namespace {

constexpr int kContacts = 20000;
constexpr int kQueries = 100000;
constexpr int kRuns = 3;  // alternating; the median of each side counts
constexpr double kRequiredRatio = 1.0;

// Numbers looked up: stored ones in other spellings, and some that nobody has.
std::vector<std::string> MakeQueries() {
  std::vector<std::string> numbers;
  for (int q = 0; q < kQueries; ++q) {
    // 7919 shares no factor with 20000, so any 20,000 queries in a row reach each contact once, in
    // scattered order. Query 3 gives 23757 % 20000 + 1 = 3758.
    const int contact = 1 + (q * 7919) % kContacts;
    switch (q % 4) {
      case 0:
        // Queries 0, 4 and 8 pass 0, 1 and 2, so the three variants take turns.
        numbers.push_back(bench::Number(contact, q % 3));
        break;
      case 1:
        // Adding ten million fixes the tail at eight digits: contact 42 gives 13810000042.
        numbers.push_back("138" + std::to_string(10000000 + contact));
        break;
      case 2:
        numbers.push_back("+86 999-" + std::to_string(q));
        break;
      default: {
        char text[24];
        std::snprintf(text, sizeof text, "020-%08d", contact);
        numbers.push_back(text);
        break;
      }
    }
  }
  return numbers;
}

// The time covers construction, loading and all lookups. The contact count and the number of names
// found are returned so that main can compare them with the peer's.
double Ours(const std::string& path, const std::vector<std::string>& numbers, size_t& contacts, int& found) {
  const auto start = std::chrono::steady_clock::now();
  CBackupContactDB reader;
  reader.LoadDB(path);
  found = 0;
  for (const std::string& number : numbers) {
    // A fresh string for each lookup keeps an earlier name from being counted again.
    std::string name;
    reader.QueryNameByNumber(number, name);
    found += !name.empty();
  }
  contacts = reader.m_listContacts.size();
  return bench::Seconds(start);
}

double Peer(const std::string& path, const std::string& numbers, size_t& contacts, int& found) {
  std::string out;
  double seconds = -1;
  unsigned long count = 0;
  // The script reports its own seconds, so the process is not timed here. A failed run or
  // unreadable output gives -1, which main rejects.
  if (!bench::ProgramOutput({"python3", TAVRO_BENCH_PEER, path.c_str(), numbers.c_str()}, out) ||
      std::sscanf(out.c_str(), "%lf %lu %d", &seconds, &count, &found) != 3)
    seconds = -1;
  contacts = count;
  return seconds;
}

}  // namespace

int main() {
  char folder[] = "/tmp/addressbook-bench-XXXXXX";
  // Exit code 2 means the folder could not be made, as opposed to 1 for a failed comparison or
  // bound.
  if (!mkdtemp(folder))
    return 2;
  const std::string path = std::string(folder) + "/AddressBook.sqlitedb";
  const std::string numbersPath = std::string(folder) + "/numbers.txt";
  bench::MakeAddressBook(path, kContacts);
  const std::vector<std::string> numbers = MakeQueries();
  {
    std::ofstream out(numbersPath);
    // No newline follows the last number, so splitting the file at newlines gives no extra empty
    // entry.
    for (size_t i = 0; i < numbers.size(); ++i)
      out << numbers[i] << (i + 1 < numbers.size() ? "\n" : "");
  }
  std::vector<double> ours, peer;
  bool agree = true;
  for (int run = 0; run < kRuns; ++run) {
    size_t ourContacts = 0, peerContacts = 0;
    int ourFound = 0, peerFound = 0;
    ours.push_back(Ours(path, numbers, ourContacts, ourFound));
    peer.push_back(Peer(path, numbersPath, peerContacts, peerFound));
    // Times count only if both sides did the same work: equal contact and name counts in each run,
    // and all 20,000 contacts loaded.
    agree = agree && peer.back() > 0 && ourContacts == peerContacts && ourFound == peerFound &&
            ourContacts == static_cast<size_t>(kContacts);
    std::printf("run %d: ours %.3f s, python %.3f s (%zu contacts, %d numbers named)\n", run + 1, ours.back(),
                peer.back(), ourContacts, ourFound);
  }
  // Cleanup comes before the verdict so that each return below leaves nothing behind. The files go
  // first because rmdir removes only an empty folder.
  std::remove(path.c_str());
  std::remove(numbersPath.c_str());
  rmdir(folder);
  if (!agree) {
    std::printf("the two reads disagree\n");
    return 1;
  }
  // The peer's time is on top, so 3.0 s against our 1.5 s gives 2.0 and a larger ratio is better.
  const double ratio = bench::Median(peer) / bench::Median(ours);
  return bench::ReportRatio("addressbook_read", ratio, bench::Bound::AtLeast, kRequiredRatio) ? 0 : 1;
}
