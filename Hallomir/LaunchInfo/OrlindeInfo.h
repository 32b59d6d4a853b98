// What the launch word says about the program that launched the service.
#pragma once

#include "Utils/JsonRead.h"

#include <json/json.h>

#include <optional>
#include <string>

// A window's rectangle in whole numbers.
struct Tavro_WindowFrame {
  int X = 0;
  int Y = 0;
  int Width = 0;
  int Height = 0;
};

struct OrlindeInfo {
  int windowNumber = 0;   // "ptr"
  int processId = 0;      // "pid"
  std::string name;       // "name"
  std::string version;    // "version", always holding a "v"
  std::string langCode;   // "lang"
  int listenPort = 0;     // "port"
  std::string strCaller;  // "caller"
  // The window server's description of the on-screen window `windowNumber`; absent when there is none.
  std::optional<Json::Value> windowInfoDict;

  // "X", "Y", "Width" and "Height" of the description's bounds entry; the zero rectangle without a description.
  Tavro_WindowFrame windowFrame() const {
    if (!windowInfoDict)
      return {};
    const Json::Value& bounds = zu::json::Member(*windowInfoDict, "kCGWindowBounds");
    return {zu::json::IntOf(zu::json::Member(bounds, "X")), zu::json::IntOf(zu::json::Member(bounds, "Y")),
            zu::json::IntOf(zu::json::Member(bounds, "Width")), zu::json::IntOf(zu::json::Member(bounds, "Height"))};
  }
};
