// The legend of progress numbers by operation family, and the byte count of a request's local files.
#include "ProgressLabels.h"

#include <sys/stat.h>

#include <set>

#include "HostOutput.h"

namespace host {
namespace {

// Names the numbers of a progress report by operation and adds up the exact size of the files a
// request sends. SentBytes gives that total, or -1 when it is unknown; CProgressPrinter keeps such
// a count and passes it to ProgressLabels with each report. Both functions consult Sends(), so an
// operation added there gets the byte count and the file labels together.
bool InterIn(const std::set<std::string>& names, const std::string& call) { return names.count(call) != 0; }

// Operations that send local files to the phone, one report per piece copied.
const std::set<std::string>& Sends() {
  static const std::set<std::string> calls = {"ImportMusic",
                                              "ImportVideo",
                                              "ImportRingtone",
                                              "ImportPhoto",
                                              "ImportEBook",
                                              "AddVoiceMemo",
                                              "FileSystem.CopyFileToDevice"};
  return calls;
}

}  // namespace

long long SentBytes(const std::string& call, const std::string& items) {
  if (!InterIn(Sends(), call))
    return -1;
  // Text that is not a JSON object or array comes back as a string, so the array test also covers
  // malformed input.
  const Json::Value list = JsonOrText(items);
  if (!list.isArray())
    return -1;
  long long total = 0;
  for (const Json::Value& item : list) {
    struct stat info {};
    const Json::Value& path = item["Path"];
    // One unusable path voids the sum, since a partial total would be shown as exact: files of 100
    // and 200 bytes plus a missing one give -1, not 300.
    if (!path.isString() || stat(path.asCString(), &info) != 0 || !S_ISREG(info.st_mode))
      return -1;
    total += info.st_size;
  }
  // An empty list gives 0, which counts as a known total.
  return total;
}

Json::Value ProgressLabels(const std::string& call, int kind, int step, float first, float second,
                           long long sentBytes) {
  static const std::set<std::string> fetches = {"FileSystem.CopyFileToLocal"};
  static const std::set<std::string> stages = {"Backup", "Restore"};
  static const std::set<std::string> apps = {"InstallApp", "UninstallApp", "BackupApp"};
  static const std::set<std::string> records = {"GetSMS",      "GetNotes",      "UpdateSMS",        "UpdateBookmark",
                                                "UpdateNotes", "UpdateContact", "UpdateCallhistroy"};
  Json::Value labels;
  if (InterIn(Sends(), call) || InterIn(fetches, call)) {
    labels["files"] = kind;
    labels["file"] = step;
    // A float holds 24 significant bits, so 16777217 bytes would be reported as 16777216; the
    // exact count replaces it when known. Fetches get -1 from SentBytes and so show the reported
    // number.
    labels["totalBytes"] = sentBytes >= 0 ? Json::Value(Json::Int64(sentBytes)) : Json::Value(first);
    labels["copiedBytes"] = second;
  } else if (call == "ConnectToDevice") {
    labels["steps"] = kind;
    labels["step"] = step;
  } else if (InterIn(stages, call)) {
    labels["stages"] = kind;
    labels["stage"] = step;
    // With first 200 and second 50 this is 25; a total of zero gives 0 rather than a division by
    // zero.
    labels["percent"] = first > 0 ? 100.0 * second / first : 0.0;
  } else if (InterIn(apps, call)) {
    labels["apps"] = kind;
    labels["app"] = step;
  } else if (InterIn(records, call)) {
    labels["items"] = kind;
    labels["item"] = step;
  }
  return labels;
}

}  // namespace host
