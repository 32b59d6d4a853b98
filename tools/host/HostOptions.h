// Command-line options of the sample host.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace host {

struct HostOptions {
  int monitor = 0;                                         // 0 iOS, 1 Android
  std::string workDir;                                     // empty: a fresh temporary folder
  double waitSeconds = 3.0;                                // how long to watch for devices
  std::vector<std::pair<std::string, std::string>> calls;  // device operation, JSON arguments
  std::vector<std::string> invokes;                        // monitor requests
  std::vector<std::string> backupKeys;                     // property lists whose key material is described
  std::vector<std::string> decrypts;                       // manifests walked through the test decryption
  bool help = false;
  bool version = false;
  bool untilDone = false;  // end once every attached device has run its calls
  bool keepLogs = false;   // keep the logs of a temporary working folder even when every call answered 0
  bool endAdb = false;     // end the library's adb server (and Debian's it runs) after UnInit
};

// Fills options from argv; false with a message in error when an option is wrong.
bool ParseOptions(int argc, char** argv, HostOptions& options, std::string& error);
const char* Usage();

}  // namespace host
