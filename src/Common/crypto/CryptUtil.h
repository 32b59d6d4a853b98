// Base64, SHA-1 as upper-case hex, and DES-CBC with PKCS #5 padding over OpenSSL.
// Stateless apart from the DES key settings; safe for concurrent use.
#pragma once

#include <string>

class CCryptUtil {
 public:
  CCryptUtil() {}
  ~CCryptUtil() {}

  // Append the Base64 form, one line, "=" padded.
  static void Base64Encoder(const std::string& input, std::string& output);
  static void Base64Encoder(const unsigned char* input, int length, std::string& output);
  // Append the decoded bytes; characters outside the alphabet are skipped.
  static void Base64Decoder(const std::string& input, std::string& output);
  static void Base64Decoder(const unsigned char* input, int length, std::string& output);
  // Append the SHA-1 digest as 40 upper-case hex digits.
  static void EncrypBySHA1(const std::string& input, std::string& output);
  static void EncrypBySHA1(unsigned char* input, int length, std::string& output);

  // DES-CBC with key setting A; Base64 ciphertext. Empty when setting A is not configured.
  static std::string EncryptByDES(const std::string& plain);
  static std::wstring EncryptByDES(const std::wstring& plain);
  // Empty when the ciphertext or its padding is invalid, or setting A is not configured.
  static std::string DecryptByDES(const std::string& cipher);
  static std::wstring DecryptByDES(const std::wstring& cipher);
  // DES-CBC with key setting B as key and IV; upper-case hex ciphertext. Empty when not configured.
  static std::string EncryptByDES2(const std::string& plain);
};
