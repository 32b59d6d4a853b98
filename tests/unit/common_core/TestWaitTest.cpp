// Waits scaled by the test wait percent.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "TestWait.h"

namespace {

TEST(TestWait, MillisecondsFollowThePercent) {
  struct Row {
    const char* percent;  // null: unset
    int ms, scaled;
  } rows[] = {
      {nullptr, 1000, 1000},
      {"25", 1000, 250},
      {"25", 3, 1},
      {"25", 0, 0},
      {"1", 2000, 20},
      {"99", 1000, 990},
      {"0", 1000, 1000},
      {"100", 1000, 1000},
      {"abc", 1000, 1000},
      {"-5", 1000, 1000},
      {"50", INT_MAX, INT_MAX / 2},
  };
  const char* old = std::getenv(kWaitPercentEnvironment);
  const std::string kept = old ? old : "";
  for (const Row& row : rows) {
    if (row.percent)
      setenv(kWaitPercentEnvironment, row.percent, 1);
    else
      unsetenv(kWaitPercentEnvironment);
    EXPECT_EQ(row.scaled, TestWaitMs(row.ms)) << (row.percent ? row.percent : "unset") << " " << row.ms;
  }
  if (old)
    setenv(kWaitPercentEnvironment, kept.c_str(), 1);
  else
    unsetenv(kWaitPercentEnvironment);
}

}  // namespace
