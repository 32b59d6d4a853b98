// The test decrypt function: AES-256-CTR per chunk from counter 0, keyed by the SHA-256 of the key material.
#include "TestDecrypt.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <cstdlib>
#include <memory>

namespace host {

namespace {

// Decrypts one chunk per call into a fresh block the caller frees, and tallies the work in the
// caller's DecryptCounts. The deleter below releases the OpenSSL context on both the failing and
// the successful return.
struct CipherFree {
  void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};

}  // namespace

unsigned char* TestDecryptChunk(unsigned char* block, int length, std::string& key, void* context, int& /*flag*/) {
  unsigned char aesKey[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(key.data()), key.size(), aesKey);
  const unsigned char counter[16] = {};
  std::unique_ptr<EVP_CIPHER_CTX, CipherFree> cipher(EVP_CIPHER_CTX_new());
  // A length of zero still asks for one byte, because malloc(0) may return null and would then be
  // taken for a failure.
  auto* plain = static_cast<unsigned char*>(malloc(length > 0 ? static_cast<size_t>(length) : 1));
  int written = 0;
  if (!cipher || plain == nullptr ||
      EVP_DecryptInit_ex(cipher.get(), EVP_aes_256_ctr(), nullptr, aesKey, counter) != 1 ||
      EVP_DecryptUpdate(cipher.get(), plain, &written, block, length) != 1) {
    free(plain);
    return nullptr;
  }
  // The counts move only after a successful decrypt, so a failed chunk leaves them as they were.
  auto* counts = static_cast<DecryptCounts*>(context);
  ++counts->calls;
  counts->bytes += static_cast<unsigned long long>(length);
  return plain;
}

}  // namespace host
