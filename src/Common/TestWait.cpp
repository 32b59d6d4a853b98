// The test setting that shortens the libraries' waits.
#include "TestWait.h"

#include <cstdlib>

int TestWaitPercent() {
  const char* text = std::getenv(kWaitPercentEnvironment);
  const int percent = text ? std::atoi(text) : 100;
  return percent >= 1 && percent < 100 ? percent : 100;
}
