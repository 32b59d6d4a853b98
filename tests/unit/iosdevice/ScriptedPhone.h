// The phone behind a device object in unit tests: lockdown cycles succeed, the service starts when allowed
// (on the fake connection), and the data_sync domain is the test's value.
#pragma once

#include <gtest/gtest.h>

#include "FakeServiceConnection.h"
#include "Variant.h"

struct ScriptedPhone {
  static constexpr long long kConnection = 9;
  bool serviceStarts = true;
  CVariant dataSync;
  CVariant timeZoneOffset;  // the top-level "TimeZoneOffsetFromUTC", when set
  int invalidated = 0;
  int starts = 0;
};
extern ScriptedPhone gPhone;

// Installs the phone and the fake connection into the entry table and resets both.
FakeServiceConnection& InstallPhone();

// A test whose MobileSync starts are tried again without the pause between attempts.
class NoSyncStartPause : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

 private:
  int m_nPause = 0;
};
