// brevisk: signs an iTunes database file in place for one device.
//
//   brevisk DATABASE DEVICE-ID SCHEME
//
// DEVICE-ID is the device identifier as 40 hex digits (its 20 bytes), SCHEME the checksum scheme ("3").
// The key is the hex text of the environment variable BREVISK_KEY; it is never taken from the arguments.
// The signature is HMAC-SHA256 of the 20 identifier bytes followed by the whole file with the signature
// field zeroed, stored in that field: the 32 bytes at offset 192 of the root record's header, so only
// databases whose header is at least 224 bytes long can be signed. It is this system's own signature:
// real phones do not accept it.
//
// Exit status: 0 signed, 2 usage, 3 no usable key, 4 the file cannot be read, signed or written.
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "TextUtility.h"

namespace {

constexpr size_t kSignatureAt = 192;
constexpr size_t kSignatureBytes = 32;
constexpr size_t kIdBytes = 20;
constexpr size_t kMaxFileBytes = size_t(2) << 30;

// The bytes of an even-length hex text; false for anything else.
bool FromHex(const char* text, std::vector<unsigned char>& bytes) {
  const size_t length = text ? std::strlen(text) : 0;
  bytes.resize(length / 2);
  return length > 0 &&
         zu::text::format_utility_t<char>::hex_string_to_bytes(text, static_cast<unsigned>(length), bytes.data(),
                                                               static_cast<unsigned>(bytes.size())) == length / 2;
}

bool ReadFile(const char* path, std::vector<unsigned char>& bytes) {
  std::FILE* file = std::fopen(path, "rb");
  if (!file)
    return false;
  bool ok = std::fseek(file, 0, SEEK_END) == 0;
  const long size = ok ? std::ftell(file) : -1;
  ok = ok && size >= 0 && static_cast<size_t>(size) <= kMaxFileBytes && std::fseek(file, 0, SEEK_SET) == 0;
  if (ok) {
    bytes.resize(static_cast<size_t>(size));
    ok = bytes.empty() || std::fread(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
  std::fclose(file);
  return ok;
}

bool WriteSignature(const char* path, const unsigned char* signature) {
  std::FILE* file = std::fopen(path, "r+b");
  if (!file)
    return false;
  bool ok = std::fseek(file, static_cast<long>(kSignatureAt), SEEK_SET) == 0 &&
            std::fwrite(signature, 1, kSignatureBytes, file) == kSignatureBytes;
  return std::fclose(file) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || std::strcmp(argv[3], "3") != 0) {
    std::fprintf(stderr, "usage: brevisk DATABASE DEVICE-ID 3\n");
    return 2;
  }
  std::vector<unsigned char> key, id, file;
  if (!FromHex(std::getenv("BREVISK_KEY"), key)) {
    std::fprintf(stderr, "brevisk: no usable key in BREVISK_KEY\n");
    return 3;
  }
  if (!FromHex(argv[2], id) || id.size() != kIdBytes) {
    std::fprintf(stderr, "brevisk: the device id is not %zu bytes of hex\n", kIdBytes);
    return 2;
  }
  if (!ReadFile(argv[1], file) || file.size() < kSignatureAt + kSignatureBytes || std::memcmp(file.data(), "mhbd", 4) ||
      (file[4] | file[5] << 8 | file[6] << 16 | static_cast<size_t>(file[7]) << 24) < kSignatureAt + kSignatureBytes) {
    std::fprintf(stderr, "brevisk: %s is no database with room for a signature\n", argv[1]);
    return 4;
  }
  std::memset(file.data() + kSignatureAt, 0, kSignatureBytes);
  file.insert(file.begin(), id.begin(), id.end());
  unsigned char signature[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const bool made = HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), file.data(), file.size(), signature,
                         &length) != nullptr &&
                    length == kSignatureBytes;
  if (!made || !WriteSignature(argv[1], signature)) {
    std::fprintf(stderr, "brevisk: %s could not be signed\n", argv[1]);
    return 4;
  }
  return 0;
}
