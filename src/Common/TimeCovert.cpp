// Time counts since 1970, 2001 and 1904 to and from the text "YYYY/MM/DD hh:mm:ss".
#include "TimeCovert.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>

namespace {

// Converts second counts to calendar text and back with integer arithmetic, using seconds since
// 1970 as the common base. On the way to text, InterCountToText adds the epoch and offset, and
// InterFormat splits the sum into days and time of day. On the way back, InterParse rebuilds the
// 1970 seconds, and the caller subtracts epoch and offset again. The system clock and time zone
// are consulted only for the current time and for offsets from universal time.
const long long kEpoch2001 = 978307200LL;    // 2001-01-01 after 1970-01-01
const long long kEpoch1904 = -2082844800LL;  // 1904-01-01 before 1970-01-01
const int kMinYear = 1400;
const int kMaxYear = 9999;

// Days since 1970-01-01 of a proleptic Gregorian date.
long long InterDaysFromCivil(long long y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at the year's end.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // With March as month 0, (153 * month + 2) / 5 is the number of days before that month: April
  // gives 155 / 5 = 31.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A 400-year era has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01. For
  // 2001-01-01 the year becomes 2000, era 5, doe 306, and the result 730485 + 306 - 719468 = 11323
  // days, or 978307200 seconds.
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void InterCivilFromDays(long long z, long long& y, unsigned& m, unsigned& d) {
  z += 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Leap days are taken out before dividing by 365. The last term covers the final day of an era:
  // 146096 - 100 + 4 - 1 = 145999 gives year 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = doy - (153 * mp + 2) / 5 + 1;
  m = mp < 10 ? mp + 3 : mp - 9;
  y = static_cast<long long>(yoe) + era * 400 + (m <= 2);
}

bool InterIsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int InterDaysInMonth(int y, int m) {
  static const int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && InterIsLeap(y) ? 29 : kDays[m - 1];
}

// Seconds since 1970 of the computer's current local wall-clock time.
long long InterLocalNow() {
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  // Adding the offset makes the sum read as local wall-clock time when it is formatted without any
  // further zone.
  return static_cast<long long>(now) + local.tm_gmtoff;
}

// Text of the moment `seconds` after 1970-01-01 00:00:00; "" outside the years 1400 to 9999.
std::string InterFormat(long long seconds) {
  const long long kSecondsPerDay = 86400;
  long long days = seconds / kSecondsPerDay;
  long long rest = seconds % kSecondsPerDay;
  // Division cuts toward zero, so a moment before 1970 needs a step to the day before: -1 becomes
  // day -1 with 86399 seconds left, 1969/12/31 23:59:59.
  if (rest < 0) {
    rest += kSecondsPerDay;
    --days;
  }
  long long year;
  unsigned month, day;
  InterCivilFromDays(days, year, month, day);
  if (year < kMinYear || year > kMaxYear)
    return std::string();
  char text[100] = {0};
  std::snprintf(text, sizeof(text), "%04d/%02d/%02d %02d:%02d:%02d", static_cast<int>(year), static_cast<int>(month),
                static_cast<int>(day), static_cast<int>(rest / 3600), static_cast<int>(rest / 60 % 60),
                static_cast<int>(rest % 60));
  return text;
}

// count (cut to whole seconds) after `epoch`, plus offset; "" for a count that is not finite
// or lies far outside the calendar's range.
std::string InterCountToText(double count, long long epoch, int offset) {
  // The bound comes before the cast because converting a double that does not fit long long is
  // undefined; it also keeps the sum below from overflowing.
  if (!std::isfinite(count) || std::fabs(count) > 1e15)
    return std::string();
  return InterFormat(epoch + static_cast<long long>(count) + offset);
}

// Seconds since 1970 of the wall-clock time in the text; false for text that is not a valid date.
bool InterParse(const std::string& text, long long& seconds) {
  if (text.empty()) {
    seconds = InterLocalNow();
    return true;
  }
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  // Fields that are not read keep their 0, so "2001/01/01" alone means midnight, while text
  // without a leading number fails the year check.
  std::sscanf(text.c_str(), "%d/%d/%d %d:%d:%d", &year, &month, &day, &hour, &minute, &second);
  // The month is checked before InterDaysInMonth is called, because that uses it as an array
  // index.
  if (year < kMinYear || year > kMaxYear || month < 1 || month > 12 || day < 1 || day > InterDaysInMonth(year, month)) {
    return false;
  }
  seconds = InterDaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
            static_cast<long long>(hour) * 3600 + static_cast<long long>(minute) * 60 + second;
  return true;
}

// Whole seconds passed through a signed 32-bit integer.
double InterThrough32(long long seconds) {
  // Values outside the signed 32-bit range wrap round: 2147483648 becomes -2147483648.
  return static_cast<double>(static_cast<int32_t>(static_cast<uint32_t>(seconds)));
}

// Malformed text gives 0, which is also the count of the epoch itself; TextToSpan_2001 tells the
// two apart.
double InterTextToCount(const std::string& text, long long epoch, int offset) {
  long long seconds = 0;
  if (!InterParse(text, seconds))
    return 0;
  return InterThrough32(seconds - epoch - offset);
}

}  // namespace

std::string CTimeCovert::LocalTimeSpanToString() { return InterFormat(InterLocalNow()); }

std::string CTimeCovert::LocalTimeSpanToString_1970(double count, int offset) {
  // GetTimeZone gives today's offset whatever the date of count, so daylight-saving time may
  // differ from that of LocalTimeAtToString_1970.
  return InterCountToText(count, 0, offset == 0 ? GetTimeZone() : offset);
}

std::string CTimeCovert::LocalTimeSpanToString_2001(double count, int offset) {
  return InterCountToText(count, kEpoch2001, offset == 0 ? GetTimeZone() : offset);
}

std::string CTimeCovert::iTunesTimeSpanToString_1970(double count, int offset) {
  return InterCountToText(count, 0, offset);
}

std::string CTimeCovert::iTunesTimeSpanToString_2001(double count, int offset) {
  return InterCountToText(count, kEpoch2001, offset);
}

std::string CTimeCovert::iTunesTimeSpanToString_1904(double count, int offset) {
  // The epoch is added before the cut to whole seconds, so the cut toward zero and the range check
  // both act on the 1970 count.
  return InterCountToText(count + static_cast<double>(kEpoch1904), 0, offset);
}

std::string CTimeCovert::LocalTimeAtToString_1970(double count) {
  // InterCountToText makes the same check, but the cast for GetTimeZoneAt happens before that call
  // and needs it too.
  if (!std::isfinite(count) || std::fabs(count) > 1e15)
    return std::string();
  return InterCountToText(count, 0, GetTimeZoneAt(static_cast<long long>(count)));
}

std::string CTimeCovert::LocalTimeAtToString_2001(double count) {
  if (!std::isfinite(count) || std::fabs(count) > 1e15)
    return std::string();
  // GetTimeZoneAt expects seconds since 1970, so the epoch is added for the lookup as well as for
  // the formatting.
  return InterCountToText(count, kEpoch2001, GetTimeZoneAt(kEpoch2001 + static_cast<long long>(count)));
}

double CTimeCovert::StringToTimeSpan_1970(const std::string& text, int offset) {
  return InterTextToCount(text, 0, offset);
}

double CTimeCovert::StringToTimeSpan_2001(const std::string& text, int offset) {
  return InterTextToCount(text, kEpoch2001, offset == 0 ? GetTimeZone() : offset);
}

bool CTimeCovert::TextToSpan_2001(const std::string& text, int offset, double& count) {
  long long seconds = 0;
  // Empty text is refused here because InterParse would take it as the current time.
  if (text.empty() || !InterParse(text, seconds))
    return false;
  count = static_cast<double>(seconds - kEpoch2001 - offset);
  return true;
}

double CTimeCovert::CurrentTimeToiTunesTimeSpan_1970(int offset) { return InterThrough32(InterLocalNow() - offset); }

double CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(int offset) {
  return InterThrough32(InterLocalNow() - kEpoch2001 - offset);
}

double CTimeCovert::CurrentTimeToiTunesTimeSpan_1904(int offset) {
  // The unsigned sum wraps modulo 2^32 without overflow. A local time of 1700000000 gives
  // 3782844800, returned as -512122496.
  uint32_t bits = static_cast<uint32_t>(InterLocalNow() - offset) + static_cast<uint32_t>(-kEpoch1904);
  return static_cast<double>(static_cast<int32_t>(bits));
}

double CTimeCovert::CurrentTimeToiTunesTimeSpan_2001(double count1970, int) {
  return count1970 - static_cast<double>(kEpoch2001);
}

double CTimeCovert::ConvertToPhotoTimeSpan(double count2001) {
  // The distance between the epochs is 3061152000 seconds, which is the result for a count of 0.
  return count2001 + static_cast<double>(kEpoch2001 - kEpoch1904);
}

int CTimeCovert::GetTimeZone() {
  time_t now = std::time(nullptr);
  struct tm local;
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff);
}

int CTimeCovert::GetTimeZoneAt(long long seconds) {
  time_t moment = static_cast<time_t>(seconds);
  struct tm local;
  // The lookup fails when the year does not fit struct tm; today's offset then stands in.
  if (localtime_r(&moment, &local) == nullptr)
    return GetTimeZone();
  return static_cast<int>(local.tm_gmtoff);
}

int CTimeCovert::PhoneOffset(double offset) {
  // The range is tested before the cast, since converting a huge value or a NaN to int is
  // undefined. An offset of -18000.7 gives -18000.
  return std::isfinite(offset) && std::fabs(offset) <= kMaxPhoneOffset ? static_cast<int>(offset) : 0;
}
