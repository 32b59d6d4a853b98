// What the launch word says about the program that launched the service.
#pragma once

#include <string>

struct OrlindeInfo {
  int windowNumber = 0;   // "ptr"
  int processId = 0;      // "pid"
  std::string name;       // "name"
  std::string version;    // "version", always holding a "v"
  std::string langCode;   // "lang"
  int listenPort = 0;     // "port"
  std::string strCaller;  // "caller"
};
