// Tagged value: text, integers, reals, booleans, dates, byte buffers, arrays and dictionaries.
// Values are independent; one object belongs to one thread at a time.
#pragma once

#include <boost/any.hpp>
#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <map>
#include <string>
#include <vector>

enum VariantType {
  VariantType_Empty = 0,
  VariantType_String = 1,   // boost::shared_ptr<std::string>, shared between copies
  VariantType_UInt8 = 2,    // unsigned char
  VariantType_Int16 = 3,    // short
  VariantType_Int32 = 5,    // int
  VariantType_Int64 = 7,    // long long
  VariantType_Float = 9,    // float
  VariantType_Double = 10,  // double
  VariantType_Bool = 11,    // bool
  VariantType_Array = 12,   // std::vector<CVariant>, copied with the variant
  VariantType_Dict = 13,    // std::map<std::string, CVariant>, copied with the variant
  VariantType_Buffer = 14,  // boost::shared_array<unsigned char> of m_nBufLen bytes, shared
  VariantType_Date = 15,    // double, seconds since 2001-01-01 (made by the property-list reader)
};

class CVariant {
 public:
  CVariant();
  CVariant(const char* text);  // null gives the empty text
  CVariant(const std::string& text);
  CVariant(unsigned char value);
  CVariant(short value);
  CVariant(int value);
  CVariant(long long value);
  CVariant(float value);
  CVariant(double value);
  CVariant(bool value);
  CVariant(const std::vector<CVariant>& array);
  CVariant(const std::map<std::string, CVariant>& dict);
  CVariant(const CVariant& other);
  CVariant& operator=(const CVariant& other);
  ~CVariant();

  // Kind 0; the held value stays until the next assignment or destruction.
  void Clear();
  // Kind 14 holding a copy of `length` bytes.
  void SetBuffer(const unsigned char* data, int length);
  // Moves the value into `target` without copying; this becomes empty.
  void Detach(CVariant* target);
  // Dictionary entry; an empty value is ignored, an existing key keeps its value.
  // Asserts unless this is empty or a dictionary.
  void Add(const std::string& key, const CVariant& value);
  // Array element; an empty value is ignored. Asserts unless this is empty or an array.
  void Add(const CVariant& value);

  // Kinds 2, 3, 5, 7 and 11 only; asserts on any other kind (check m_vType first).
  long long ToInt() const;
  // An integer of any width (kinds 3, 5 and 7); booleans (2 and 11) are none.
  bool IsInteger() const {
    return m_vType == VariantType_Int16 || m_vType == VariantType_Int32 || m_vType == VariantType_Int64;
  }
  std::string ToString() const;

  // The held value when its storage type is exactly T; throws boost::bad_any_cast otherwise.
  template <typename T>
  T Get() const {
    return boost::any_cast<T>(m_value);
  }
  // The text when a string is held, otherwise "".
  std::string Get() const;
  // Pointer to the held value when its storage type is exactly T, otherwise null.
  template <typename T>
  T* GetP() {
    return boost::any_cast<T>(&m_value);
  }
  template <typename T>
  const T* GetP() const {
    return boost::any_cast<T>(&m_value);
  }

  int m_vType;
  int m_nBufLen;  // meaningful only for kind 14
  boost::any m_value;
};
