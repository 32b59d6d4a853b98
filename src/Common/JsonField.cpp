// Lenient reads of JSON members into record fields.
#include "JsonField.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace zu {
namespace {

// Cuts toward zero and saturates at the bounds of T; NaN gives 0.
template <typename T>
T TruncateReal(double d) {
  // NaN compares false with both bounds and would otherwise reach the cast, which is undefined for
  // it.
  if (std::isnan(d))
    return 0;
  d = std::trunc(d);
  if (d <= static_cast<double>(std::numeric_limits<T>::min()))
    return std::numeric_limits<T>::min();
  // max() of a 64-bit type is not exact as a double; compare against 2^bits instead.
  const double limit = std::ldexp(1.0, std::numeric_limits<T>::digits);
  // For int32_t the limit is 2147483648.0, so 2147483647.9, already cut to 2147483647, still
  // passes to the cast.
  if (d >= limit)
    return std::numeric_limits<T>::max();
  return static_cast<T>(d);
}

}  // namespace

const Json::Value& JsonMember(const Json::Value& obj, const char* key) {
  // Static, so the reference returned for a missing key stays valid after the call.
  static const Json::Value null;
  // find is meant for objects and reports an error on an array or a scalar, so those leave here.
  if (!obj.isObject())
    return null;
  const Json::Value* found = obj.find(key, key + std::strlen(key));
  return found ? *found : null;
}

std::string JsonValueText(const Json::Value& value) {
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      // Takes both ends of the stored text, so a zero byte inside it does not shorten the result.
      return value.getString(&begin, &end) ? std::string(begin, end) : std::string();
    }
    case Json::booleanValue:
      return value.asBool() ? "true" : "false";
    default:
      // Numbers end up here too: an ID sent as 42 reads as empty text.
      return std::string();
  }
}

int JsonValueInt(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      // The step through uint32_t keeps the low 32 bits: 4294967297 gives 1.
      return static_cast<int32_t>(static_cast<uint32_t>(value.asLargestInt()));
    case Json::uintValue:
      return static_cast<int32_t>(static_cast<uint32_t>(value.asLargestUInt()));
    case Json::realValue:
      return TruncateReal<int32_t>(value.asDouble());
    case Json::booleanValue:
      return value.asBool() ? 1 : 0;
    default:
      return 0;
  }
}

double JsonValueReal(const Json::Value& value) {
  switch (value.type()) {
    case Json::intValue:
      return static_cast<double>(value.asLargestInt());
    case Json::uintValue:
      return static_cast<double>(value.asLargestUInt());
    case Json::realValue:
      return value.asDouble();
    case Json::booleanValue:
      return value.asBool() ? 1.0 : 0.0;
    default:
      return 0.0;
  }
}

// Every number passes through a double, so integers above 2^53 may be rounded; negatives give 0.
uint64_t JsonSize(const Json::Value& obj, const char* key) { return TruncateReal<uint64_t>(JsonReal(obj, key)); }

int64_t JsonInt64(const Json::Value& obj, const char* key) { return TruncateReal<int64_t>(JsonReal(obj, key)); }

}  // namespace zu
