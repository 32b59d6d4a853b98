// Benchmark: 2 GiB of stored files of a Manifest.db backup through the decryption walk with the host's test function
// (AES-256-CTR per 50 MiB chunk) against `openssl enc -d -aes-256-ctr` on the same files. Ends with
// "ios_backup_decrypt: ratio R (needs >= 0.8)", R being openssl's time over ours; exits 1 when the bound fails or the
// first chunk of a file (counter 0 on both sides) differs.
#include <openssl/sha.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "../../tools/host/TestDecrypt.h"
#include "common/BenchKit.h"
#include "Kelvoro/DatabaseParse/Backup/BackupDecrypt.h"
#include "Kelvoro/DatabaseParse/Backup/BackupMbdb.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

constexpr int kFiles = 8;
// Has to be a whole multiple of the 1 MiB block Make writes, or the stored files come out longer
// than this and main's byte check fails. It is not a multiple of the 50 MiB chunk: 256 = 5 * 50 +
// 6, so each file also has a short last chunk.
constexpr size_t kFileSize = 256u << 20;  // 8 files: 2 GiB
constexpr int kRuns = 3;
constexpr double kRequiredRatio = 0.8;

// Two lowercase digits per byte, high half first: 0x3F gives "3f".
std::string Hex(const unsigned char* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 0xF];
  }
  return hex;
}

// The keyed archive of a file row: a binary property list with "$objects" [ "$null", {ProtectionClass 3},
// {NS.data key} ]; written by hand, object references one byte wide.
std::string Archive(const std::string& key) {
  // An object's number is its position in offsets, so each object's offset is pushed just before
  // its bytes are written. Moving or adding an object changes the numbers that the references in
  // the arrays and dictionaries use.
  std::string out = "bplist00";
  std::vector<size_t> offsets;
  auto ascii = [&](const std::string& text) {
    offsets.push_back(out.size());
    // A marker's low half holds lengths up to 14; 15 means that an integer with the length
    // follows. "ProtectionClass" has exactly 15 characters and so becomes 5F 10 0F and the text.
    if (text.size() < 15) {
      out += static_cast<char>(0x50 | text.size());
    } else {
      out += "\x5F\x10";
      out += static_cast<char>(text.size());
    }
    out += text;
  };
  offsets.push_back(out.size());  // 0: root {"$objects": 1}
  // D1 is a dictionary of one pair: first the key's object number (2), then the value's (1).
  out += "\xD1\x02\x01";
  offsets.push_back(out.size());  // 1: array [3, 4, 7]
  out += "\xA3\x03\x04\x07";
  ascii("$objects");              // 2
  ascii("$null");                 // 3
  offsets.push_back(out.size());  // 4: {ProtectionClass: 3}
  out += "\xD1\x05\x06";
  ascii("ProtectionClass");       // 5
  offsets.push_back(out.size());  // 6: 3
  out += "\x10\x03";
  offsets.push_back(out.size());  // 7: {NS.data: data}
  out += "\xD1\x08\x09";
  ascii("NS.data");               // 8
  offsets.push_back(out.size());  // 9: data
  // The length sits in the marker itself, so the key must stay under 15 bytes; the 8-byte keys
  // from Make give 0x48.
  out += static_cast<char>(0x40 | key.size());
  out += key;
  const size_t table = out.size();
  // One byte per offset, so all objects must start below 256. With an 8-byte key the table itself
  // starts at 73.
  for (size_t offset : offsets)
    out += static_cast<char>(offset);
  // The trailer's numbers are big-endian, so small values go into the last byte of each field. The
  // bytes left at zero include the root's object number, 0.
  std::string trailer(32, '\0');
  trailer[6] = 1;                                   // offset width
  trailer[7] = 1;                                   // reference width
  trailer[15] = static_cast<char>(offsets.size());  // objects
  trailer[31] = static_cast<char>(table);           // table offset
  return out + trailer;
}

// stored and keys run in parallel: entry i of both belongs to the same file, and i also numbers
// the peer's output.
struct Backup {
  std::string folder, manifest;
  std::vector<std::string> stored, keys;
};

