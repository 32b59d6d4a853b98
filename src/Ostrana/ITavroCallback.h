// The host's callbacks for list queries and long operations.
#pragma once

#include <string>

// Receives the whole JSON array of one list query ("[]" when empty) and the caller's own user text.
class IGetInfoListCallback {
 public:
  virtual int OnGetInfoList(std::string& json, std::string& userText) = 0;
};

// Progress of a long operation, called on the operation's thread: kind, step or index, a token or
// file name, then two values whose meaning each operation sets.
class IProgressCallback {
 public:
  virtual int OnProgress(int kind, int step, const char* text, float first, float second) = 0;
};
