// MD5 (RFC 1321) and HMAC-MD5 (RFC 2104).
#include "crypto/md5.h"

#include <cstdio>
#include <cstring>

namespace zu {
namespace crypto {

namespace {

const unsigned kBlock = 64;

uint32_t InterLoad32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

void InterStore32(uint32_t v, unsigned char* p) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>(v >> (8 * i));
}

uint32_t InterRotl(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void InterWipe(void* p, size_t n) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(p);
  while (n--) *bytes++ = 0;
}

}  // namespace

void md5_starts(md5_context* ctx) {
  ctx->total[0] = 0;
  ctx->total[1] = 0;
  ctx->state[0] = 0x67452301;
  ctx->state[1] = 0xEFCDAB89;
  ctx->state[2] = 0x98BADCFE;
  ctx->state[3] = 0x10325476;
}

void md5_process(md5_context* ctx, const unsigned char data[64]) {
  static const uint32_t kT[64] = {
      0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
      0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
      0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
      0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
      0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
      0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
      0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
      0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};
  static const int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) x[i] = InterLoad32(data + 4 * i);
  uint32_t a = static_cast<uint32_t>(ctx->state[0]), b = static_cast<uint32_t>(ctx->state[1]);
  uint32_t c = static_cast<uint32_t>(ctx->state[2]), d = static_cast<uint32_t>(ctx->state[3]);
  for (int i = 0; i < 64; ++i) {
    const int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;
      case 1:
        f = (d & b) | (~d & c);
        k = (5 * i + 1) % 16;
        break;
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;
    }
    const uint32_t next = b + InterRotl(a + f + kT[i] + x[k], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  ctx->state[0] = static_cast<uint32_t>(ctx->state[0] + a);
  ctx->state[1] = static_cast<uint32_t>(ctx->state[1] + b);
  ctx->state[2] = static_cast<uint32_t>(ctx->state[2] + c);
  ctx->state[3] = static_cast<uint32_t>(ctx->state[3] + d);
}

void md5_update(md5_context* ctx, const unsigned char* input, unsigned length) {
  if (input == nullptr || length == 0) return;
  unsigned fill = static_cast<unsigned>(ctx->total[0] & (kBlock - 1));
  ctx->total[0] = (ctx->total[0] + length) & 0xFFFFFFFFu;
  if (ctx->total[0] < length) ctx->total[1]++;
  if (fill != 0 && length >= kBlock - fill) {
    std::memcpy(ctx->buffer + fill, input, kBlock - fill);
    md5_process(ctx, ctx->buffer);
    input += kBlock - fill;
    length -= kBlock - fill;
    fill = 0;
  }
  for (; length >= kBlock; input += kBlock, length -= kBlock) md5_process(ctx, input);
  if (length > 0) std::memcpy(ctx->buffer + fill, input, length);
}

void md5_finish(md5_context* ctx, unsigned char output[16]) {
  static const unsigned char kPadding[kBlock] = {0x80};
  const uint64_t bits = (ctx->total[1] << 35) | (ctx->total[0] << 3);
  unsigned char length[8];
  for (int i = 0; i < 8; ++i) length[i] = static_cast<unsigned char>(bits >> (8 * i));
  const unsigned used = static_cast<unsigned>(ctx->total[0] & (kBlock - 1));
  const unsigned pad = used < 56 ? 56 - used : 120 - used;
  md5_update(ctx, kPadding, pad);
  md5_update(ctx, length, sizeof(length));
  for (int i = 0; i < 4; ++i) InterStore32(static_cast<uint32_t>(ctx->state[i]), output + 4 * i);
}

void md5_data(const unsigned char* input, unsigned length, unsigned char output[16]) {
  if (input == nullptr || length == 0) return;
  md5_context ctx;
  md5_starts(&ctx);
  md5_update(&ctx, input, length);
  md5_finish(&ctx, output);
  InterWipe(&ctx, sizeof(ctx));
}

int md5_file(const char* path, unsigned char output[16]) {
  if (path == nullptr || *path == '\0') return 3;
  FILE* file = std::fopen(path, "rb");
  if (file == nullptr) return 1;
  md5_context ctx;
  md5_starts(&ctx);
  unsigned char chunk[1024];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    md5_update(&ctx, chunk, static_cast<unsigned>(n));
  }
  md5_finish(&ctx, output);
  InterWipe(&ctx, sizeof(ctx));
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  return failed ? 2 : 0;
}

void md5_hmac_starts(md5_context* ctx, const unsigned char* key, unsigned keyLength) {
  if (key == nullptr || keyLength == 0) return;
  unsigned char digest[16];
  if (keyLength > kBlock) {
    md5_data(key, keyLength, digest);
    key = digest;
    keyLength = sizeof(digest);
  }
  std::memset(ctx->ipad, 0x36, kBlock);
  std::memset(ctx->opad, 0x5C, kBlock);
  for (unsigned i = 0; i < keyLength; ++i) {
    ctx->ipad[i] ^= key[i];
    ctx->opad[i] ^= key[i];
  }
  md5_starts(ctx);
  md5_update(ctx, ctx->ipad, kBlock);
  InterWipe(digest, sizeof(digest));
}

void md5_hmac_update(md5_context* ctx, const unsigned char* input, unsigned length) { md5_update(ctx, input, length); }

void md5_hmac_finish(md5_context* ctx, unsigned char output[16]) {
  unsigned char inner[16];
  md5_finish(ctx, inner);
  md5_starts(ctx);
  md5_update(ctx, ctx->opad, kBlock);
  md5_update(ctx, inner, sizeof(inner));
  md5_finish(ctx, output);
  InterWipe(inner, sizeof(inner));
}

void md5_hmac_data(const unsigned char* key, unsigned keyLength, const unsigned char* input, unsigned length,
                   unsigned char output[16]) {
  if (key == nullptr || keyLength == 0 || input == nullptr || length == 0) return;
  md5_context ctx;
  md5_hmac_starts(&ctx, key, keyLength);
  md5_hmac_update(&ctx, input, length);
  md5_hmac_finish(&ctx, output);
  InterWipe(&ctx, sizeof(ctx));
}

void md5::hash_data(const unsigned char* input, unsigned length, unsigned char output[16]) {
  md5_data(input, length, output);
}

}  // namespace crypto
}  // namespace zu
