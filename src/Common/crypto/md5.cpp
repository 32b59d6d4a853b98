// MD5 and HMAC-MD5 through OpenSSL's EVP digest and MAC interfaces.
#include "crypto/md5.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>

#include <cstdio>

namespace zu {
namespace crypto {

namespace {

// Wraps OpenSSL's EVP digest and MAC contexts behind one caller-owned struct, in which at most one
// of two pointers is live: starting a digest drops a MAC in progress, and starting a MAC drops a
// digest. A computation runs start, any number of updates, then finish, which frees the OpenSSL
// context, so the next one must start again. If OpenSSL cannot set a context up, its pointer stays
// null, and later updates and finish return without touching the output. The file and HMAC
// one-shot functions drive these same steps on a local context.
constexpr size_t kMd5Size = 16;
constexpr size_t kFileChunk = 64 * 1024;

struct MdFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
struct MacFree {
  void operator()(EVP_MAC_CTX* ctx) const { EVP_MAC_CTX_free(ctx); }
};
struct MacTypeFree {
  void operator()(EVP_MAC* mac) const { EVP_MAC_free(mac); }
};
struct FileClose {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

// Defined here so that the OpenSSL types stay out of the header; both pointers null means that no
// computation is running.
struct md5_context::state {
  std::unique_ptr<EVP_MD_CTX, MdFree> digest;
  std::unique_ptr<EVP_MAC_CTX, MacFree> mac;
};

md5_context::md5_context() : running(new state) {}

// Defaulted here, where state is a complete type, because unique_ptr needs the full definition to
// delete it.
md5_context::~md5_context() = default;

void md5_starts(md5_context* ctx) {
  ctx->running->mac.reset();
  ctx->running->digest.reset(EVP_MD_CTX_new());
  // EVP calls report success as 1. A context that fails to initialise is dropped, so that update
  // and finish meet a null pointer instead of a half-set context.
  if (ctx->running->digest && EVP_DigestInit_ex(ctx->running->digest.get(), EVP_md5(), nullptr) != 1)
    ctx->running->digest.reset();
}

void md5_update(md5_context* ctx, const unsigned char* input, unsigned length) {
  if (input == nullptr || length == 0 || !ctx->running->digest) return;
  EVP_DigestUpdate(ctx->running->digest.get(), input, length);
}

void md5_finish(md5_context* ctx, unsigned char output[16]) {
  if (!ctx->running->digest) return;
  EVP_DigestFinal_ex(ctx->running->digest.get(), output, nullptr);
  ctx->running->digest.reset();
}

void md5_data(const unsigned char* input, unsigned length, unsigned char output[16]) {
  if (input == nullptr || length == 0) return;
  EVP_Digest(input, length, output, nullptr, EVP_md5(), nullptr);
}

int md5_file(const char* path, unsigned char output[16]) {
  if (path == nullptr || *path == '\0') return 3;
  std::unique_ptr<FILE, FileClose> file(std::fopen(path, "rb"));
  if (!file) return 1;
  md5_context ctx;
  md5_starts(&ctx);
  std::unique_ptr<unsigned char[]> chunk(new unsigned char[kFileChunk]);
  size_t n;
  // fread returns 0 both at the end and on an error, so ferror tells them apart after the loop. A
  // 150000-byte file is hashed in pieces of 65536, 65536 and 18928 bytes.
  while ((n = std::fread(chunk.get(), 1, kFileChunk, file.get())) > 0)
    md5_update(&ctx, chunk.get(), static_cast<unsigned>(n));
  md5_finish(&ctx, output);
  return std::ferror(file.get()) != 0 ? 2 : 0;
}

void md5_hmac_starts(md5_context* ctx, const unsigned char* key, unsigned keyLength) {
  if (key == nullptr || keyLength == 0) return;
  ctx->running->digest.reset();
  // The MAC context holds its own reference to the fetched algorithm, so hmac may be released when
  // this function returns.
  std::unique_ptr<EVP_MAC, MacTypeFree> hmac(EVP_MAC_fetch(nullptr, OSSL_MAC_NAME_HMAC, nullptr));
  ctx->running->mac.reset(hmac ? EVP_MAC_CTX_new(hmac.get()) : nullptr);
  // A mutable array, because the parameter constructor takes a char*; the length 0 passed with it
  // makes OpenSSL measure the string itself.
  char digestName[] = OSSL_DIGEST_NAME_MD5;
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digestName, 0),
                               OSSL_PARAM_construct_end()};
  if (ctx->running->mac && EVP_MAC_init(ctx->running->mac.get(), key, keyLength, params) != 1)
    ctx->running->mac.reset();
}

void md5_hmac_update(md5_context* ctx, const unsigned char* input, unsigned length) {
  if (input == nullptr || length == 0 || !ctx->running->mac) return;
  EVP_MAC_update(ctx->running->mac.get(), input, length);
}

void md5_hmac_finish(md5_context* ctx, unsigned char output[16]) {
  if (!ctx->running->mac) return;
  size_t size = 0;
  EVP_MAC_final(ctx->running->mac.get(), output, &size, kMd5Size);
  ctx->running->mac.reset();
}

void md5_hmac_data(const unsigned char* key, unsigned keyLength, const unsigned char* input, unsigned length,
                   unsigned char output[16]) {
  if (key == nullptr || keyLength == 0 || input == nullptr || length == 0) return;
  md5_context ctx;
  md5_hmac_starts(&ctx, key, keyLength);
  md5_hmac_update(&ctx, input, length);
  md5_hmac_finish(&ctx, output);
}

void md5::hash_data(const unsigned char* input, unsigned length, unsigned char output[16]) {
  md5_data(input, length, output);
}

}  // namespace crypto
}  // namespace zu
