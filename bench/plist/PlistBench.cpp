// Benchmark: a 50 MiB binary property list read into CVariant and written back, against libplist and
// Python's plistlib (a child process reading and writing the same file).
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <boost/filesystem.hpp>
#include <plist/plist.h>

#include "CoreFoundation/CoreFoundation.h"
#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/MobileExportFun.h"
#include "common/BenchKit.h"

namespace {

// MakeBinaryList estimates how many records this takes, and main refuses to run when the written
// list comes out smaller.
const size_t kTargetBytes = 50u << 20;
const int kRecordsPerGroup = 1000;
const int kRounds = 7;  // best of, for every read and write but libplist's writing; the read bound takes the
                        // median of the rounds' ratios
const size_t kPhotoBytes = 1024;
// Both bounds are upper limits on a ratio of times, so lower is better: 0.5 means that our read
// and write together may take at most half of plistlib's time.
const double kReadBound = 1.2;       // our read / libplist's read
const double kRoundTripBound = 0.5;  // our read + write / plistlib's

// A unique_ptr skips its deleter for null, so CFRelease, which must not get a null reference, runs
// just for real objects.
struct InterRelease {
  void operator()(CFTypeRef object) const { CFRelease(object); }
};
using Hold = std::unique_ptr<const void, InterRelease>;

struct InterPlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using InterPlist = std::unique_ptr<void, InterPlistFree>;

// Takes over the caller's reference to value: the dictionary retains it, then the creation
// reference is dropped. Pass a freshly created object and do not release it afterwards; a null
// value would break CFRelease.
void Put(CFMutableDictionaryRef dict, const char* key, CFTypeRef value) {
  CFDictionarySetValue(dict, CFSTR(key), value);
  CFRelease(value);
}

CFStringRef Text(const std::string& text) {
  return CFStringCreateWithCString(nullptr, text.c_str(), kCFStringEncodingUTF8);
}

CFNumberRef Integer(long long value) { return CFNumberCreate(nullptr, kCFNumberSInt64Type, &value); }

// Capacity 0 sets no size limit. The CFType callbacks make the dictionary retain what it stores,
// which Put relies on when it releases the value straight after.
CFMutableDictionaryRef NewDict() {
  return CFDictionaryCreateMutable(nullptr, 0, &kCFTypeDictionaryKeyCallBacks, &kCFTypeDictionaryValueCallBacks);
}

// One record (about 1.2 KiB): strings, integers, a date, data and a nested array of dictionaries.
CFDictionaryRef MakeRecord(long long n) {
  const std::string id = std::to_string(n);
  CFMutableDictionaryRef record = NewDict();
  Put(record, "Name", Text("Contact number " + id));
  Put(record, "Mail", Text("user" + id + "@example.com"));
  // The factor spreads the integers over several stored widths, and Offset adds negative ones,
  // which a binary list keeps in eight bytes.
  Put(record, "Id", Integer(n * 7919));
  Put(record, "Offset", Integer(-n));
  // CFDate counts seconds from the start of 2001, so records lie one second apart from early
  // January 2020 on.
  Put(record, "Modified", CFDateCreate(nullptr, 600000000.0 + n));
  std::string blob(kPhotoBytes, '\0');
  // Byte i of record n is (31n + 17i) mod 256, so byte 2 of record 1 is 31 + 34 = 65. The blobs
  // repeat every 256 records; a writer that stored equal data once would make the list much
  // smaller.
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((n * 31 + i * 17) & 0xFF);
  Put(record, "Photo", CFDataCreate(nullptr, reinterpret_cast<const uint8_t*>(blob.data()), blob.size()));
  CFMutableArrayRef phones = CFArrayCreateMutable(nullptr, 3, &kCFTypeArrayCallBacks);
  for (int k = 0; k < 3; ++k) {
    CFMutableDictionaryRef phone = NewDict();
    Put(phone, "Label", Text(k ? "work" : "mobile"));
    // The index follows the record number, so record 12 gets "+49 30 120", "+49 30 121" and "+49
    // 30 122", and no two phones share a number.
    Put(phone, "Number", Text("+49 30 " + id + std::to_string(k)));
    CFArrayAppendValue(phones, phone);
    CFRelease(phone);
  }
  Put(record, "Phones", phones);
  return record;
}

// Serializes to memory and returns a copy of the bytes, or an empty string when the writer reports
// no bytes written.
std::string Written(CFTypeRef list) {
  Hold stream(CFWriteStreamCreateWithAllocatedBuffers(nullptr, nullptr));
  auto s = static_cast<CFWriteStreamRef>(const_cast<void*>(stream.get()));
  CFWriteStreamOpen(s);
  if (CFPropertyListWriteToStream(list, s, kCFPropertyListBinaryFormat_v1_0, nullptr) <= 0) return {};
  // A Copy function hands over a reference, so Hold releases it; the return below copies the bytes
  // out before that happens.
  Hold data(CFWriteStreamCopyProperty(s, kCFStreamPropertyDataWritten));
  auto d = static_cast<CFDataRef>(data.get());
  return std::string(reinterpret_cast<const char*>(CFDataGetBytePtr(d)), static_cast<size_t>(CFDataGetLength(d)));
}

// Groups of records under one dictionary, enough for a binary list of at least kTargetBytes.
std::string MakeBinaryList() {
  CFMutableDictionaryRef root = NewDict();
  // Frees the whole tree on return, after Written has made its copy.
  Hold hold(root);
  long long n = 0;
  // Each record counts as 1024 + 200 = 1224 bytes. 42,000 records give 51,408,000, still under
  // 52,428,800, and 43,000 give 52,632,000, so the loop ends after 43 groups.
  for (int g = 0; n * (kPhotoBytes + 200) < kTargetBytes; ++g) {
    CFMutableArrayRef group = CFArrayCreateMutable(nullptr, kRecordsPerGroup, &kCFTypeArrayCallBacks);
    for (int i = 0; i < kRecordsPerGroup; ++i) {
      // n runs on across the groups, so each record has its own number.
      CFDictionaryRef record = MakeRecord(n++);
      CFArrayAppendValue(group, record);
      CFRelease(record);
    }
    CFDictionarySetValue(root, Text("Group " + std::to_string(g)), group);
    CFRelease(group);
  }
  return Written(root);
}

// plistlib's best read and write times and its peak memory, or false when the child failed.
bool RunPlistlib(const std::string& path, double* read, double* write, long* peakKiB) {
  // The script repeats its work as often as the other sides do. Its output must match the sscanf
  // format below in all four fields; the results count only when this returns true.
  const std::string rounds = std::to_string(kRounds);
  std::string out;
  unsigned long long bytes = 0;
  return bench::ProgramOutput({"python3", TAVRO_PLISTLIB_PEER, path.c_str(), rounds.c_str()}, out) &&
         std::sscanf(out.c_str(), "read %lf write %lf bytes %llu peak_kib %ld", read, write, &bytes, peakKiB) == 4 &&
         bytes > 0;
}

}  // namespace

