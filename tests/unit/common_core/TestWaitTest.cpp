// Waits scaled by the test wait percent.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "TestWait.h"

namespace {

// Sets the percent (null: unset) and puts the environment back when it goes.
class CPercent {
 public:
  explicit CPercent(const char* percent) {
    const char* old = std::getenv(kWaitPercentEnvironment);
    m_bHad = old != nullptr;
    // The value is copied before the environment changes, because setenv and unsetenv may
    // invalidate the pointer from getenv.
    m_strOld = old ? old : "";
    if (percent)
      setenv(kWaitPercentEnvironment, percent, 1);
    else
      unsetenv(kWaitPercentEnvironment);
  }
  ~CPercent() {
    if (m_bHad)
      setenv(kWaitPercentEnvironment, m_strOld.c_str(), 1);
    else
      unsetenv(kWaitPercentEnvironment);
  }

 private:
  // Tells a variable that was unset from one that was empty, which m_strOld alone cannot.
  bool m_bHad;
  std::string m_strOld;
};

TEST(TestWait, MillisecondsFollowThePercent) {
  // 25 percent of 3 is 0.75 but gives 1, so a short wait does not vanish, while 0 stays 0. Values
  // that are not numbers or lie outside 1 to 99 leave the wait unscaled. INT_MAX times 50 would
  // overflow an int.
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
  for (const Row& row : rows) {
    // Lives for one row, so the environment is restored before the next.
    CPercent percent(row.percent);
    EXPECT_EQ(row.scaled, TestWaitMs(row.ms)) << (row.percent ? row.percent : "unset") << " " << row.ms;
  }
}

TEST(TestWait, SecondsFollowThePercentAndStayAtLeastOne) {
  // 1 percent of 30 is 0.3 and 25 percent of 3 is 0.75, and both are raised to 1.
  struct Row {
    const char* percent;  // null: unset
    int seconds, scaled;
  } rows[] = {{nullptr, 30, 30}, {"10", 30, 3}, {"1", 30, 1}, {"25", 3, 1}, {"abc", 3600, 3600}};
  for (const Row& row : rows) {
    CPercent percent(row.percent);
    EXPECT_EQ(row.scaled, TestWaitSeconds(row.seconds)) << (row.percent ? row.percent : "unset") << " " << row.seconds;
  }
}

}  // namespace
