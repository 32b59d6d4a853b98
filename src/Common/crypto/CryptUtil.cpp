// Base64, SHA-1 and DES-CBC through OpenSSL's EVP interface.
#include "crypto/CryptUtil.h"

#include <openssl/evp.h>
#include <openssl/provider.h>

#include <memory>

#include "TextUtility.h"
#include "crypto/DesKeySettings.h"

namespace {

// Encodes and decodes Base64, hashes with SHA-1 and runs DES-CBC through OpenSSL. The DES methods
// fetch their key setting, pass the data through InterDes and wrap the ciphertext as Base64 or
// hex; decryption takes the Base64 path in reverse, and the wide-text forms go through UTF-8 to
// the narrow ones. Base64 and SHA-1 results are appended to the caller's string, while the DES
// methods return a new one that is empty on failure. The fetched cipher is the one object shared
// between calls here.
constexpr size_t kDesBlock = 8;

const unsigned char* InterBytes(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

bool InterIsBase64(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// Single DES lives in OpenSSL's legacy provider: it is loaded, with the default one, into a library context of
// its own, so that the process's default context keeps its providers.
class CDesCipher {
 public:
  // Each step needs the one before it: context, providers, then the cipher. If one fails,
  // m_pCipher stays null and Get returns null.
  CDesCipher() : m_pContext(OSSL_LIB_CTX_new(), OSSL_LIB_CTX_free) {
    if (!m_pContext) return;
    m_pLegacy.reset(OSSL_PROVIDER_load(m_pContext.get(), "legacy"));
    m_pDefault.reset(OSSL_PROVIDER_load(m_pContext.get(), "default"));
    if (m_pLegacy && m_pDefault) m_pCipher.reset(EVP_CIPHER_fetch(m_pContext.get(), "DES-CBC", nullptr));
  }
  const EVP_CIPHER* Get() const { return m_pCipher.get(); }

 private:
  struct ProviderUnload {
    void operator()(OSSL_PROVIDER* provider) const { OSSL_PROVIDER_unload(provider); }
  };
  struct CipherFree {
    void operator()(EVP_CIPHER* cipher) const { EVP_CIPHER_free(cipher); }
  };
  // Declared first: freed after the providers and the cipher fetched from it.
  std::unique_ptr<OSSL_LIB_CTX, void (*)(OSSL_LIB_CTX*)> m_pContext;
  std::unique_ptr<OSSL_PROVIDER, ProviderUnload> m_pLegacy, m_pDefault;
  // Declared last and so freed first, while the provider that implements it is still loaded.
  std::unique_ptr<EVP_CIPHER, CipherFree> m_pCipher;
};

const EVP_CIPHER* InterDesCbc() {
  // Built once, on the first call, even when several threads arrive together. A failed load is not
  // tried again; DES then fails for the rest of the process.
  static const CDesCipher cipher;
  return cipher.Get();
}

// DES-CBC with PKCS #5 padding; false on an unusable key or IV, a missing cipher, or invalid ciphertext.
bool InterDes(bool encrypt, const std::string& key, const std::string& iv, const std::string& input,
              std::string& output) {
  const EVP_CIPHER* des = InterDesCbc();
  // OpenSSL gets only pointers to key and IV and reads 8 bytes from each, so the lengths must be
  // checked here.
  if (des == nullptr || key.size() != kDesBlock || iv.size() != kDesBlock) return false;
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  if (!ctx || EVP_CipherInit_ex2(ctx.get(), des, InterBytes(key), InterBytes(iv), encrypt ? 1 : 0, nullptr) != 1)
    return false;
  // Padding adds 1 to 8 bytes, so one extra block is enough: 5 bytes of input become 8, and 8
  // become 16.
  std::string out(input.size() + kDesBlock, '\0');
  int written = 0, last = 0;
  unsigned char* room = reinterpret_cast<unsigned char*>(&out[0]);
  // The final call writes the padded last block when encrypting, and checks and removes the
  // padding when decrypting. Its output continues where the update stopped.
  if (EVP_CipherUpdate(ctx.get(), room, &written, InterBytes(input), static_cast<int>(input.size())) != 1 ||
      EVP_CipherFinal_ex(ctx.get(), room + written, &last) != 1)
    return false;
  out.resize(static_cast<size_t>(written + last));
  // The caller's string is replaced only after both calls succeed; on failure it keeps its
  // content.
  output.swap(out);
  return true;
}

std::wstring InterWide(const std::string& utf8) {
  std::wstring wide;
  zu::text::transcode::UTF8_to_Unicode(utf8.data(), static_cast<unsigned>(utf8.size()), wide);
  return wide;
}

std::string InterUtf8(const std::wstring& wide) {
  std::string utf8;
  zu::text::transcode::Unicode_to_UTF8(wide.data(), static_cast<unsigned>(wide.size()), utf8);
  return utf8;
}

}  // namespace

void CCryptUtil::Base64Encoder(const std::string& input, std::string& output) {
  Base64Encoder(InterBytes(input), static_cast<int>(input.size()), output);
}

void CCryptUtil::Base64Encoder(const unsigned char* input, int length, std::string& output) {
  // Null or empty input leaves output as it was.
  if (input == nullptr || length <= 0) return;
  // Four characters for each group of up to three bytes, plus the terminating zero that
  // EVP_EncodeBlock writes. Four input bytes need 9; the returned length 8 leaves the zero out.
  std::string text(static_cast<size_t>((length + 2) / 3 * 4 + 1), '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(&text[0]), input, length);
  output.append(text, 0, static_cast<size_t>(n));
}

void CCryptUtil::Base64Decoder(const std::string& input, std::string& output) {
  Base64Decoder(InterBytes(input), static_cast<int>(input.size()), output);
}

void CCryptUtil::Base64Decoder(const unsigned char* input, int length, std::string& output) {
  if (input == nullptr || length <= 0) return;
  // Characters outside the alphabet (padding included) are skipped; bits short of a whole byte are dropped.
  std::string digits;
  for (int i = 0; i < length; ++i) {
    if (InterIsBase64(input[i])) digits.push_back(static_cast<char>(input[i]));
  }
  // Each digit carries 6 bits. The count is taken before filling up, so that the filler adds no
  // bytes: "TWE=" has 3 digits, 18 bits, hence 2 bytes.
  const size_t bytes = digits.size() * 6 / 8;
  // EVP_DecodeBlock works on groups of four, and "A" stands for six zero bits. The outer remainder
  // adds nothing when the last group is already full.
  digits.append((4 - digits.size() % 4) % 4, 'A');
  std::string decoded(digits.size() / 4 * 3, '\0');
  if (!digits.empty())
    EVP_DecodeBlock(reinterpret_cast<unsigned char*>(&decoded[0]), InterBytes(digits), static_cast<int>(digits.size()));
  // The decoder's output includes bytes made from the filler; only the real ones are appended.
  output.append(decoded, 0, bytes);
}

void CCryptUtil::EncrypBySHA1(const std::string& input, std::string& output) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(input.data(), input.size(), digest, &size, EVP_sha1(), nullptr) == 1)
    output += zu::text::format_utility_t<char>::bytes_to_hex_string(digest, size);
}

void CCryptUtil::EncrypBySHA1(unsigned char* input, int length, std::string& output) {
  // Null or empty input is hashed as the empty text, so a digest is still appended, unlike
  // Base64Encoder, which then appends nothing.
  EncrypBySHA1(input == nullptr || length <= 0
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(input), static_cast<size_t>(length)),
               output);
}