int main() {
  using Clock = std::chrono::steady_clock;
  CMobileExportFun::get_instance()->Init();
  const std::string list = MakeBinaryList();
  if (list.size() < kTargetBytes) {
    std::fprintf(stderr, "generated list has only %zu bytes\n", list.size());
    return 1;
  }
  namespace fs = boost::filesystem;
  // The file serves plistlib alone; the other two sides parse the bytes in memory. The random name
  // keeps parallel runs apart.
  const fs::path file = fs::temp_directory_path() / fs::unique_path("plist-bench-%%%%%%%%.bin");
  if (FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(list.data(), 1, list.size(), f);
    std::fclose(f);
  }

  malloc_trim(0);  // each child starts from the same tidy heap

  // Each round reads (and writes) in fresh children, ours and libplist's in turn, so that both meet the
  // same load; the best round counts, and for the read bound the median of the rounds' ratios.
  double oursRead = 1e9, oursWrite = 1e9, plainRead = 1e9, oursBytes = 0;
  std::vector<double> readRatios;
  long oursPeak = 0, plainPeak = 0;
  bool ran = true;
  for (int round = 0; round < kRounds && ran; ++round) {
    // Results leave the child through v, in the order read seconds, write seconds, bytes written;
    // the indexes after the loop's check depend on it.
    bench::Measured ours = bench::InChild([&](std::vector<double>& v) {
      auto start = Clock::now();
      CVariant value;
      CCoreFoundation::ManagedPropertyListFromXMLData(reinterpret_cast<const unsigned char*>(list.data()),
                                                      static_cast<int>(list.size()), &value);
      const double read = bench::Seconds(start);
      start = Clock::now();
      CVariant written;
      CCoreFoundation::CreatePlistBinaryData(value, written, false);
      // A result that is not a buffer counts as 0 bytes, which makes the round fail. Both times
      // are taken before the variants are destroyed, so freeing them is not measured.
      v = {read, bench::Seconds(start), written.m_vType == VariantType_Buffer ? written.m_nBufLen : 0.0};
      return v[2] > 0;
    });
    bench::Measured theirs = bench::InChild([&](std::vector<double>& v) {
      auto start = Clock::now();
      plist_t root = nullptr;
      plist_from_bin(list.data(), static_cast<uint32_t>(list.size()), &root);
      // The clock is read before the holder exists, so freeing the tree stays out of the time, as
      // on our side.
      v = {bench::Seconds(start)};
      InterPlist hold(root);
      return root != nullptr;
    });
    ran = ours.ok && theirs.ok;
    // Leaves before the values of a failed child are used.
    if (!ran) break;
    // Both reads come from the same round, so load that slows both cancels out: 1.2 s over 1.0 s
    // gives the same 1.2 as 0.6 s over 0.5 s.
    readRatios.push_back(ours.values[0] / theirs.values[0]);
    oursRead = std::min(oursRead, ours.values[0]);
    oursWrite = std::min(oursWrite, ours.values[1]);
    oursBytes = ours.values[2];
    plainRead = std::min(plainRead, theirs.values[0]);
    // Memory keeps the worst round, whereas times keep the best.
    oursPeak = std::max(oursPeak, ours.peakKiB);
    plainPeak = std::max(plainPeak, theirs.peakKiB);
  }
  // libplist's binary writer takes about 20 s for this list: one run.
  bench::Measured plainWritten = bench::InChild([&](std::vector<double>& v) {
    plist_t root = nullptr;
    plist_from_bin(list.data(), static_cast<uint32_t>(list.size()), &root);
    InterPlist hold(root);
    // The clock starts after parsing, so this measures writing alone.
    auto start = Clock::now();
    char* out = nullptr;
    uint32_t length = 0;
    if (root) plist_to_bin(root, &out, &length);
    v = {bench::Seconds(start), out ? static_cast<double>(length) : 0.0};
    plist_to_bin_free(out);
    return v[1] > 0;
  });
  double pyRead = 0, pyWrite = 0;
  long pyPeak = 0;
  const bool python = RunPlistlib(file.string(), &pyRead, &pyWrite, &pyPeak);
  boost::system::error_code ec;
  // Removal comes before the failure check, so a failed run cleans up too, and the error code
  // keeps a failed removal from throwing.
  fs::remove(file, ec);
  if (!ran || !plainWritten.ok || !python) {
    std::fprintf(stderr,
                 "a list was not read or written back (ours and libplist %d, libplist writing %d, plistlib %d)\n", ran,
                 plainWritten.ok, python);
    return 1;
  }
  // Read only now, since the check above has established that the child succeeded.
  const double plainWrite = plainWritten.values[0];
  std::printf("binary list: %.1f MiB, written back by ours %.1f MiB, libplist %.1f MiB; best of %d rounds\n",
              list.size() / 1048576.0, oursBytes / 1048576.0, plainWritten.values[1] / 1048576.0, kRounds);
  // The round trip adds the best read and the best write, which may come from different rounds.
  std::printf("%-10s read %7.3f s  write %7.3f s  round trip %7.3f s  peak %6ld MiB\n", "CVariant", oursRead, oursWrite,
              oursRead + oursWrite, oursPeak / 1024);
  // libplist's peak covers its reading children and the single writing child.
  std::printf("%-10s read %7.3f s  write %7.3f s  round trip %7.3f s  peak %6ld MiB\n", "libplist", plainRead,
              plainWrite, plainRead + plainWrite, std::max(plainPeak, plainWritten.peakKiB) / 1024);
  std::printf("%-10s read %7.3f s  write %7.3f s  round trip %7.3f s  peak %6ld MiB\n", "plistlib", pyRead, pyWrite,
              pyRead + pyWrite, pyPeak / 1024);
  std::printf("(peaks include the list and the process each path starts from)\n");
  std::printf("read ratios of the rounds: median %.3f, best reads' ratio %.3f\n", bench::Median(readRatios),
              oursRead / plainRead);
  bool met = bench::ReportRatio("plist read vs libplist", bench::Median(readRatios), bench::Bound::AtMost, kReadBound);
  // The call stands before "&& met" so that this ratio is reported even when the read bound
  // failed; the other order would skip it. For example, (0.5 + 0.5) / (1.5 + 1.0) = 0.4 is within
  // the bound.
  met = bench::ReportRatio("plist round trip vs plistlib", (oursRead + oursWrite) / (pyRead + pyWrite),
                           bench::Bound::AtMost, kRoundTripBound) &&
        met;
  return met ? 0 : 1;
}
