// The iOS version number of product version texts.
#include <gtest/gtest.h>

#include "Kelvoro/IOSDevice/IOSVersion.h"

TEST(IOSVersionNumber, JoinsTheFirstThreeParts) {
  const struct {
    const char* text;
    int number;
  } rows[] = {
      {"7.0", 700},     {"8.4", 840},     {"9.3.5", 935}, {"9.3.10", 9310},     {"10", 1000},
      {"10.1.1", 1011}, {"12.5.7", 1257}, {"9..3", 930},  {"11.4.1.2", 1141},   {".9.3", 930},
      {"", 0},          {"9.3b", 0},      {"-9.3", 0},    {"99999.99999.9", 0},
  };
  for (const auto& row : rows)
    EXPECT_EQ(zu::IOSVersionNumber(row.text), row.number) << row.text;
}
