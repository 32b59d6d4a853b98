// The test setting that shortens the libraries' waits.
#include "TestWait.h"

#include <algorithm>
#include <cstdlib>

// Reads the environment on every call to get the factor both wait functions apply; non-numeric
// text becomes 0 in atoi and so counts as 100.
int TestWaitPercent() {
  const char* text = std::getenv(kWaitPercentEnvironment);
  const int percent = text ? std::atoi(text) : 100;
  return percent >= 1 && percent < 100 ? percent : 100;
}

// 3 s at 10 percent divides to 0 and is raised to 1.
int TestWaitSeconds(int seconds) { return std::max(1, seconds * TestWaitPercent() / 100); }

int TestWaitMs(int ms) {
  if (ms <= 0)
    return ms;
  // Widened first, since a large ms times 100 overflows int.
  return static_cast<int>(std::max(1LL, static_cast<long long>(ms) * TestWaitPercent() / 100));
}
