// The test decrypt function of the host's --decrypt and of bench/ios_backup_decrypt: each chunk through
// AES-256-CTR from counter 0 under the SHA-256 of the file's key material (OpenSSL).
#pragma once

#include <string>

namespace host {

// What the function was given; the context of its calls.
struct DecryptCounts {
  unsigned long long calls = 0;
  unsigned long long bytes = 0;
};

// A malloc'ed block of the chunk's plain bytes, null when OpenSSL fails; context is a DecryptCounts.
unsigned char* TestDecryptChunk(unsigned char* block, int length, std::string& key, void* context, int& flag);

}  // namespace host
