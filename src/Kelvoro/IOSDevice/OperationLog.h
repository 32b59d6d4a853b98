// The begin and end lines a device operation writes to the iOS log: "<name> begin" when made, "<name> end" when
// the operation returns.
#pragma once

#include <string>

#include "WriteLog.h"

class CIOSOperationLog {
 public:
  explicit CIOSOperationLog(const char* name) : m_strName(name) { Write(" begin"); }
  ~CIOSOperationLog() { Write(" end"); }
  CIOSOperationLog(const CIOSOperationLog&) = delete;
  CIOSOperationLog& operator=(const CIOSOperationLog&) = delete;

 private:
  void Write(const char* suffix) const { CWriteLog::Get()->WriteIOSLog((m_strName + suffix).c_str()); }

  std::string m_strName;
};
