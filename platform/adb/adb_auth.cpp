// RSA key generation for adb authentication, with OpenSSL.
#include "adb/adb_auth.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

namespace {

// Creates an RSA key pair and stores it as two files, a PEM private key and a one-line public key.
// adb_auth_keygen extracts the modulus as big-endian bytes and passes it to
// adb_auth_encode_public_key, which precomputes two Montgomery values, packs the fields
// little-endian and encodes them as Base64. OpenSSL objects and files sit in unique_ptrs with
// matching deleters, so early returns release them.
constexpr int kKeyBits = 2048;
constexpr size_t kKeyBytes = kKeyBits / 8;
constexpr size_t kKeyWords = kKeyBytes / 4;

struct BnFree {
    void operator()(BIGNUM* b) const { BN_free(b); }
};
struct CtxFree {
    void operator()(BN_CTX* c) const { BN_CTX_free(c); }
};
struct PkeyFree {
    void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
struct FileClose {
    void operator()(FILE* f) const { fclose(f); }
};
using Bn = std::unique_ptr<BIGNUM, BnFree>;

void InterPutWord(std::vector<unsigned char>* out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out->push_back(static_cast<unsigned char>(v >> (8 * i)));
}

// Pads to the full 256 bytes so that the fields that follow keep fixed offsets. It fails, adding
// nothing, when the number needs more room.
bool InterPutLittleEndian(std::vector<unsigned char>* out, const BIGNUM* n)
{
    unsigned char buf[kKeyBytes];
    if (BN_bn2lebinpad(n, buf, sizeof(buf)) != static_cast<int>(sizeof(buf)))
        return false;
    out->insert(out->end(), buf, buf + sizeof(buf));
    return true;
}

}  // namespace

bool adb_auth_encode_public_key(const unsigned char* modulus, size_t modulus_len, unsigned exponent, std::string* out)
{
    std::unique_ptr<BN_CTX, CtxFree> ctx(BN_CTX_new());
    Bn n(BN_bin2bn(modulus, static_cast<int>(modulus_len), nullptr));
    Bn r32(BN_new()), n0inv(BN_new()), rr(BN_new());
    if (!ctx || !n || !r32 || !n0inv || !rr || BN_num_bytes(n.get()) > static_cast<int>(kKeyBytes))
        return false;
    // n0inv = -1 / n mod 2^32; rr = (2^(64 * words)) mod n.
    if (!BN_set_bit(r32.get(), 32) || !BN_mod(n0inv.get(), n.get(), r32.get(), ctx.get())
        || !BN_mod_inverse(n0inv.get(), n0inv.get(), r32.get(), ctx.get())
        || !BN_sub(n0inv.get(), r32.get(), n0inv.get()))
        return false;
    // kKeyBits * 2 is 4096, the same as 64 * 64 words, so this is R squared mod n for R = 2^2048.
    if (!BN_set_bit(rr.get(), kKeyBits * 2) || !BN_mod(rr.get(), rr.get(), n.get(), ctx.get()))
        return false;
    std::vector<unsigned char> blob;
    InterPutWord(&blob, kKeyWords);
    // The value is below 2^32, so the cast loses nothing. If n mod 2^32 were 3, the inverse would
    // be 0xAAAAAAAB and the stored word 0x55555555; three times that is 0xFFFFFFFF, which is -1
    // mod 2^32.
    InterPutWord(&blob, static_cast<uint32_t>(BN_get_word(n0inv.get())));
    if (!InterPutLittleEndian(&blob, n.get()) || !InterPutLittleEndian(&blob, rr.get()))
        return false;
    InterPutWord(&blob, exponent);
    // Four characters per started group of three bytes, plus the NUL that EVP_EncodeBlock writes
    // but does not count. The blob has 4 + 4 + 256 + 256 + 4 = 524 bytes, giving 700 characters
    // and a buffer of 701.
    std::vector<unsigned char> b64(4 * ((blob.size() + 2) / 3) + 1);
    int len = EVP_EncodeBlock(b64.data(), blob.data(), static_cast<int>(blob.size()));
    out->assign(reinterpret_cast<char*>(b64.data()), static_cast<size_t>(len));
    return true;
}

int adb_auth_keygen(const char* path)
{
    std::unique_ptr<EVP_PKEY, PkeyFree> key(EVP_RSA_gen(kKeyBits));
    if (!key) {
        fprintf(stderr, "error: failed to generate an RSA key\n");
        return 1;
    }
    BIGNUM* raw_n = nullptr;
    if (!EVP_PKEY_get_bn_param(key.get(), OSSL_PKEY_PARAM_RSA_N, &raw_n))
        return 1;
    // The getter allocated raw_n because it was null, so this code owns it and must free it.
    Bn n(raw_n);
    unsigned char modulus[kKeyBytes];
    if (BN_bn2binpad(n.get(), modulus, sizeof(modulus)) != static_cast<int>(sizeof(modulus)))
        return 1;
    std::string pub;
    if (!adb_auth_encode_public_key(modulus, sizeof(modulus), 65537, &pub))
        return 1;

    // A new file gets mode 0666 less the umask, so 077 makes the private key 0600 from the moment
    // it exists. The umask is process-wide and is put back right after the open.
    mode_t old_mask = umask(077);
    std::unique_ptr<FILE, FileClose> priv(fopen(path, "w"));
    umask(old_mask);
    if (!priv || !PEM_write_PrivateKey(priv.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr)) {
        fprintf(stderr, "error: failed to write the private key to '%s'\n", path);
        return 1;
    }
    // The last byte is held back and stays zero, because gethostname need not terminate a name it
    // cuts short.
    char host[256] = "unknown";
    gethostname(host, sizeof(host) - 1);
    const char* user = getenv("USER");
    std::string pub_path = std::string(path) + ".pub";
    std::unique_ptr<FILE, FileClose> pubf(fopen(pub_path.c_str(), "w"));
    if (!pubf || fprintf(pubf.get(), "%s %s@%s\n", pub.c_str(), user ? user : "unknown", host) < 0) {
        fprintf(stderr, "error: failed to write the public key to '%s'\n", pub_path.c_str());
        return 1;
    }
    return 0;
}
