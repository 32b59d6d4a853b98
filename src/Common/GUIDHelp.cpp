// GUID texts, binary GUIDs and persistent ids.
#include "GUIDHelp.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "TextUtility.h"
#include "Variant.h"

namespace {

// Makes random GUID texts and converts between GUID text, 16-byte buffers and 64-bit numbers. The
// D form is the base: the N form drops its hyphens, and CreatePID turns the first half of the N
// form into a number. No state is kept between calls.
const int kGUIDBytes = 16;

std::string InterUpper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

// Each call builds its own generator, so threads share no generator state.
std::string InterNewUUIDText() {
  boost::uuids::random_generator generator;
  return InterUpper(boost::uuids::to_string(generator()));
}

}  // namespace

std::string CGUIDHelp::CreateGUID_D() { return InterNewUUIDText(); }

std::string CGUIDHelp::CreateGUID_N() {
  std::string text = CreateGUID_D();
  text.erase(std::remove(text.begin(), text.end(), '-'), text.end());
  return text;
}

std::string CGUIDHelp::CreateGUID_B() { return "{" + InterNewUUIDText() + "}"; }

// Offsets 8, 13, 18 and 23 are skipped unread, so the text must have its hyphens there. Bytes keep
// text order, and text that ends early leaves the rest 0.
void CGUIDHelp::ConvertStringToBinGUID(const std::string& text, CVariant& value) {
  unsigned char bytes[kGUIDBytes] = {0};
  std::string::size_type p = 0;
  for (int i = 0; p < text.size() && i < kGUIDBytes; ++i, p += 2) {
    if (p == 8 || p == 13 || p == 18 || p == 23)
      ++p;
    std::string pair = text.substr(p, 2);
    bytes[i] = static_cast<unsigned char>(std::strtol(pair.c_str(), nullptr, 16));
  }
  value.SetBuffer(bytes, kGUIDBytes);
}

std::string CGUIDHelp::ConvertBinGUIDToString(CVariant& value) {
  const boost::shared_array<unsigned char>* buffer = value.GetP<boost::shared_array<unsigned char>>();
  if (value.m_vType != VariantType_Buffer || buffer == nullptr || !*buffer)
    return std::string();
  std::string text;
  for (int i = 0; i < value.m_nBufLen; ++i) {
    char hex[2];
    zu::text::format_utility_t<char>::byte_to_hex((*buffer)[i], hex, sizeof(hex));
    text.append(hex, sizeof(hex));
    if (i == 3 || i == 5 || i == 7 || i == 9)
      text += '-';
  }
  return text;
}

// Sixteen hex digits fill all 64 bits, so the id can be negative.
long long CGUIDHelp::CreatePID() { return ConvertHexStringToNumber(CreateGUID_N().substr(0, 16)); }

// Works from the last digit with a growing weight: "1F" gives 15 + 16 * 1 = 31. After 16 digits
// the weight wraps to 0, so only the last 16 count.
long long CGUIDHelp::ConvertHexStringToNumber(const std::string& text) {
  unsigned long long sum = 0, weight = 1;
  for (std::string::size_type i = text.size(); i-- > 0; weight *= 16) {
    int digit = zu::text::format_utility_t<char>::hex_to_int(text[i]);
    if (digit > 0)
      sum += weight * static_cast<unsigned long long>(digit);
  }
  return static_cast<long long>(sum);
}

std::string CGUIDHelp::ConvertNumberToHexString(long long number) {
  unsigned long long bits = static_cast<unsigned long long>(number);
  unsigned char bytes[8];
  // Highest byte first, so the text reads as a normal hex number.
  for (int i = 0; i < 8; ++i)
    bytes[i] = static_cast<unsigned char>(bits >> (8 * (7 - i)));
  return bytes_to_hex_string(bytes, sizeof(bytes));
}

// The id fills the last six bytes: 31 becomes "00000000001F", so byte 15 is 0x1F and the others
// are 0.
void CGUIDHelp::CreateGUIDByID(int id, CVariant& value) {
  char digits[16] = {0};
  std::snprintf(digits, sizeof(digits), "%012X", static_cast<unsigned int>(id));
  unsigned char bytes[kGUIDBytes] = {0};
  zu::text::format_utility_t<char>::hex_string_to_bytes(digits, 12, bytes + 10, 6);
  value.SetBuffer(bytes, kGUIDBytes);
}

std::string CGUIDHelp::bytes_to_hex_string(const unsigned char* bytes, int count) {
  return CFormatUtil::bytes_to_hex_string(bytes, count);
}
