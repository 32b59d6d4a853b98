// Per-thread last error code (kept in errno) and the fixed message table.
// Safe for concurrent use.
#pragma once

#include <string>

namespace zu {

void set_last_error(unsigned int code);
unsigned int get_last_error();
// The table's message, or "unknown error" for a code the table does not hold.
std::string get_error_desc(unsigned int code);
std::string get_error_desc();

}  // namespace zu
