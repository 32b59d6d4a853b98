// One compact JSON object per line on standard output, from any thread.
#pragma once

#include <string>

#include <json/json.h>

namespace host {

void PrintLine(const Json::Value& object);
// From now on result lines with a non-zero code name it and the log file (set once, before any line is printed).
void EnableFailureDetails(const std::string& logFile);
// Once enabled, marks a result line with a non-zero code: "error" with the code's name and what to do, "log"
// with the log file.
void AddFailure(Json::Value& line, int code);
// The JSON value a text holds when it is an object or an array, else the text itself as a string.
Json::Value JsonOrText(const std::string& text);

}  // namespace host
