// Time counts in the three epochs, the text form and the computer's zone offset.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

#include "ScopedZone.h"
#include "TimeCovert.h"

namespace {

// The zone offset at the current moment, from the C library directly.
int CurrentOffset() {
  // The C library's answer serves as an independent yardstick: tm_gmtoff is the number of seconds
  // east of UTC, summer time included when it is in force at that moment.
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff);
}

// The zones cover both signs and offsets that are not whole hours, such as Kolkata at 5:30, which
// is 5 * 3600 + 30 * 60 = 19800. Kiritimati at 14 hours shows that the value is not limited to 12
// hours either way.
TEST(TimeCovert, GetTimeZoneIsTheRealOffset) {
  struct Row {
    const char* zone;
    int standard, summer;  // a zone with no summer time has both the same
  } rows[] = {
      {"Asia/Shanghai", 28800, 28800},
      {"America/New_York", -18000, -14400},
      {"Asia/Kolkata", 19800, 19800},
      {"Pacific/Auckland", 43200, 46800},
      {"Pacific/Kiritimati", 50400, 50400},
      {"Asia/Kathmandu", 20700, 20700},
      {"UTC", 0, 0},
  };
  for (const Row& r : rows) {
    // The zone object is declared before either offset is read and lives until the end of the
    // pass, so both readings below are taken under the row's zone.
    ScopedZone zone(r.zone);
    const int offset = CTimeCovert::GetTimeZone();
    // The date of the run decides which of the two offsets applies, so the table can only narrow
    // it to a pair. The next check then settles which one holds now.
    EXPECT_TRUE(offset == r.standard || offset == r.summer) << r.zone << " " << offset;
    EXPECT_EQ(CurrentOffset(), offset) << r.zone;
  }
}

// The offset is added to the count before the date is worked out: 0 + 28800 prints as 08:00:00 on
// the epoch day. The LocalTimeSpan rows pass a nonzero offset on purpose, because 0 has a special
// meaning there; the iTunes rows may pass 0 and get universal time.
TEST(TimeCovert, CountsToTextWithGivenOffset) {
  EXPECT_EQ("1970/01/01 08:00:00", CTimeCovert::LocalTimeSpanToString_1970(0, 28800));
  EXPECT_EQ("2001/01/01 05:30:00", CTimeCovert::LocalTimeSpanToString_2001(0, 19800));
  EXPECT_EQ("1970/01/01 00:00:00", CTimeCovert::iTunesTimeSpanToString_1970(0, 0));
  // The fraction is dropped, not rounded: 86400.9 counts as 86400, exactly one day after the
  // epoch.
  EXPECT_EQ("2001/01/02 00:00:00", CTimeCovert::iTunesTimeSpanToString_2001(86400.9, 0));
  EXPECT_EQ("2000/12/31 23:59:59", CTimeCovert::iTunesTimeSpanToString_2001(-1, 0));
  // 2082844800 is the distance from 1904 to 1970, 24107 days of 86400 seconds, so the 1904 form
  // must land on the 1970 epoch.
  EXPECT_EQ("1970/01/01 00:00:00", CTimeCovert::iTunesTimeSpanToString_1904(2082844800, 0));
  EXPECT_EQ("1904/01/01 00:00:00", CTimeCovert::iTunesTimeSpanToString_1904(0, 0));
  EXPECT_EQ("2016/03/05 09:07:02", CTimeCovert::iTunesTimeSpanToString_1970(1457168822, 0));
  EXPECT_EQ("2016/03/05 01:07:02", CTimeCovert::iTunesTimeSpanToString_1970(1457168822, -28800));
  // This count is above 2147483647, so it would come out as a wrong date if the path to text
  // narrowed it to a signed 32-bit integer.
  EXPECT_EQ("2040/01/01 00:00:00", CTimeCovert::iTunesTimeSpanToString_1970(2208988800.0, 0));
  // A leap day before the epoch: -310521600 is 3594 whole days back from 1970/01/01.
  EXPECT_EQ("1960/02/29 00:00:00", CTimeCovert::iTunesTimeSpanToString_1970(-310521600, 0));
}

