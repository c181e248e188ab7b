// Day serials: days since 1899-12-30, the time of day as the fraction.
#include <cmath>
#include <ctime>

#include "KelInternal.h"
#include "keltools.h"

namespace vyro {

namespace {

using detail::DaysFromCivil;

constexpr double kMsPerDay = 86400000.0;

// Turns days since 1970-01-01 into a date, counting years from 1 March so that the leap day comes
// last. Day 0 becomes 719468: era 4, year 369 of it, day 306, hence 1 January 1970.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  // Rounds down for negative days too: -1 belongs to era -1, not 0.
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// 1899-12-30 in days since 1970-01-01.
constexpr std::int64_t kSerialEpoch = -25569;
// Serial range of years 1..9999.
constexpr double kMinSerial = -693593.0;
// Exclusive: this is the serial of 10000-01-01.
constexpr double kMaxSerial = 2958466.0;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// m must be 1 to 12, as it indexes the table; EncodeDateTime tests the month before calling this.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

// Throws EConvertError for a date or time out of range. 1899-12-29 18:00 has day number -1 and
// fraction 0.75, which gives -1.75.
double EncodeDateTime(const TDateTimeParts& p) {
  if (p.Year < 1 || p.Year > 9999 || p.Month < 1 || p.Month > 12 || p.Day < 1 ||
      p.Day > DaysInMonth(p.Year, p.Month))
    throw EConvertError("Invalid argument to date encode");
  if (p.Hour < 0 || p.Hour > 23 || p.Minute < 0 || p.Minute > 59 || p.Second < 0 || p.Second > 59 ||
      p.MilliSecond < 0 || p.MilliSecond > 999)
    throw EConvertError("Invalid argument to time encode");
  double date = static_cast<double>(
      DaysFromCivil(p.Year, static_cast<unsigned>(p.Month), static_cast<unsigned>(p.Day)) -
      kSerialEpoch);
  double time =
      (((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.MilliSecond) / kMsPerDay;
  // Before the epoch the fraction still counts forward from midnight, so it
  // is taken away from the (negative) day number.
  return date >= 0 ? date + time : date - time;
}

bool DecodeDateTime(double serial, TDateTimeParts& out) {
  // Almost a day below the minimum is let through because a negative serial has its time
  // subtracted: -693593.75 is still 0001-01-01, at 18:00.
  if (!std::isfinite(serial) || serial <= kMinSerial - 1 || serial >= kMaxSerial) return false;
  // Rounding to milliseconds first lets a serial just short of midnight carry into the day; the
  // year test below catches a carry out of range.
  const auto ms = static_cast<std::int64_t>(std::llround(serial * kMsPerDay));
  const std::int64_t msDay = 86400000;
  std::int64_t days = ms / msDay;  // toward zero, matching the encoding above
  // The remainder is taken without its sign: -1.75 is day -1 and 18 hours.
  std::int64_t tod = (ms < 0 ? -ms : ms) % msDay;
  int y, m, d;
  CivilFromDays(days + kSerialEpoch, y, m, d);
  if (y < 1 || y > 9999) return false;
  out.Year = y;
  out.Month = m;
  out.Day = d;
  out.Hour = static_cast<int>(tod / 3600000);
  out.Minute = static_cast<int>(tod / 60000 % 60);
  out.Second = static_cast<int>(tod / 1000 % 60);
  out.MilliSecond = static_cast<int>(tod % 1000);
  return true;
}

// 0 is never a decoded year, so it can stand for a serial out of range.
int YearOf(double serial) {
  TDateTimeParts p;
  return DecodeDateTime(serial, p) ? p.Year : 0;
}

double NowDateTime() {
  const std::time_t t = std::time(nullptr);
  std::tm tm{};
  if (!detail::LocalTimeOf(t, tm)) return 0;
  const std::tm* lt = &tm;
  TDateTimeParts p;
  p.Year = lt->tm_year + 1900;
  p.Month = lt->tm_mon + 1;
  p.Day = lt->tm_mday;
  p.Hour = lt->tm_hour;
  p.Minute = lt->tm_min;
  p.Second = lt->tm_sec > 59 ? 59 : lt->tm_sec;  // a leap second is not a clock time
  try {
    return EncodeDateTime(p);
  } catch (const EConvertError&) {
    return 0;
  }
}

double SQLTimeStampToDateTime(const TSQLTimeStamp& ts) {
  if (ts == TSQLTimeStamp{}) return 0;
  TDateTimeParts p;
  p.Year = ts.Year;
  p.Month = ts.Month;
  p.Day = ts.Day;
  p.Hour = ts.Hour;
  p.Minute = ts.Minute;
  p.Second = ts.Second;
  // 1000 makes EncodeDateTime throw, so a fraction beyond 999 is refused, not cut.
  p.MilliSecond = ts.Fractions > 999 ? 1000 : static_cast<int>(ts.Fractions);
  return EncodeDateTime(p);
}

}  // namespace vyro
