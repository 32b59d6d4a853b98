// JSON text of outgoing messages, and the launch of the product program.
#pragma once

#include "RIZozeviVovov/IUtilityFramework.h"

#include <json/json.h>
#include <sys/types.h>

#include <mutex>
#include <string>
#include <vector>

// Safe for concurrent use.
class Comm {
 public:
  Comm(zu::IUtilityFramework& framework, std::string productExecutable, std::string helperExecutable);

  // Pretty-printed UTF-8 JSON; the two give the same text.
  static std::string jsonDataFromDictionary(const Json::Value& dictionary);
  static std::string jsonStringFromDictionary(const Json::Value& dictionary);

  // From now on the launched program finds the service's port and token in HALLOMIR_PORT and HALLOMIR_TOKEN.
  void SetServiceAccess(int64_t port, const std::string& token);

  // Starts the product program with the arguments unless it runs already (the program launched last is still
  // running, or the user runs the product); the helper program when the product cannot be started. True when one
  // runs.
  bool LaunchHallomirWithArguments(const std::vector<std::string>& arguments);

 private:
  // 0 with the launched process group, or the errno.
  int InterLaunch(const std::string& path, const std::vector<std::string>& arguments);

  zu::IUtilityFramework& m_framework;
  const std::string m_productExecutable;
  const std::string m_helperExecutable;
  std::mutex m_mutex;
  std::vector<std::string> m_variables;  // "NAME=value" for the launched program
  pid_t m_launchedGroup = 0;             // of the program launched last; 0: none
};
