// Tagged value: construction, containers, buffers and conversions.
#include "Variant.h"

#include <cstdio>
#include <cstring>

#include "TavroAssert.h"
#include "TextUtility.h"

// Holds one value of varying type in a boost::any, with a tag beside it that names the stored
// type. Construction, SetBuffer and Add set the two to match, and ToInt and ToString pick by the
// tag the exact type to ask for, so a new kind needs a matching case in both. Copies share the
// text or bytes behind strings and buffers, while arrays and dictionaries are copied as
// containers.
CVariant::CVariant() : m_vType(VariantType_Empty), m_nBufLen(0) {}
// This overload also keeps a string literal from choosing the bool constructor, because pointer to
// bool ranks above a conversion to std::string.
CVariant::CVariant(const char* text)
    : m_vType(VariantType_String), m_value(boost::shared_ptr<std::string>(new std::string(text ? text : ""))) {}
CVariant::CVariant(const std::string& text)
    : m_vType(VariantType_String), m_value(boost::shared_ptr<std::string>(new std::string(text))) {}
CVariant::CVariant(unsigned char value) : m_vType(VariantType_UInt8), m_value(value) {}
CVariant::CVariant(short value) : m_vType(VariantType_Int16), m_value(value) {}
CVariant::CVariant(int value) : m_vType(VariantType_Int32), m_value(value) {}
CVariant::CVariant(long long value) : m_vType(VariantType_Int64), m_value(value) {}
CVariant::CVariant(float value) : m_vType(VariantType_Float), m_value(value) {}
CVariant::CVariant(double value) : m_vType(VariantType_Double), m_value(value) {}
CVariant::CVariant(bool value) : m_vType(VariantType_Bool), m_value(value) {}
CVariant::CVariant(const std::vector<CVariant>& array) : m_vType(VariantType_Array), m_value(array) {}
CVariant::CVariant(const std::map<std::string, CVariant>& dict) : m_vType(VariantType_Dict), m_value(dict) {}
CVariant::CVariant(const CVariant& other)
    : m_vType(other.m_vType), m_nBufLen(other.m_nBufLen), m_value(other.m_value) {}

CVariant& CVariant::operator=(const CVariant& other) {
  // The copy is made before anything changes, so a failed copy leaves this object intact and
  // self-assignment works. The old value is destroyed together with the temporary.
  CVariant copy(other);
  std::swap(m_vType, copy.m_vType);
  std::swap(m_nBufLen, copy.m_nBufLen);
  m_value.swap(copy.m_value);
  return *this;
}

CVariant::~CVariant() { Clear(); }

// Only the tag is reset; Get and GetP look at m_value alone and still find the old value.
void CVariant::Clear() { m_vType = VariantType_Empty; }

void CVariant::SetBuffer(const unsigned char* data, int length) {
  Clear();
  m_nBufLen = length;
  m_vType = VariantType_Buffer;
  boost::shared_array<unsigned char> bytes(new unsigned char[length > 0 ? length : 0]);
  if (length > 0)
    std::memcpy(bytes.get(), data, length);
  // The old value is released only here, after the copy, so data may point into the buffer this
  // object already holds. Other variants sharing that buffer keep it unchanged.
  m_value = bytes;
}

void CVariant::Detach(CVariant* target) {
  target->Clear();
  // The swap leaves the target's former value in this object, where it stays until the next
  // assignment or destruction.
  target->m_value.swap(m_value);
  target->m_vType = m_vType;
  target->m_nBufLen = m_nBufLen;
  m_vType = VariantType_Empty;
}

void CVariant::Add(const std::string& key, const CVariant& value) {
  // This test comes first, so adding an empty value does not turn an empty variant into a
  // dictionary.
  if (value.m_vType == VariantType_Empty)
    return;
  if (m_vType == VariantType_Empty) {
    m_value = std::map<std::string, CVariant>();
    m_vType = VariantType_Dict;
  }
  if (m_vType != VariantType_Dict)
    TAVRO_ASSERT(false);
  // The entry goes straight into the held map through the pointer. After adding "a" with 1 and
  // then "a" with 2, the entry still holds 1.
  GetP<std::map<std::string, CVariant>>()->insert(std::make_pair(key, value));
}

void CVariant::Add(const CVariant& value) {
  if (value.m_vType == VariantType_Empty)
    return;
  if (m_vType == VariantType_Empty) {
    m_value = std::vector<CVariant>();
    m_vType = VariantType_Array;
  }
  if (m_vType != VariantType_Array)
    TAVRO_ASSERT(false);
  GetP<std::vector<CVariant>>()->push_back(value);
}

// Each kind is read with its own storage type and then widened, because boost::any does not
// convert: asking for long long while an int is held would throw.
long long CVariant::ToInt() const {
  switch (m_vType) {
    case VariantType_UInt8:
      return Get<unsigned char>();
    case VariantType_Int16:
      return Get<short>();
    case VariantType_Int32:
      return Get<int>();
    case VariantType_Int64:
      return Get<long long>();
    case VariantType_Bool:
      return Get<bool>() ? 1 : 0;
    default:
      break;
  }
  TAVRO_ASSERT(0);
  return 0;
}

namespace {

// printf "%.*g", with the special values spelled "nan", "-nan", "inf", "-inf".
std::string InterRealToString(double value, int precision) {
  char text[64] = {0};
  // With 17 digits the longest result, sign, point and exponent included, has 24 characters, so
  // the text fits.
  std::snprintf(text, sizeof(text), "%.*g", precision, value);
  return text;
}

}  // namespace

std::string CVariant::ToString() const {
  switch (m_vType) {
    case VariantType_String:
      return *Get<boost::shared_ptr<std::string>>();
    case VariantType_UInt8:
      // The byte becomes one raw character, not digits: 65 gives "A", whereas ToInt gives 65.
      return std::string(1, static_cast<char>(Get<unsigned char>()));
    case VariantType_Int16:
    case VariantType_Int32:
    case VariantType_Int64:
      return zu::text::format_utility_t<char>::to_string(ToInt());
    case VariantType_Float:
      // Nine significant digits are enough to restore a float exactly, and 17 a double: 0.1f gives
      // "0.100000001".
      return InterRealToString(Get<float>(), 9);
    case VariantType_Double:
    case VariantType_Date:
      return InterRealToString(Get<double>(), 17);
    case VariantType_Bool:
      return Get<bool>() ? "1" : "0";
    case VariantType_Array:
      return "TYPE_ARRAY";
    case VariantType_Dict:
      return "TYPE_DICT";
    case VariantType_Buffer:
      return CFormatUtil::bytes_to_string(const_cast<CVariant&>(*this));
    default:
      return std::string();
  }
}

std::string CVariant::Get() const {
  // The pointer form yields null for a value of another type, where the value form would throw.
  const boost::shared_ptr<std::string>* text = GetP<boost::shared_ptr<std::string>>();
  return text && *text ? **text : std::string();
}
