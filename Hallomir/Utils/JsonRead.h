// Reading untrusted JSON members: a wrong type reads as 0 or the empty text, never throws.
#pragma once

#include <json/json.h>

#include <charconv>
#include <string>

namespace zu::json {

// The member of an object; null for a missing member or a value that is not an object.
inline const Json::Value& Member(const Json::Value& value, const char* name) {
  static const Json::Value null;
  return value.isObject() ? value[name] : null;
}

// A number that fits a signed 32-bit whole number (fractions cut off); 0 otherwise.
inline int IntOf(const Json::Value& value) {
  return value.isNumeric() && !value.isBool() && value.isConvertibleTo(Json::intValue) ? value.asInt() : 0;
}

// As IntOf, and a text that is a decimal whole number reads as that number.
inline int WholeNumberOf(const Json::Value& value) {
  if (!value.isString())
    return IntOf(value);
  const std::string text = value.asString();
  int number = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  return error == std::errc() && end == text.data() + text.size() ? number : 0;
}

inline std::string TextOf(const Json::Value& value) { return value.isString() ? value.asString() : std::string(); }

// Sets the member only when the text is given (not empty).
inline void SetIfGiven(Json::Value& object, const char* name, const std::string& text) {
  if (!text.empty())
    object[name] = text;
}

}  // namespace zu::json
