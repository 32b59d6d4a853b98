// The result codes the libraries answer: a name and what a user can do, for the host's lines and its help.
#pragma once

#include <string>

namespace host {

struct ResultCode {
  int code;
  const char* name;
  const char* remedy;
};

// "NAME: what to do" for a non-zero code; codes 5001-5999 are the companion app's transfer codes plus 5000.
std::string ResultCodeError(int code);
// The table as help lines, one "  CODE  NAME  what to do" per code.
std::string ResultCodesHelp();

}  // namespace host
