// Running executable's path from /proc/self/exe, with the test override.
#include "Carbon/ProcessPath.h"

#include <climits>
#include <cstdlib>
#include <unistd.h>

std::string CarbonExecutablePath() {
  const char* over = std::getenv(CARBON_EXE_PATH_ENV);
  if (over != nullptr && *over != '\0')
    return over;
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof(buf) - 1);
  if (n <= 0)
    return std::string();
  return std::string(buf, static_cast<size_t>(n));
}
