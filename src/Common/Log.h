// The empty logging base of the module objects: opens nothing and writes nowhere.
#pragma once

class CLog {
 public:
  CLog() {}
  ~CLog() {}
  bool Open(const char* /*path*/, int /*mode*/) { return true; }
  void WriteLog(const char* /*text*/) {}
  void WriteErrorLog(const char* /*text*/) {}
};
