// Executable path: the override and /proc/self/exe.
#include "Carbon/ProcessPath.h"

#include <gtest/gtest.h>
#include <cstdlib>

// Checks that CarbonExecutablePath follows the variable from call to call and treats an empty
// value like an unset one, giving the test program's own path.
TEST(ProcessPath, OverrideWinsAndEmptyFallsBack) {
  setenv(CARBON_EXE_PATH_ENV, "/x/Orlinde.app/Contents/MacOS/Host", 1);
  EXPECT_EQ(CarbonExecutablePath(), "/x/Orlinde.app/Contents/MacOS/Host");
  setenv(CARBON_EXE_PATH_ENV, "", 1);
  std::string real = CarbonExecutablePath();
  unsetenv(CARBON_EXE_PATH_ENV);
  EXPECT_EQ(real, CarbonExecutablePath());
  EXPECT_NE(real.find("unit_platform"), std::string::npos);
}
