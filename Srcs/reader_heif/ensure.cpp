// Message of a failed decoding check.
#include "Srcs/reader_heif/ensure.h"

EnsureException::EnsureException(const char* condition, const char* file, int line)
    : m_message(std::string("ensure failed : ") + condition + "\n" + file + "(" + std::to_string(line) + ")\n" +
                "context variables:\n") {}
