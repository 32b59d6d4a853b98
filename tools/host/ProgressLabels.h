// Names for the numbers of a progress report, by the operation that reports it (the README's legend), and the exact
// byte count of the local files a request sends, which the report's single-precision floats round past 16 MiB.
#pragma once

#include <string>

#include <json/json.h>

namespace host {

// Sum of the sizes of the local files the request list's "Path" members name when the operation sends local files
// to the phone; -1 for another operation or when a file cannot be read.
long long SentBytes(const std::string& call, const std::string& items);
// The report's numbers under the legend's names for the operation ("files", "file", "totalBytes" (exact when
// sentBytes is not -1), "copiedBytes"; "steps", "step"; "stages", "stage", "percent"; "apps", "app"; "items",
// "item"); null for an operation whose reports have no legend.
Json::Value ProgressLabels(const std::string& call, int kind, int step, float first, float second, long long sentBytes);

}  // namespace host
