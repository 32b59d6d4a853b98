// Lenient reads of JSON members into record fields, the same whatever the jsoncpp version.
#pragma once

#include <cstdint>
#include <string>

#include <json/json.h>

namespace zu {

// The member key of an object; a null value when the key is missing or obj is no object.
const Json::Value& JsonMember(const Json::Value& obj, const char* key);

// A string gives its text, a boolean "true" or "false", anything else "".
std::string JsonValueText(const Json::Value& value);
// An integer wraps to 32 bits, a real is cut toward zero (saturating), a boolean gives 1 or 0, anything else 0.
int JsonValueInt(const Json::Value& value);
// Any number gives its value, a boolean 1 or 0, anything else 0.
double JsonValueReal(const Json::Value& value);

inline std::string JsonText(const Json::Value& obj, const char* key) { return JsonValueText(JsonMember(obj, key)); }
inline int JsonInt(const Json::Value& obj, const char* key) { return JsonValueInt(JsonMember(obj, key)); }
inline double JsonReal(const Json::Value& obj, const char* key) { return JsonValueReal(JsonMember(obj, key)); }
// A real cut toward zero into a 64-bit field; out-of-range values saturate, NaN gives 0.
uint64_t JsonSize(const Json::Value& obj, const char* key);
int64_t JsonInt64(const Json::Value& obj, const char* key);

// The elements of value when it is an array; nothing for any other kind.
template <typename F>
void ForEachJsonElement(const Json::Value& value, F&& f) {
  if (!value.isArray())
    return;
  for (const Json::Value& element : value)
    f(element);
}

}  // namespace zu
