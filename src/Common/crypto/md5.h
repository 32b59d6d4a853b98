// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104) over a caller-owned context, computed by OpenSSL.
// Reentrant: each computation works on its own context.
#pragma once

#include <memory>

namespace zu {
namespace crypto {

// One running digest or MAC; md5_starts or md5_hmac_starts begins it, the finish call ends it.
struct md5_context {
  md5_context();
  ~md5_context();
  md5_context(const md5_context&) = delete;
  md5_context& operator=(const md5_context&) = delete;

  struct state;
  std::unique_ptr<state> running;
};

void md5_starts(md5_context* ctx);
// A null input or a length of 0 adds nothing.
void md5_update(md5_context* ctx, const unsigned char* input, unsigned length);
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
