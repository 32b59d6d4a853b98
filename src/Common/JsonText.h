// Compact JSON text of a Json::Value (sorted keys, fixed real form) and the permissive parse.
#pragma once

#include <cstddef>
#include <string>

#include <json/json.h>

namespace zu {

// Deepest nesting of arrays and objects a JSON text may have; deeper texts do not parse.
constexpr int kJsonDepthLimit = 1000;

// The compact text of a value: no white space, no trailing line feed, keys in byte order,
// reals as "%#.16g" with trailing zeros cut to one digit, non-finite reals as 0.0.
std::string toSimpleString(const Json::Value& value);

// Appends the compact text of a value to out.
void AppendSimpleString(const Json::Value& value, std::string& out);

// Appends the real form used in JSON text ("%#.16g", trailing zeros cut).
void AppendJsonReal(double value, std::string& out);
void AppendJsonInteger(long long value, std::string& out);
void AppendJsonInteger(unsigned long long value, std::string& out);
// Appends [begin, end) quoted and escaped; the text ends at its first zero byte.
void AppendJsonString(const char* begin, const char* end, std::string& out);

// Parses [begin, end) permissively (comments allowed and dropped, any value as root); anything after
// the first complete value is ignored. Returns false, leaving root null, when the text does not parse
// or nests deeper than kJsonDepthLimit.
bool ParseJson(const char* begin, const char* end, Json::Value& root);
bool ParseJson(const std::string& text, Json::Value& root);

}  // namespace zu
