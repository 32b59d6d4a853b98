// Base64, SHA-1 and DES-CBC through Crypto++.
#include "crypto/CryptUtil.h"

#include <cryptopp/base64.h>
#include <cryptopp/des.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>
#include <cryptopp/modes.h>
#include <cryptopp/sha.h>

#include "TextUtility.h"
#include "crypto/DesKeySettings.h"

namespace {

const CryptoPP::byte* InterBytes(const std::string& text) {
  return reinterpret_cast<const CryptoPP::byte*>(text.data());
}

// DES-CBC with PKCS #5 padding in the direction of Cipher; throws CryptoPP::Exception on invalid
// ciphertext.
template <typename Cipher>
std::string InterDes(const std::string& key, const std::string& iv, const std::string& input) {
  std::string output;
  Cipher cipher(InterBytes(key), key.size(), InterBytes(iv));
  CryptoPP::StringSource source(
      input, true,
      new CryptoPP::StreamTransformationFilter(cipher, new CryptoPP::StringSink(output),
                                               CryptoPP::StreamTransformationFilter::PKCS_PADDING));
  return output;
}

typedef CryptoPP::CBC_Mode<CryptoPP::DES>::Encryption DesEncryption;
typedef CryptoPP::CBC_Mode<CryptoPP::DES>::Decryption DesDecryption;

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
  if (input == nullptr || length <= 0) return;
  CryptoPP::StringSource source(input, static_cast<size_t>(length), true,
                                new CryptoPP::Base64Encoder(new CryptoPP::StringSink(output), false));
}

void CCryptUtil::Base64Decoder(const std::string& input, std::string& output) {
  Base64Decoder(InterBytes(input), static_cast<int>(input.size()), output);
}

void CCryptUtil::Base64Decoder(const unsigned char* input, int length, std::string& output) {
  if (input == nullptr || length <= 0) return;
  CryptoPP::StringSource source(input, static_cast<size_t>(length), true,
                                new CryptoPP::Base64Decoder(new CryptoPP::StringSink(output)));
}

void CCryptUtil::EncrypBySHA1(const std::string& input, std::string& output) {
  CryptoPP::SHA1 hash;
  CryptoPP::StringSource source(
      input, true, new CryptoPP::HashFilter(hash, new CryptoPP::HexEncoder(new CryptoPP::StringSink(output), true)));
}

void CCryptUtil::EncrypBySHA1(unsigned char* input, int length, std::string& output) {
  EncrypBySHA1(input == nullptr || length <= 0
                   ? std::string()
                   : std::string(reinterpret_cast<const char*>(input), static_cast<size_t>(length)),
               output);
}

std::string CCryptUtil::EncryptByDES(const std::string& plain) {
  std::string key, iv, cipher, text;
  if (!zu::crypto::GetDesKeyA(key, iv)) return text;
  cipher = InterDes<DesEncryption>(key, iv, plain);
  Base64Encoder(cipher, text);
  return text;
}

std::wstring CCryptUtil::EncryptByDES(const std::wstring& plain) { return InterWide(EncryptByDES(InterUtf8(plain))); }

std::string CCryptUtil::DecryptByDES(const std::string& cipher) {
  std::string key, iv, bytes;
  if (!zu::crypto::GetDesKeyA(key, iv)) return std::string();
  Base64Decoder(cipher, bytes);
  try {
    return InterDes<DesDecryption>(key, iv, bytes);
  } catch (const CryptoPP::Exception&) {
    return std::string();
  }
}

std::wstring CCryptUtil::DecryptByDES(const std::wstring& cipher) { return InterWide(DecryptByDES(InterUtf8(cipher))); }

std::string CCryptUtil::EncryptByDES2(const std::string& plain) {
  std::string key;
  if (!zu::crypto::GetDesKeyB(key)) return std::string();
  return zu::text::format_utility_t<char>::bytes_to_hex_string(InterDes<DesEncryption>(key, key, plain));
}
