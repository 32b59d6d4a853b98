// The log line of an answer other than 0 of an operation the host called: "<operation> failed: code <N>", in the
// library's log (nothing of the arguments).
#pragma once

#include <string>

#include "JsonField.h"
#include "JsonText.h"
#include "WriteLog.h"

// Bound of a monitor request's name as logged.
constexpr size_t kLoggedRequestName = 64;

// The answer, after its line when it is not 0.
inline int LogFailedAnswer(const std::string& operation, int code) {
  if (code != 0) {
    const std::string line = operation + " failed: code " + std::to_string(code);
#if defined(TAVRO_LIB_VESTREL)
    CWriteLog::Get()->WriteAndroidLog(line.c_str());
#else
    CWriteLog::Get()->WriteIOSLog(line.c_str());
#endif
  }
  return code;
}

// "MonitorInvoke <Msg>" of a monitor request (its "Msg" cut to the bound; none for a request that is no JSON).
inline std::string MonitorRequestName(const std::string& request) {
  Json::Value root;
  const std::string msg = zu::ParseJson(request, root) && root.isObject() ? zu::JsonText(root, "Msg") : "";
  return "MonitorInvoke " + msg.substr(0, kLoggedRequestName);
}
