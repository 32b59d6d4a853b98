// Assertion for programming errors that stops the process in every build type.
#pragma once

#include <cstdio>
#include <cstdlib>

// Evaluates the condition once and, when it is false, prints its source text and place to stderr
// and aborts; the do/while (0) makes the macro one statement, so it fits an unbraced if/else.
#define TAVRO_ASSERT(cond)                                                                              \
  do {                                                                                                  \
    if (!(cond)) {                                                                                      \
      std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", __FILE__, __LINE__, __func__, #cond); \
      std::abort();                                                                                     \
    }                                                                                                   \
  } while (0)
