// Battery JSON, which differs between the iOS and the Android library in "Power".
#include <string>

#include <gtest/gtest.h>

#include "JsonCovert.h"

namespace {

// Fills a Tavro_BatterInfo, has CJsonConvert turn it into text and compares all or part of that
// text. The expected strings fix the scaling, the number of decimals and the alphabetical key
// order, so a change to any of these shows up here.
TEST(JsonBattery, ExactTextOfThisLibrary) {
  Tavro_BatterInfo b;
  b.BatterySerialNumber = "BSN";
  b.Model = "not written";
  b.MaxCapacity = 1900;
  b.CurrentCapacity = 950;
  b.DesignCapacity = 2000;
  // LifeTime is this over DesignCapacity in percent: 1500 / 2000 gives 75.0.
  b.LifeCapacity = 1500;
  b.CycleCount = 321;
  b.Temperature = 3050;
  b.Voltage = 4200;
  b.BootVoltage = 3900;
  b.InstantAm = -250;
  b.ChargeState = true;
  // With no reported power, one library falls back to the raw level, 42 of 100, and the other
  // writes 0.0.
  b.Power = 0;
  b.UpdateTime = 600000000;
  b.RawLevel = 42;
  b.RawScale = 100;
  std::string out;
  CJsonConvert::JsonConvert(b, out);
#if defined(TAVRO_LIB_KELVORO)
  const char* power = "42.0";
#else
  const char* power = "0.0";
#endif
  EXPECT_EQ(out, std::string(R"({"BatterySerialNumber":"BSN","BootVoltage":3.90,"ChargeState":1,)"
                             R"("CurrentCapacity":950.0,"CycleCount":321.0,"DesignCapacity":2000.0,"InstantAm":-250.0,)"
                             R"("LifeTime":75.0,"MaxCapacity":1900.0,"Power":)") +
                     power + R"(,"RawPower":42.0,"Temperature":30.50,"UpdateTime":600000000.0,"Voltage":4.20})");
}

TEST(JsonBattery, ReportedPowerIsWrittenInBothLibraries) {
  Tavro_BatterInfo b;
  b.Power = 80;
  b.RawLevel = 1;
  // The raw level is 1 of 2, or 50 percent, which must not replace the reported 80.
  b.RawScale = 2;
  std::string out;
  CJsonConvert::JsonConvert(b, out);
  EXPECT_NE(out.find(R"("Power":80.0,"RawPower":50.0,)"), std::string::npos) << out;
}

TEST(JsonBattery, ZeroDivisorsGiveZeroNotNaN) {
  Tavro_BatterInfo b;
  // DesignCapacity and RawScale stay zero, and dividing by them would give values JSON cannot
  // express.
  b.LifeCapacity = 1500;
  b.RawLevel = 50;
  std::string out;
  CJsonConvert::JsonConvert(b, out);
  EXPECT_NE(out.find(R"("LifeTime":0.0,)"), std::string::npos) << out;
  EXPECT_NE(out.find(R"("Power":0.0,"RawPower":0.0,)"), std::string::npos) << out;
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(out, root));
}

}  // namespace