std::string CCryptUtil::EncryptByDES(const std::string& plain) {
  std::string key, iv, cipher, text;
  // Padding makes even an empty plaintext one block long, so an empty result means failure.
  if (zu::crypto::GetDesKeyA(key, iv) && InterDes(true, key, iv, plain, cipher)) Base64Encoder(cipher, text);
  return text;
}

std::wstring CCryptUtil::EncryptByDES(const std::wstring& plain) { return InterWide(EncryptByDES(InterUtf8(plain))); }

std::string CCryptUtil::DecryptByDES(const std::string& cipher) {
  std::string key, iv, bytes, plain;
  if (!zu::crypto::GetDesKeyA(key, iv)) return plain;
  // Line breaks within the ciphertext do no harm, since the decoder skips them.
  Base64Decoder(cipher, bytes);
  if (!InterDes(false, key, iv, bytes, plain)) plain.clear();
  // Empty text is also the proper result when an empty plaintext was encrypted, so callers can't
  // tell that from a failure.
  return plain;
}

std::wstring CCryptUtil::DecryptByDES(const std::wstring& cipher) { return InterWide(DecryptByDES(InterUtf8(cipher))); }

std::string CCryptUtil::EncryptByDES2(const std::string& plain) {
  std::string key, cipher;
  // No random part enters, so equal plaintexts give equal hex under the same setting. Five bytes
  // become one block and 16 digits.
  if (!zu::crypto::GetDesKeyB(key) || !InterDes(true, key, key, plain, cipher)) return std::string();
  return zu::text::format_utility_t<char>::bytes_to_hex_string(cipher);
}
