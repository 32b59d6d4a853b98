// The failure of a decoding check, and the check that throws it.
#pragma once

#include "Common/TavroExport.h"

#include <exception>
#include <string>

class TAVRO_KELVORO_EXPORT EnsureException : public std::exception {
 public:
  // Message: "ensure failed : <condition>\n<file>(<line>)\ncontext variables:\n".
  EnsureException(const char* condition, const char* file, int line);
  const char* what() const noexcept override { return m_message.c_str(); }

 private:
  std::string m_message;
};

// Throws EnsureException naming the condition's text when it does not hold.
#define HEIF_ENSURE(condition)                               \
  do {                                                       \
    if (!(condition))                                        \
      throw EnsureException(#condition, __FILE__, __LINE__); \
  } while (0)