// Each check compares a call given the zone's offset outright with a call given 0. They agree only
// if 0 is replaced by what GetTimeZone returns.
TEST(TimeCovert, ZeroOffsetMeansTheComputersZone) {
  for (const char* name : {"Asia/Shanghai", "Asia/Kolkata", "America/New_York", "Pacific/Auckland"}) {
    ScopedZone zone(name);
    const int offset = CTimeCovert::GetTimeZone();
    // The offset used is the one in force now, not the one at the moment shown. 1e9 falls in
    // September 2001, yet in a New York winter both sides apply -18000 and print 20:46:40 of the
    // 8th. LocalTimeAtToString_1970 is the form that looks up the moment's own offset.
    EXPECT_EQ(CTimeCovert::iTunesTimeSpanToString_1970(1e9, offset), CTimeCovert::LocalTimeSpanToString_1970(1e9, 0))
        << name;
    EXPECT_EQ(CTimeCovert::iTunesTimeSpanToString_2001(5e8, offset), CTimeCovert::LocalTimeSpanToString_2001(5e8, 0))
        << name;
    // In this direction the offset is subtracted, so a wrong sign would show here even if the text
    // forms above were right.
    EXPECT_DOUBLE_EQ(CTimeCovert::StringToTimeSpan_2001("2010/06/15 12:00:00", offset),
                     CTimeCovert::StringToTimeSpan_2001("2010/06/15 12:00:00", 0))
        << name;
    // The 1970 and iTunes forms apply 0 unchanged.
    EXPECT_EQ("1970/01/01 00:00:00", CTimeCovert::iTunesTimeSpanToString_1970(0, 0)) << name;
    EXPECT_DOUBLE_EQ(86400, CTimeCovert::StringToTimeSpan_1970("1970/01/02 00:00:00", 0)) << name;
  }
  ScopedZone shanghai("Asia/Shanghai");
  EXPECT_EQ("1970/01/01 08:00:00", CTimeCovert::LocalTimeSpanToString_1970(0, 0));
  EXPECT_DOUBLE_EQ(0, CTimeCovert::StringToTimeSpan_2001("2001/01/01 08:00:00", 0));
}

// A date shows the offset its own moment had: a January and a July moment under summer time, and a zone
// without it.
TEST(TimeCovert, LocalTimeAtTheMomentsOwnOffset) {
  const double january = 1547812800;  // 2019-01-18 12:00:00 UTC
  const double july = 1563451200;     // 2019-07-18 12:00:00 UTC
  // Seconds from 1970 to 2001, 11323 days; subtracting it turns a 1970 count into the 2001 count
  // of the same moment.
  const double epoch2001 = 978307200;
  struct Row {
    const char* zone;
    const char* winter;
    const char* summer;
  } rows[] = {
      {"Europe/Berlin", "2019/01/18 13:00:00", "2019/07/18 14:00:00"},
      {"Asia/Kolkata", "2019/01/18 17:30:00", "2019/07/18 17:30:00"},
      {"America/New_York", "2019/01/18 07:00:00", "2019/07/18 08:00:00"},
  };
  for (const Row& r : rows) {
    ScopedZone zone(r.zone);
    EXPECT_EQ(r.winter, CTimeCovert::LocalTimeAtToString_1970(january)) << r.zone;
    // The added 0.9 must not change the text, since the fraction of a second is cut off and not
    // rounded up.
    EXPECT_EQ(r.summer, CTimeCovert::LocalTimeAtToString_1970(july + 0.9)) << r.zone;
    EXPECT_EQ(r.winter, CTimeCovert::LocalTimeAtToString_2001(january - epoch2001)) << r.zone;
    EXPECT_EQ(r.summer, CTimeCovert::LocalTimeAtToString_2001(july - epoch2001)) << r.zone;
  }
  ScopedZone berlin("Europe/Berlin");
  // Berlin is two hours ahead in July, whatever the date of the run.
  EXPECT_EQ(7200, CTimeCovert::GetTimeZoneAt(static_cast<long long>(july)));
  // A count that is no number, or is too large for any date, yields empty text in place of a
  // made-up date.
  EXPECT_EQ("", CTimeCovert::LocalTimeAtToString_2001(NAN));
  EXPECT_EQ("", CTimeCovert::LocalTimeAtToString_1970(1e300));
}

