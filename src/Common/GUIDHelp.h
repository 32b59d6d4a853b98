// Random GUIDs in the D, N and B forms, binary GUIDs in a CVariant buffer, and 64-bit persistent ids.
// Stateless; safe for concurrent use.
#pragma once

#include <string>

class CVariant;

class CGUIDHelp {
 public:
  static std::string CreateGUID_D();
  static std::string CreateGUID_N();
  static std::string CreateGUID_B();
  // D-form text to a 16-byte buffer.
  static void ConvertStringToBinGUID(const std::string& text, CVariant& value);
  // Byte buffer to D-form text; "" for a value that holds no byte buffer.
  static std::string ConvertBinGUIDToString(CVariant& value);
  static long long CreatePID();
  static long long ConvertHexStringToNumber(const std::string& text);
  static std::string ConvertNumberToHexString(long long number);
  static void CreateGUIDByID(int id, CVariant& value);
  static std::string bytes_to_hex_string(const unsigned char* bytes, int count);
};