bool Make(Backup& backup) {
  backup.manifest = backup.folder + "/backup-decrypted/Manifest.db";
  // SQLite creates the database file but not its folder.
  mkdir((backup.folder + "/backup-decrypted").c_str(), 0700);
  sqlite3* db = nullptr;
  sqlite3_open(backup.manifest.c_str(), &db);
  sqlite3_exec(db, "create table Files (fileID text, domain text, relativePath text, flags integer, file blob)",
               nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into Files values (?1, 'HomeDomain', ?2, 1, ?3)", -1, &insert, nullptr);
  // The fixed seed gives the same file contents each time the benchmark runs.
  std::mt19937_64 random(7);
  std::vector<unsigned long long> block(1 << 17);
  for (int i = 0; i < kFiles; ++i) {
    const std::string rel = "Media/file" + std::to_string(i);
    const std::string name = zu::backup::StoredFileName("HomeDomain", rel);
    mkdir((backup.folder + "/" + name.substr(0, 2)).c_str(), 0700);
    backup.stored.push_back(backup.folder + "/" + name.substr(0, 2) + "/" + name);
    // The explicit length 7 keeps the three zero bytes; without it the string would end after the
    // first byte.
    backup.keys.push_back(std::string("\x03\x00\x00\x00key", 7) + std::to_string(i));
    std::ofstream out(backup.stored.back(), std::ios::binary);
    for (size_t written = 0; written < kFileSize; written += block.size() * 8) {
      for (auto& word : block)
        word = random();
      // Random bytes serve as ciphertext, since CTR mode decrypts any input; correctness is judged
      // by agreement with openssl, not against a known plaintext.
      out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(block.size() * 8));
    }
    const std::string archive = Archive(backup.keys.back());
    sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(insert, 2, rel.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_blob(insert, 3, archive.data(), static_cast<int>(archive.size()), SQLITE_TRANSIENT);
    sqlite3_step(insert);
    sqlite3_reset(insert);
  }
  // sqlite3_close answers busy while a statement is still open, which would make this function
  // return false.
  sqlite3_finalize(insert);
  return sqlite3_close(db) == SQLITE_OK;
}

std::string Output(const std::string& stored, const std::string& folder) {
  const std::string name = stored.substr(stored.rfind('/') + 1);
  return folder + "/backup-decrypted/" + name.substr(0, 2) + "/" + name;
}

// The byte count handed back is how main notices a walk that skipped or cut files.
double Ours(const Backup& backup, unsigned long long& bytes) {
  host::DecryptCounts counts;
  const auto start = std::chrono::steady_clock::now();
  zu::backup::DecryptBackupManifest(backup.manifest, host::TestDecryptChunk, &counts);
  const double seconds = bench::Seconds(start);
  bytes = counts.bytes;
  return seconds;
}

// Starts one openssl process per file, so process start-up counts in the time. SHA-256 turns the
// key, whatever its length, into the 32 bytes AES-256 needs. Returns -1 on a failure, which main's
// test for a positive time catches.
double Peer(const Backup& backup, const std::string& out) {
  const auto start = std::chrono::steady_clock::now();
  for (size_t i = 0; i < backup.stored.size(); ++i) {
    unsigned char key[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(backup.keys[i].data()), backup.keys[i].size(), key);
    const std::string hex = Hex(key, sizeof(key));
    if (bench::RunProgram({"openssl", "enc", "-d", "-aes-256-ctr", "-K", hex.c_str(), "-iv",
                           "00000000000000000000000000000000", "-nosalt", "-in", backup.stored[i].c_str(), "-out",
                           (out + std::to_string(i)).c_str()}) != 0)
      return -1;
  }
  return bench::Seconds(start);
}

// The first chunk of each output equals openssl's (both start at counter 0).
bool Agree(const Backup& backup, const std::string& out) {
  for (size_t i = 0; i < backup.stored.size(); ++i) {
    std::ifstream ours(Output(backup.stored[i], backup.folder), std::ios::binary);
    std::ifstream peer(out + std::to_string(i), std::ios::binary);
    std::vector<char> a(zu::backup::kDecryptChunk), b(zu::backup::kDecryptChunk);
    ours.read(a.data(), static_cast<std::streamsize>(a.size()));
    peer.read(b.data(), static_cast<std::streamsize>(b.size()));
    // The stream tests matter: two missing outputs would leave two equal, zero-filled buffers. A
    // file shorter than one chunk also fails here.
    if (!ours || !peer || a != b)
      return false;
  }
  return true;
}

}  // namespace

int main() {
  char folder[] = "/tmp/ios-backup-decrypt-XXXXXX";
  if (!mkdtemp(folder))
    return 2;
  CMobileExportFun::get_instance()->Init();
  Backup backup;
  backup.folder = folder;
  const std::string peerOut = backup.folder + "/peer-";
  bool ok = Make(backup);
  std::vector<double> ours, peer;
  for (int run = 0; ok && run < kRuns; ++run) {
    unsigned long long bytes = 0;
    ours.push_back(Ours(backup, bytes));
    peer.push_back(Peer(backup, peerOut));
    // Checked after both timings, so the comparison costs neither side. The expected count is 8 *
    // 268,435,456 = 2,147,483,648 bytes.
    ok = peer.back() > 0 && bytes == kFiles * kFileSize && Agree(backup, peerOut);
    std::printf("run %d: ours %.3f s, openssl %.3f s (%llu bytes)\n", run + 1, ours.back(), peer.back(), bytes);
  }
  // Comes before the check of ok so that a failed run also removes its files, which can reach
  // about 6 GiB: the sources and two sets of outputs.
  bench::RunProgram({"rm", "-rf", folder});
  if (!ok) {
    std::printf("the two decryptions disagree or one failed\n");
    return 1;
  }
  // The peer's time is on top, so higher is better for us: 4 s against our 5 s gives 0.8.
  const double ratio = bench::Median(peer) / bench::Median(ours);
  return bench::ReportRatio("ios_backup_decrypt", ratio, bench::Bound::AtLeast, kRequiredRatio) ? 0 : 1;
}
