// Finding, checking and running the database signer; the key travels in its environment only.
#include "Kelvoro/DatabaseParse/iTunesCDB/DatabaseSigner.h"

#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "Kelvoro/KelvoroModule.h"
#include "ProcessRun.h"
#include "TextUtility.h"
#include "WriteLog.h"
#include "filesystem/bundle_utility.h"

extern char** environ;

namespace zu {
namespace itdb {

namespace {

void InterLog(const std::string& text) { CWriteLog::Get()->WriteIOSLog(text.c_str()); }

// The caller's environment with the key variable set to the key.
std::vector<std::string> InterEnvironment(const std::string& key) {
  const std::string prefix = std::string(kSignerKeyVariable) + "=";
  std::vector<std::string> environment;
  for (char** entry = environ; entry && *entry; ++entry) {
    if (std::strncmp(*entry, prefix.c_str(), prefix.size()) != 0)
      environment.push_back(*entry);
  }
  environment.push_back(prefix + key);
  return environment;
}

}  // namespace

SignOutcome SignDatabase(const std::string& path, int headerBytes, const unsigned char* id, size_t idBytes,
                         int scheme) {
  const std::string key = _AtlModuleIOS.GetSetting(kSigningKeySetting);
  if (key.empty()) {
    static std::once_flag said;
    std::call_once(said, [] { InterLog("iTunes database: no signing key is set, databases are written unsigned"); });
    return SignOutcome::kNoKey;
  }
  if (headerBytes < kSignableHeaderBytes) {
    InterLog("iTunes database: the header of " + std::to_string(headerBytes) + " bytes has no room for a signature");
    return SignOutcome::kRefused;
  }
  const std::string signer = zu::filesystem::bundle_utility::get_resource_path("brevisk");
  std::string why;
  if (!zu::filesystem::bundle_utility::IsTrustedBundleFile(signer, why)) {
    InterLog("iTunes database: the signer is not run, it is " + why);
    return SignOutcome::kRefused;
  }
  const std::string idText = zu::text::string_utility_t<char>::to_lower(
      zu::text::format_utility_t<char>::bytes_to_hex_string(id, static_cast<unsigned>(idBytes)));
  zu::process::RunOptions options;
  options.environment = InterEnvironment(key);
  const zu::process::RunResult result =
      zu::process::Run({signer, path, idText, std::to_string(scheme)}, std::chrono::seconds(kSignerSeconds), options);
  if (result.outcome == zu::process::RunOutcome::kNotStarted) {
    InterLog("iTunes database: the signer could not be started");
    return SignOutcome::kRefused;
  }
  if (!result.Succeeded())
    InterLog("iTunes database: the signer did not sign (status " + std::to_string(result.status) + ")");
  return SignOutcome::kSigned;
}

}  // namespace itdb
}  // namespace zu
