// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104) over a caller-owned context.
// Reentrant: each computation works on its own context.
#pragma once

#include <cstdint>

namespace zu {
namespace crypto {

struct md5_context {
  uint64_t total[2];  // byte count: low 32 bits, then the carries out of it
  uint64_t state[4];  // chaining values A, B, C, D (32 bits each)
  unsigned char buffer[64];
  unsigned char ipad[64];
  unsigned char opad[64];
};

void md5_starts(md5_context* ctx);
void md5_update(md5_context* ctx, const unsigned char* input, unsigned length);
void md5_process(md5_context* ctx, const unsigned char data[64]);
void md5_finish(md5_context* ctx, unsigned char output[16]);
// A null input or a length of 0 leaves the output untouched.
void md5_data(const unsigned char* input, unsigned length, unsigned char output[16]);
// 0 on success, 3 for a null or empty path, 2 for a read error, 1 when the file cannot be opened.
int md5_file(const char* path, unsigned char output[16]);

// A null key or a key length of 0 leaves the context untouched.
void md5_hmac_starts(md5_context* ctx, const unsigned char* key, unsigned keyLength);
void md5_hmac_update(md5_context* ctx, const unsigned char* input, unsigned length);
void md5_hmac_finish(md5_context* ctx, unsigned char output[16]);
// A null or empty key or message leaves the output untouched.
void md5_hmac_data(const unsigned char* key, unsigned keyLength, const unsigned char* input, unsigned length,
                   unsigned char output[16]);

struct md5 {
  static void hash_data(const unsigned char* input, unsigned length, unsigned char output[16]);
};

}  // namespace crypto
}  // namespace zu
