// One compact JSON object per line on standard output, from any thread.
#pragma once

#include <string>

#include <json/json.h>

namespace host {

void PrintLine(const Json::Value& object);
// The JSON value a text holds when it is an object or an array, else the text itself as a string.
Json::Value JsonOrText(const std::string& text);

}  // namespace host
