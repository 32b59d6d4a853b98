// The empty logging base of the module objects: no state, nothing to do.
#pragma once

class CLog {
 public:
  CLog() {}
  ~CLog() {}
};
