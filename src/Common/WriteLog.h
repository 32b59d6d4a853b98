// The library's one log writer: a rolling log file with an iOS and an Android channel.
// Safe for concurrent writes; InitLog runs once, before the library starts its threads.
#pragma once

#include <log4cplus/logger.h>

class CWriteLog {
 public:
  // Rolling limits of the log file.
  static constexpr long kMaxFileSize = 1048576;
  static constexpr int kBackupFiles = 2;

  static CWriteLog* Get();

  // Switches logging on into the file at path, making its missing folders first. Only the first call with
  // enable 1 counts; false when the file at its path could not be opened (nothing is logged then).
  bool InitLog(const char* path, int enable);
  // One line with the prefix "Vestrel---" or "Kelvoro---"; dropped while logging is off.
  void WriteAndroidLog(const char* text);
  void WriteIOSLog(const char* text);

 private:
  CWriteLog();
  void InterWrite(const char* prefix, const char* text);

  log4cplus::Logger m_logger;
  int m_nEnable;
  bool m_bOpened = false;
};
