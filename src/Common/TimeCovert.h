// Conversions between second counts since 1970, 2001 and 1904 and the text "YYYY/MM/DD hh:mm:ss".
// Stateless; safe for concurrent use. Malformed text converts to 0, never throws.
#pragma once

#include <string>

class CTimeCovert {
 public:
  // Dates of phone records count seconds from 2001 below this magnitude (2^31: 1932 to 2069).
  static constexpr double kRecordDateLimit2001 = 2147483648.0;

  static std::string LocalTimeSpanToString();
  // An offset of 0 is replaced by GetTimeZone().
  static std::string LocalTimeSpanToString_1970(double count, int offset);
  static std::string LocalTimeSpanToString_2001(double count, int offset);
  // The computer's wall-clock time at that moment, with the offset from universal time it had then
  // (daylight-saving time of that date, not of today).
  static std::string LocalTimeAtToString_1970(double count);
  static std::string LocalTimeAtToString_2001(double count);
  // The offset is applied unchanged.
  static std::string iTunesTimeSpanToString_1970(double count, int offset);
  static std::string iTunesTimeSpanToString_2001(double count, int offset);
  static std::string iTunesTimeSpanToString_1904(double count, int offset);
  // Empty text means the current local time. The 2001 form replaces an offset of 0 by GetTimeZone().
  static double StringToTimeSpan_1970(const std::string& text, int offset);
  static double StringToTimeSpan_2001(const std::string& text, int offset);
  // The text as seconds since 2001 with the offset applied unchanged (0 is universal time), not cut to 32 bits;
  // false for an empty or malformed text.
  static bool TextToSpan_2001(const std::string& text, int offset, double& count);
  static double CurrentTimeToiTunesTimeSpan_1970(int offset);
  static double CurrentTimeToiTunesTimeSpan_2001(int offset);
  // Signed 32-bit result whose bit pattern is the unsigned 1904 count.
  static double CurrentTimeToiTunesTimeSpan_1904(int offset);
  // 1970 count to 2001 count; the offset is ignored.
  static double CurrentTimeToiTunesTimeSpan_2001(double count1970, int offset);
  // 2001 count to 1904 count.
  static double ConvertToPhotoTimeSpan(double count2001);
  // The computer's current offset from universal time in seconds.
  static int GetTimeZone();
  // A phone's offset from universal time in whole seconds (cut toward zero); beyond a day either way, or not a
  // number, counts as none (0).
  static constexpr double kMaxPhoneOffset = 86400.0;
  static int PhoneOffset(double offset);
  // The computer's offset from universal time at the moment `seconds` after 1970 (today's when unknown).
  static int GetTimeZoneAt(long long seconds);
};
