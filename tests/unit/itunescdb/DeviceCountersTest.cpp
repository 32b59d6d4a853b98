// The device's iTunes database counters: their start values and their reach from the elements.
#include <gtest/gtest.h>

#include "Kelvoro/DatabaseParse/iTunesCDB/DeviceAccess.h"
#include "Kelvoro/IOSDevice/IOSDevice.h"

namespace {

TEST(DeviceCounters, StartValuesAndOneSetPerDevice) {
  CIOSDevice first(nullptr), second(nullptr);
  iTunesCDBInfo& counters = zu::itdb::Counters(&first);
  EXPECT_EQ(2010, counters.m_iMaxAlbumArtistID);
  EXPECT_EQ(2010, counters.m_iMaxTrackID);
  EXPECT_EQ(0, counters.m_llMainPlaylistPID);
  EXPECT_EQ(1, counters.m_iMaxPlaylistOrder);
  EXPECT_EQ(100, counters.m_iMaxArtworkID);
  ++counters.m_iMaxTrackID;
  EXPECT_EQ(2011, first.m_iTunesCDBInfo.m_iMaxTrackID);
  EXPECT_EQ(2010, zu::itdb::Counters(&second).m_iMaxTrackID);
  // No identity read yet: the phone counts as on UTC.
  EXPECT_EQ(0, zu::itdb::TimeOffset(&first));
}

}  // namespace