// The phone form: the offset as given both ways (0 is universal time, whatever the computer's zone).
TEST(TimeCovert, TextToSpanWithTheOffsetAsGiven) {
  // Adelaide is never at offset 0. If a 0 argument were taken as the computer's zone, the second
  // conversion below would give -34200 or -37800 instead of 0.
  ScopedZone adelaide("Australia/Adelaide");
  // The start value differs from the expected 0, so the check also proves that the count was
  // written.
  double count = -1;
  EXPECT_TRUE(CTimeCovert::TextToSpan_2001("2001/01/01 01:00:00", 3600, count));
  EXPECT_DOUBLE_EQ(count, 0);
  EXPECT_TRUE(CTimeCovert::TextToSpan_2001("2001/01/01 00:00:00", 0, count));
  EXPECT_DOUBLE_EQ(count, 0);
  EXPECT_TRUE(CTimeCovert::TextToSpan_2001("2080/01/01 00:00:00", 0, count));  // beyond 32 bits
  EXPECT_DOUBLE_EQ(count, 2492985600.0);
  EXPECT_EQ(CTimeCovert::iTunesTimeSpanToString_2001(count, 0), "2080/01/01 00:00:00");
  // On failure the function returns false and leaves the count alone. The empty text fails here,
  // while StringToTimeSpan_1970 reads it as the current time.
  for (const char* bad : {"", "yesterday", "2019/02/30 00:00:00"}) {
    count = -1;
    EXPECT_FALSE(CTimeCovert::TextToSpan_2001(bad, 0, count)) << bad;
    EXPECT_DOUBLE_EQ(count, -1) << bad;
  }
}

// The offset is subtracted from the time read: 86400 - 3600 = 82800. A date without a time means
// midnight, and hour 25 is not refused but carries into the next day. The last row shows the
// 32-bit wrap, where 2147483648 becomes -2147483648; TextToSpan_2001 has no such limit.
TEST(TimeCovert, TextToCounts) {
  struct Row {
    const char* text;
    int offset;
    double count1970;
  } rows[] = {
      {"1970/01/02 00:00:00", 0, 86400},
      {"1970/01/02 00:00:00", 3600, 82800},
      {"2020/01/01", 0, 1577836800},
      {"2020/01/01 25:00:00", 0, 1577836800 + 25 * 3600},
      {"2016/03/05 09:07:02", 0, 1457168822},
      {"2000/02/29 00:00:00", 0, 951782400},
      {"1969/12/31 23:59:59", 0, -1},
      {"2038/01/19 03:14:07", 0, 2147483647},
      {"2038/01/19 03:14:08", 0, -2147483648.0},  // passes through a signed 32-bit integer
  };
  for (const Row& r : rows) {
    EXPECT_DOUBLE_EQ(r.count1970, CTimeCovert::StringToTimeSpan_1970(r.text, r.offset)) << r.text;
  }
  EXPECT_DOUBLE_EQ(0, CTimeCovert::StringToTimeSpan_2001("2001/01/01 08:00:00", 28800));
  // Midnight a day before the epoch is -86400, and subtracting -3600 gives -82800.
  EXPECT_DOUBLE_EQ(-82800, CTimeCovert::StringToTimeSpan_2001("2000/12/31 00:00:00", -3600));
}

