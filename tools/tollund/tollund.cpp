// tollund: makes the signature file of a media Sync plist.
//
//   tollund GRAPPA-FILE PLIST SIGNATURE-FILE
//
// The signature is the HMAC-SHA256 of the plist file's bytes, keyed with the bytes of the phone's Grappa file;
// its 32 bytes replace whatever SIGNATURE-FILE held. It is this system's own signature: real phones do not
// accept it.
//
// Exit status: 0 signed, 2 usage, 3 the Grappa file cannot be read, 4 the plist cannot be read, 5 the signature
// cannot be made or written.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <vector>

namespace {

constexpr size_t kSignatureBytes = 32;
constexpr size_t kMaxKeyBytes = size_t(1) << 20;
constexpr size_t kMaxPlistBytes = size_t(1) << 30;

// The whole file; false when it cannot be read or is longer than limit.
bool ReadFile(const char* path, size_t limit, std::vector<unsigned char>& bytes) {
  std::FILE* file = path[0] ? std::fopen(path, "rb") : nullptr;
  if (!file)
    return false;
  bytes.clear();
  unsigned char block[65536];
  bool ok = true;
  for (size_t n; ok && (n = std::fread(block, 1, sizeof(block), file)) > 0;) {
    ok = bytes.size() + n <= limit;
    if (ok)
      bytes.insert(bytes.end(), block, block + n);
  }
  ok = ok && !std::ferror(file);
  std::fclose(file);
  return ok;
}

bool WriteFile(const char* path, const unsigned char* bytes, size_t count) {
  std::FILE* file = std::fopen(path, "wb");
  if (!file)
    return false;
  const bool ok = std::fwrite(bytes, 1, count, file) == count;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: tollund GRAPPA-FILE PLIST SIGNATURE-FILE\n");
    return 2;
  }
  std::vector<unsigned char> key, plist;
  if (!ReadFile(argv[1], kMaxKeyBytes, key)) {
    std::fprintf(stderr, "tollund: the Grappa file cannot be read\n");
    return 3;
  }
  if (!ReadFile(argv[2], kMaxPlistBytes, plist)) {
    std::fprintf(stderr, "tollund: %s cannot be read\n", argv[2]);
    return 4;
  }
  unsigned char signature[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  static const unsigned char kNoKey = 0;
  const bool made = HMAC(EVP_sha256(), key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()),
                         plist.empty() ? &kNoKey : plist.data(), plist.size(), signature, &length) != nullptr &&
                    length == kSignatureBytes;
  if (!made || !WriteFile(argv[3], signature, kSignatureBytes)) {
    std::fprintf(stderr, "tollund: %s could not be written\n", argv[3]);
    return 5;
  }
  return 0;
}
