// JSON text of outgoing messages, and the launch of the product program.
#pragma once

#include "RIZozeviVovov/IUtilityFramework.h"

#include <json/json.h>

#include <string>
#include <vector>

// Safe for concurrent use.
class Comm {
 public:
  Comm(zu::IUtilityFramework& framework, std::string productExecutable, std::string helperExecutable);

  // Pretty-printed UTF-8 JSON; the two give the same text.
  static std::string jsonDataFromDictionary(const Json::Value& dictionary);
  static std::string jsonStringFromDictionary(const Json::Value& dictionary);

  // Starts the product program with the arguments unless the user runs it already; the helper program when the
  // product cannot be started. True when one runs.
  bool LaunchHallomirWithArguments(const std::vector<std::string>& arguments);

 private:
  zu::IUtilityFramework& m_framework;
  const std::string m_productExecutable;
  const std::string m_helperExecutable;
};
