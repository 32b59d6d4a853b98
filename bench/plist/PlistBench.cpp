// Benchmark: a 50 MiB binary property list read into CVariant and written back, against libplist alone.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include <plist/plist.h>

#include "Kelvoro/CoreFoundation.h"
#include "Kelvoro/MobileExportFun.h"

namespace {

const size_t kTargetBytes = 50u << 20;
const int kRecordsPerGroup = 1000;
const int kRounds = 1;  // libplist's binary writer alone takes about 30 s for this list
const size_t kPhotoBytes = 1024;

struct InterPlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using InterPlist = std::unique_ptr<void, InterPlistFree>;

// One record (about 1.2 KiB): strings, integers, a date, data and a nested array and dictionary; all values distinct.
plist_t MakeRecord(long long n) {
  const std::string id = std::to_string(n);
  plist_t record = plist_new_dict();
  plist_dict_set_item(record, "Name", plist_new_string(("Contact number " + id).c_str()));
  plist_dict_set_item(record, "Mail", plist_new_string(("user" + id + "@example.com").c_str()));
  plist_dict_set_item(record, "Id", plist_new_uint(static_cast<uint64_t>(n * 7919)));
  plist_dict_set_item(record, "Offset", plist_new_uint(static_cast<uint64_t>(-n)));
  plist_dict_set_item(record, "Modified", plist_new_date(static_cast<int32_t>(600000000 + n), 0));
  std::string blob(kPhotoBytes, '\0');
  for (size_t i = 0; i < blob.size(); ++i) blob[i] = static_cast<char>((n * 31 + i * 17) & 0xFF);
  plist_dict_set_item(record, "Photo", plist_new_data(blob.data(), blob.size()));
  plist_t phones = plist_new_array();
  for (int k = 0; k < 3; ++k) {
    plist_t phone = plist_new_dict();
    plist_dict_set_item(phone, "Label", plist_new_string(k ? "work" : "mobile"));
    plist_dict_set_item(phone, "Number", plist_new_string(("+49 30 " + id + std::to_string(k)).c_str()));
    plist_array_append_item(phones, phone);
  }
  plist_dict_set_item(record, "Phones", phones);
  return record;
}

// Groups of records under one dictionary, enough for a binary list of at least kTargetBytes.
std::string MakeBinaryList() {
  InterPlist sample(plist_new_array());
  for (int i = 0; i < kRecordsPerGroup; ++i) plist_array_append_item(sample.get(), MakeRecord(i));
  char* bytes = nullptr;
  uint32_t length = 0;
  plist_to_bin(sample.get(), &bytes, &length);
  plist_to_bin_free(bytes);
  const long long groups = static_cast<long long>(kTargetBytes / (length ? length : 1)) + 1;

  InterPlist root(plist_new_dict());
  long long n = 0;
  for (long long g = 0; g < groups; ++g) {
    plist_t group = plist_new_array();
    for (int i = 0; i < kRecordsPerGroup; ++i) plist_array_append_item(group, MakeRecord(n++));
    plist_dict_set_item(root.get(), ("Group " + std::to_string(g)).c_str(), group);
  }
  bytes = nullptr;
  length = 0;
  plist_to_bin(root.get(), &bytes, &length);
  std::string list(bytes ? bytes : "", bytes ? length : 0);
  plist_to_bin_free(bytes);
  return list;
}

double Seconds(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
  CMobileExportFun::get_instance()->Init();
  const std::string list = MakeBinaryList();
  if (list.size() < kTargetBytes) {
    std::fprintf(stderr, "generated list has only %zu bytes\n", list.size());
    return 1;
  }
  double oursRead = 1e9, oursWrite = 1e9, plainRead = 1e9, plainWrite = 1e9;
  size_t oursBytes = 0, plainBytes = 0;
  for (int round = 0; round < kRounds; ++round) {
    auto start = std::chrono::steady_clock::now();
    CVariant value;
    CCoreFoundation::ManagedPropertyListFromXMLData(reinterpret_cast<const unsigned char*>(list.data()),
                                                    static_cast<int>(list.size()), &value);
    oursRead = std::min(oursRead, Seconds(start));
    start = std::chrono::steady_clock::now();
    CVariant written;
    CCoreFoundation::CreatePlistBinaryData(value, written, false);
    oursWrite = std::min(oursWrite, Seconds(start));
    oursBytes = written.m_vType == VariantType_Buffer ? static_cast<size_t>(written.m_nBufLen) : 0;

    start = std::chrono::steady_clock::now();
    plist_t root = nullptr;
    plist_from_bin(list.data(), static_cast<uint32_t>(list.size()), &root);
    InterPlist hold(root);
    plainRead = std::min(plainRead, Seconds(start));
    start = std::chrono::steady_clock::now();
    char* bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(root, &bytes, &length);
    plainWrite = std::min(plainWrite, Seconds(start));
    plist_to_bin_free(bytes);
    plainBytes = bytes ? length : 0;
  }
  if (oursBytes == 0 || plainBytes == 0) {
    std::fprintf(stderr, "a list was not read or written back (ours %zu bytes, libplist %zu bytes)\n", oursBytes,
                 plainBytes);
    return 1;
  }
  const double ours = oursRead + oursWrite, plain = plainRead + plainWrite, ratio = ours / plain;
  std::printf("binary list: %.1f MiB, written back: ours %.1f MiB, libplist %.1f MiB; best of %d round(s)\n",
              list.size() / 1048576.0, oursBytes / 1048576.0, plainBytes / 1048576.0, kRounds);
  std::printf("CVariant read + write:  %.3f s (read %.3f s, write %.3f s)\n", ours, oursRead, oursWrite);
  std::printf("libplist read + write:  %.3f s (read %.3f s, write %.3f s)\n", plain, plainRead, plainWrite);
  std::printf("ours / libplist:        %.2f (limit 2.00)\n", ratio);
  return ratio <= 2.0 ? 0 : 1;
}
