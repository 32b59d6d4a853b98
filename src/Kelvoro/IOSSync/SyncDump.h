// Debug lines of the media sync's messages, written to the iOS log only when the setting SyncDebugLog is non-zero.
#pragma once

#include <string>
#include <vector>

#include "Variant.h"

constexpr char kSyncDebugLogSetting[] = "SyncDebugLog";
// Longest text of a phone's value put into a log line; control characters become "?".
constexpr size_t kSyncLogTextLimit = 256;

// One line per scalar, labelled with its kind ("string", "Byte", "int32", "int64", "float", "double", "BOOL",
// "date"; a byte buffer as "Buffer" with its length only); array elements in order; each dictionary entry as a
// "key" line, then its value. Empty values and 16-bit integers give no line.
void DumpLines(const CVariant& value, std::vector<std::string>& lines);
// The lines of the value into the log, when the debug setting is on.
void Dump(CVariant& value);
bool SyncDebugLogOn();
// The text fit for one log line.
std::string SyncLogText(const std::string& text);