// Zero is also the count of the epoch itself, so a caller cannot tell bad text from that one date.
// The offset is not applied to a failure: with 3600 the answer is still 0, not -3600. Years 1399
// and 10000 are refused, as are days that the month lacks.
TEST(TimeCovert, MalformedTextGivesZero) {
  for (const char* text : {"2020-01-01 00:00:00", "garbage", "2020/13/01 00:00:00", "2021/02/29 00:00:00", "2020/04/31",
                           "1399/01/01", "10000/01/01", "2020/00/10", "2020/01/00", "/ :", "2020"}) {
    EXPECT_DOUBLE_EQ(0, CTimeCovert::StringToTimeSpan_1970(text, 0)) << text;
    EXPECT_DOUBLE_EQ(0, CTimeCovert::StringToTimeSpan_2001(text, 3600)) << text;
  }
}

TEST(TimeCovert, UnprintableCountsGiveEmptyText) {
  EXPECT_EQ("", CTimeCovert::iTunesTimeSpanToString_1970(std::nan(""), 0));
  EXPECT_EQ("", CTimeCovert::iTunesTimeSpanToString_2001(1e300, 0));
  // A finite count can be unprintable too: -1e13 seconds lies more than 300000 years before the
  // epoch.
  EXPECT_EQ("", CTimeCovert::LocalTimeSpanToString_1970(-1e13, 3600));
  EXPECT_EQ("", CTimeCovert::iTunesTimeSpanToString_1904(HUGE_VAL, 0));
}

TEST(TimeCovert, EpochArithmetic) {
  // The argument counts from 2001 and the result from 1904, so the two epoch distances add up:
  // 978307200 + 2082844800 = 3061152000.
  EXPECT_DOUBLE_EQ(3061152000.0, CTimeCovert::ConvertToPhotoTimeSpan(0));
  EXPECT_DOUBLE_EQ(3061152000.5, CTimeCovert::ConvertToPhotoTimeSpan(0.5));
  // When the moment is passed in, only the epoch distance is taken off; the offset leaves no mark
  // on the result.
  for (int offset : {0, 28800, -18000}) {
    EXPECT_DOUBLE_EQ(0, CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(978307200.0, offset));
  }
}

TEST(TimeCovert, CurrentTimeCounts) {
  ScopedZone zone("Asia/Kolkata");
  // The forms below count local time, so the zone offset is part of the expected value. An offset
  // argument is then subtracted from it, and the tolerance of 2 seconds covers the clock moving
  // between the separate readings.
  const double local = static_cast<double>(std::time(nullptr) + CTimeCovert::GetTimeZone());
  EXPECT_NEAR(local, CTimeCovert::CurrentTimeToiTunesTimeSpan_1970(0), 2);
  EXPECT_NEAR(local - 3600, CTimeCovert::CurrentTimeToiTunesTimeSpan_1970(3600), 2);
  EXPECT_NEAR(local - 978307200 - 60, CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(60), 2);
  // The 1904 form wraps in 32 bits; its bit pattern is the unsigned 1904 count.
  const double c1904 = CTimeCovert::CurrentTimeToiTunesTimeSpan_1904(0);
  // For example, a 1904 count of 3800000000 does not fit a signed 32-bit integer and comes back as
  // 3800000000 - 4294967296 = -494967296. The casts below undo that.
  EXPECT_LT(c1904, 0);
  const uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(c1904));
  EXPECT_NEAR(local + 2082844800.0, static_cast<double>(bits), 2);
  // The empty text is the current local time.
  EXPECT_NEAR(local, CTimeCovert::StringToTimeSpan_1970("", 0), 2);
  // The text already holds local time, so reading it back with offset 0 must return the local
  // count and not the universal one.
  const std::string now = CTimeCovert::LocalTimeSpanToString();
  EXPECT_NEAR(local, CTimeCovert::StringToTimeSpan_1970(now, 0), 2);
}

}  // namespace
