// Running executable's path from /proc/self/exe, with the test override; the library's own path from dladdr.
#include "Carbon/ProcessPath.h"

#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <memory>

// Asks the system for the paths of the executable and of the binary holding this code, with an
// environment variable taking precedence for the former. Lookup failures end in an empty string.
std::string CarbonExecutablePath() {
  if (CarbonExecutablePathOverridden())
    return std::getenv(CARBON_EXE_PATH_ENV);
  char buf[PATH_MAX];
  // readlink writes no terminating zero, so the string is built from the returned count.
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

bool CarbonExecutablePathOverridden() {
  const char* over = std::getenv(CARBON_EXE_PATH_ENV);
  return over != nullptr && *over != '\0';
}

std::string CarbonLibraryPath() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&CarbonLibraryPath), &info) == 0 || info.dli_fname == nullptr ||
      *info.dli_fname == '\0')
    return std::string();
  // With a null buffer realpath allocates its result, which must go back through free.
  std::unique_ptr<char, decltype(&std::free)> real(realpath(info.dli_fname, nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}
