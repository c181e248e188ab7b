/*
 * Converts text between encodings, parses and prints dates and numbers, handles small pieces of
 * XML text and wraps a few file operations from fs. The functions that read UTF-8 by code point
 * share DecodeUtf8, so broken input is treated the same way in each of them. Date text goes
 * through StrToDateTimeFmt to a TSQLTimeStamp, then through SQLTimeStampToDateTime and
 * EncodeDateTime to a day serial; DecodeDateTime goes the other way. Two function-local statics
 * hold the shared locale state: SetFormatSettings replaces both, and StrToDateTimeFmt reads the
 * one derived for dates. The TryStrTo functions report bad input by returning false, while their
 * StrTo counterparts throw EConvertError.
 */
#include "keltools.h"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <vector>

#include "FileSys.h"

namespace vyro {

// ================================================================ UTF-8

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one code point at p, advancing past it. A malformed sequence gives
// U+FFFD and advances over its maximal valid prefix (at least one byte), so
// that every decoder here agrees on what a broken text reads as.
char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end, bool* bad = nullptr) {
  // The first byte is read without a check, so callers must make sure that p < end.
  unsigned char b = *p++;
  if (b < 0x80) return b;
  int need;
  char32_t cp;
  // Bounds for the next continuation byte. Only the first one can be narrower than 80..BF, so the
  // loop below widens them again after each byte.
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 are left out because they could only start overlong forms of ASCII; they fall to the
  // last branch, as stray continuation bytes do.
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    // After E0 a byte below A0 would be an overlong form, and after ED a byte above 9F would
    // encode a surrogate.
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    // After F0 a byte below 90 would be overlong, and after F4 a byte above 8F would pass
    // U+10FFFF.
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    if (bad) *bad = true;
    return kReplacement;
  }
  for (int k = 0; k < need; ++k) {
    // The offending byte is not consumed, so it starts the next sequence: E2 82 41 reads as one
    // U+FFFD followed by 'A'.
    if (p == end || *p < lo || *p > hi) {
      if (bad) *bad = true;
      return kReplacement;
    }
    cp = (cp << 6) | (*p++ & 0x3F);
    lo = 0x80;
    hi = 0xBF;
  }
  return cp;
}

// Does no checking of its own: callers must pass a valid code point, not a surrogate and not above
// U+10FFFF.
void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One code point takes at least one byte, so the byte count reserved here is enough for the whole
// result.
std::u32string ToCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  auto end = p + s.size();
  while (p < end) out += DecodeUtf8(p, end);
  return out;
}

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls
// of the same value, as the system conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

}  // namespace

// Valid sequences are copied byte for byte and each malformed one becomes U+FFFD, so valid text
// comes back unchanged. The result can be longer than the input, since one bad byte turns into
// three.
std::string SanitizeUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto end = p + bytes.size();
  while (p < end) {
    // Copy valid ASCII runs in one piece.
    auto run = p;
    while (run < end && *run < 0x80) ++run;
    if (run != p) {
      out.append(reinterpret_cast<const char*>(p), static_cast<std::size_t>(run - p));
      p = run;
      continue;
    }
    auto start = p;
    bool bad = false;
    char32_t cp = DecodeUtf8(p, end, &bad);
    // The flag is needed because the returned code point cannot tell a malformed sequence from a
    // U+FFFD that really stands in the text.
    if (bad)
      AppendUtf8(out, cp);
    else
      out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
  }
  return out;
}

// Gives the size Utf8ToUtf16 would produce without building the string: characters from U+10000 up
// count as two units, a malformed sequence as one.
std::size_t Utf16Length(std::string_view utf8) {
  std::size_t n = 0;
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  auto end = p + utf8.size();
  while (p < end) {
    if (*p < 0x80) {
      ++p;
      ++n;
      continue;
    }
    n += DecodeUtf8(p, end) >= 0x10000 ? 2 : 1;
  }
  return n;
}

// Orders two UTF-8 strings as their UTF-16 forms would compare unit by unit. A result of 0 does
// not prove equal bytes, because different malformed sequences all decode to U+FFFD.
int CompareUtf16Ordinal(std::string_view a, std::string_view b) {
  // UTF-16 order differs from code-point order only in that surrogates
  // (and so every supplementary character) sort below U+E000..U+FFFF.
  auto key = [](char32_t cp) -> std::uint32_t {
    // Lifts U+E000..U+FFFF above the highest code point, U+10FFFF. For example U+FF21 becomes
    // 0x11FF21 and so sorts after U+1F600, just as unit FF21 sorts after the surrogate D83D.
    return (cp >= 0xE000 && cp <= 0xFFFF) ? cp + 0x110000 : cp;
  };
  auto pa = reinterpret_cast<const unsigned char*>(a.data());
  auto ea = pa + a.size();
  auto pb = reinterpret_cast<const unsigned char*>(b.data());
  auto eb = pb + b.size();
  while (pa < ea && pb < eb) {
    if (*pa < 0x80 && *pb < 0x80) {
      if (*pa != *pb) return *pa < *pb ? -1 : 1;
      ++pa;
      ++pb;
      continue;
    }
    std::uint32_t ka = key(DecodeUtf8(pa, ea)), kb = key(DecodeUtf8(pb, eb));
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  // One string is a prefix of the other, and the shorter sorts first.
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

// Bytes from A0 up equal their code points in Windows-1252, so only 80..9F need the table.
std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  for (unsigned char c : ansi) {
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0xA0)
      AppendUtf8(out, kCp1252High[c - 0x80]);
    else
      AppendUtf8(out, c);
  }
  return out;
}

// The inverse of AnsiToUtf8. Characters that Windows-1252 lacks become '?', one for each code
// point and not one for each byte.
std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  auto end = p + utf8.size();
  while (p < end) {
    char32_t cp = DecodeUtf8(p, end);
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    // Stays '?' unless the table has the character: U+20AC is found at k = 0 and gives byte 80,
    // while U+0080 is not in the table and stays '?'.
    char c = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == cp) {
        c = static_cast<char>(0x80 + k);
        break;
      }
    out += c;
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  auto end = p + utf8.size();
  while (p < end) {
    char32_t cp = DecodeUtf8(p, end);
    if (cp >= 0x10000) {
      // The 20 bits left after the subtraction are split in two halves of ten. U+1F600 leaves
      // F600, which gives D800 + 3D = D83D and DC00 + 200 = DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size());
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t u = utf16[i];
    // A high surrogate is joined only with a low one right after it. A surrogate without its
    // partner falls to the next branch and becomes U+FFFD, as UTF-8 cannot hold it.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      // Skips the low half, which would otherwise be read again as a lone surrogate.
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// Only a..z change. Bytes of multi-byte characters are left alone, so UTF-8 text stays valid and
// keeps its length.
std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// ================================================================ locale

namespace {

// The format settings with the upper-cased forms that StrToDateTimeFmt compares against, worked
// out once rather than at each parse. It must be rebuilt whenever the settings change.
struct DateParseSettings {
  TFormatSettings fs;
  std::string pmUpper;  // first character upper-cased
  std::array<std::string, 12> longMonthsUpper;
  int currentYear = 0;
};

// Falls back to 2000 if the local time cannot be determined.
int ClockYear() {
  std::time_t t = std::time(nullptr);
  std::tm* lt = std::localtime(&t);
  return lt ? lt->tm_year + 1900 : 2000;
}

// A currentYear of 0 or less means the clock's year. It is read here once, so later parses use the
// year at which the settings were made.
DateParseSettings MakeDateParseSettings(const TFormatSettings& fs, int currentYear) {
  DateParseSettings d;
  d.fs = fs;
  d.pmUpper = fs.TimePMString;
  if (!d.pmUpper.empty() && d.pmUpper[0] >= 'a' && d.pmUpper[0] <= 'z')
    d.pmUpper[0] = static_cast<char>(d.pmUpper[0] - 'a' + 'A');
  for (int k = 0; k < 12; ++k) d.longMonthsUpper[k] = UpperAscii(fs.LongMonthNames[k]);
  d.currentYear = currentYear > 0 ? currentYear : ClockYear();
  return d;
}

// Built on first use, so it is ready even when called during the start-up of other static objects.
TFormatSettings& GlobalSettings() {
  static TFormatSettings fs = EnglishFormatSettings();
  return fs;
}

DateParseSettings& GlobalDateSettings() {
  static DateParseSettings d = MakeDateParseSettings(GlobalSettings(), 0);
  return d;
}

}  // namespace

TFormatSettings EnglishFormatSettings() { return TFormatSettings{}; }

const TFormatSettings& FormatSettings() { return GlobalSettings(); }

// Both statics are replaced together. Setting only the first would leave date parsing with the old
// month names and separators.
void SetFormatSettings(const TFormatSettings& fs, int currentYear) {
  GlobalSettings() = fs;
  GlobalDateSettings() = MakeDateParseSettings(fs, currentYear);
}

// Starts from the English settings and overwrites what the current C locale provides, so an item
// the locale does not give keeps its English value, except for the AM and PM strings.
TFormatSettings FormatSettingsFromPosixLocale() {
  TFormatSettings fs = EnglishFormatSettings();
  if (const std::lconv* lc = std::localeconv()) {
    // The separator is held in a single char, so a longer one is passed over and the English
    // default stays.
    if (lc->decimal_point && std::strlen(lc->decimal_point) == 1)
      fs.DecimalSeparator = lc->decimal_point[0];
    if (lc->thousands_sep) {
      std::size_t n = std::strlen(lc->thousands_sep);
      if (n == 1)
        fs.ThousandSeparator = lc->thousands_sep[0];
      else if (n > 1)
        fs.ThousandSeparator = ' ';  // a multi-byte space such as U+202F
    }
  }
  // Only strftime is portable: take the names and separators from formatted
  // sample values.
  char buf[128];
  std::tm tm{};
  tm.tm_year = 2001 - 1900;
  tm.tm_mday = 22;
  tm.tm_hour = 3;
  tm.tm_min = 44;
  tm.tm_sec = 55;
  for (int m = 0; m < 12; ++m) {
    tm.tm_mon = m;
    if (std::strftime(buf, sizeof buf, "%B", &tm) > 0) fs.LongMonthNames[m] = SanitizeUtf8(buf);
    if (std::strftime(buf, sizeof buf, "%b", &tm) > 0) fs.ShortMonthNames[m] = SanitizeUtf8(buf);
  }
  // The loop left December here; the samples below are taken from 22 November 2001 at 03:44:55,
  // with the hour moved to 15 for the PM string.
  tm.tm_mon = 10;
  std::size_t n = std::strftime(buf, sizeof buf, "%p", &tm);
  // A locale without such a string gives n = 0 and so an empty text, which makes StrToDateTimeFmt
  // skip its AM/PM adjustment.
  fs.TimeAMString = SanitizeUtf8(std::string_view(buf, n));
  tm.tm_hour = 15;
  n = std::strftime(buf, sizeof buf, "%p", &tm);
  fs.TimePMString = SanitizeUtf8(std::string_view(buf, n));
  tm.tm_hour = 3;
  // Returns the first ASCII character that is neither a digit nor a space: "22.11.2001" gives '.'.
  // A non-ASCII byte ends the search with the fallback, as it cannot be a one-char separator.
  auto firstSeparator = [](const char* s, char fallback) {
    for (; *s; ++s) {
      unsigned char c = static_cast<unsigned char>(*s);
      if (c >= 0x80) return fallback;
      if (!(c >= '0' && c <= '9') && c != ' ') return static_cast<char>(c);
    }
    return fallback;
  };
  if (std::strftime(buf, sizeof buf, "%X", &tm) > 0) fs.TimeSeparator = firstSeparator(buf, ':');
  if (std::strftime(buf, sizeof buf, "%x", &tm) > 0) fs.DateSeparator = firstSeparator(buf, '/');
  return fs;
}

// ================================================================ day serials

namespace {

constexpr double kMsPerDay = 86400000.0;
// Day number (days since 1970-01-01) of a proleptic Gregorian date.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and the leap
  // day falls at the very end of a year.
  y -= m <= 2;
  // Rounds the 400-year block down for negative years too, which keeps yoe within 0..399.
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // The months from March on repeat a pattern of 153 days per five months, which this formula
  // turns into a day of the year starting at 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // A block of 400 years has 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2000-03-01 era is 5 and doe is 0, giving 730485 - 719468 = 11017.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The inverse of DaysFromCivil, using the same years that start in March.
void CivilFromDays(std::int64_t z, int& y, int& m, int& d) {
  z += 719468;
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days before dividing by 365, so that the last day of a leap year does not
  // spill into the next year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  // January and February get back the year that the March-based count took from them.
  y = static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2));
}

// 1899-12-30 in days since 1970-01-01.
constexpr std::int64_t kSerialEpoch = -25569;
// Serial range of years 1..9999.
constexpr double kMinSerial = -693593.0;
// An exclusive bound: 2958465 is 9999-12-31, and the time of that day still lies below this value.
constexpr double kMaxSerial = 2958466.0;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Expects a month of 1..12, as it indexes the table without a check.
int DaysInMonth(int y, int m) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return m == 2 && IsLeap(y) ? 29 : kDays[m - 1];
}

}  // namespace

// Throws EConvertError for anything that is not a real date and clock time. The month is tested
// before the day, so DaysInMonth sees only valid months.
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
  // The time as a fraction of a day, from 0 to just under 1. 06:00 is 0.25, so 1899-12-31 06:00
  // gives 1.25 and 1899-12-29 06:00 gives -1.25.
  double time =
      (((p.Hour * 60.0 + p.Minute) * 60.0 + p.Second) * 1000.0 + p.MilliSecond) / kMsPerDay;
  // Before the epoch the fraction still counts forward from midnight, so it
  // is taken away from the (negative) day number.
  return date >= 0 ? date + time : date - time;
}

// Returns false for serials outside years 1..9999 and for NaN or infinity; `out` is written only
// on success.
bool DecodeDateTime(double serial, TDateTimeParts& out) {
  // The lower bound lies a day below kMinSerial because a negative serial's time makes it smaller:
  // -693593.75 is 18:00 on 0001-01-01.
  if (!std::isfinite(serial) || serial <= kMinSerial - 1 || serial >= kMaxSerial) return false;
  // Rounding to whole milliseconds comes before the split into day and time, so a serial a hair
  // below midnight moves to the next day instead of showing 1000 milliseconds.
  const auto ms = static_cast<std::int64_t>(std::llround(serial * kMsPerDay));
  const std::int64_t msDay = 86400000;
  std::int64_t days = ms / msDay;  // toward zero, matching the encoding above
  // The time counts forward on negative days as well: -1.25 gives day -1 and 21600000 ms, which is
  // 06:00.
  std::int64_t tod = (ms < 0 ? -ms : ms) % msDay;
  int y, m, d;
  CivilFromDays(days + kSerialEpoch, y, m, d);
  // Needed despite the range check above, since the rounding can push a serial at either edge into
  // year 0 or 10000.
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

// 0 stands for a serial that cannot be decoded; it cannot be mistaken for a result, as decoded
// years start at 1.
int YearOf(double serial) {
  TDateTimeParts p;
  return DecodeDateTime(serial, p) ? p.Year : 0;
}

// Local time in whole seconds. It returns 0 when the clock cannot be read or its date cannot be
// encoded.
double NowDateTime() {
  const std::time_t t = std::time(nullptr);
  const std::tm* lt = std::localtime(&t);
  if (!lt) return 0;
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
  // Handled apart because EncodeDateTime would throw on a year or month of 0. StrToDateTimeFmt
  // gives zero fields for an empty value.
  if (ts == TSQLTimeStamp{}) return 0;
  TDateTimeParts p;
  p.Year = ts.Year;
  p.Month = ts.Month;
  p.Day = ts.Day;
  p.Hour = ts.Hour;
  p.Minute = ts.Minute;
  p.Second = ts.Second;
  // Fractions are taken as milliseconds. Anything above 999 becomes 1000, which EncodeDateTime
  // rejects, so a huge value cannot turn into a valid one through the cast.
  p.MilliSecond = ts.Fractions > 999 ? 1000 : static_cast<int>(ts.Fractions);
  return EncodeDateTime(p);
}

// ================================================================ StrToDateTimeFmt

namespace {

// What has been read so far for one mask letter: a number built digit by digit, or letters for a
// month name or an AM/PM mark.
struct TDTItem {
  std::string StrValue;
  std::uint16_t value = 0;
  // Tells a field that was written as 0 from one that did not occur, which value alone cannot do.
  std::uint8_t digits = 0;
  bool parsed = false;
};

bool IsWhite(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

bool IsDigit(char32_t c) { return c >= '0' && c <= '9'; }
bool IsUpperLetter(char32_t c) { return c >= 'A' && c <= 'Z'; }

// The numbers must match the order of the enum in StrToDateTimeFmt and the size of its item array.
// Minutes are N, since M is the month.
int LetterIndex(char32_t c) {
  switch (c) {
    case 'Y':
      return 0;
    case 'M':
      return 1;
    case 'D':
      return 2;
    case 'H':
      return 3;
    case 'N':
      return 4;
    case 'S':
      return 5;
    case 'F':
      return 6;
    case 'T':
      return 7;
    default:
      return -1;
  }
}

}  // namespace

// Walks Value and Mask side by side, collects one item per mask letter, then resolves month names,
// AM/PM and short years. Only upper-case mask letters are fields; other characters must match the
// value. The result is not checked as a calendar date; EncodeDateTime does that.
TSQLTimeStamp StrToDateTimeFmt(const std::string& Value, const std::string& Mask) {
  enum { Y, M, D, H, N, S, F, T };
  const DateParseSettings& ds = GlobalDateSettings();
  const std::string upper = UpperAscii(Value);
  const std::u32string v = ToCodePoints(upper);
  const std::u32string mask = ToCodePoints(Mask);
  TDTItem it[8];

  std::size_t i = 0, j = 0;
  while (i < v.size() && v[i] == U' ') ++i;
  bool mismatch = false;
  // Ending early on either side is no mismatch: with mask "YYYY-MM-DD" the time in "2020-01-02
  // 10:00" is simply not read.
  while (!mismatch && i < v.size() && j < mask.size()) {
    const char32_t raw = mask[j++];
    // A ':' in the mask stands for the time separator of the settings; a '/' is not translated and
    // must occur as it is.
    char32_t m = raw == U':' ? static_cast<unsigned char>(ds.fs.TimeSeparator) : raw;
    char32_t c = v[i];
    // Any white space matches any other, so a no-break space in the value fits a plain space in
    // the mask.
    if (IsWhite(c)) c = U' ';
    if (IsWhite(m)) m = U' ';
    const int k = LetterIndex(m);
    if (k >= 0) {
      TDTItem& a = it[k];
      if (IsDigit(c)) {
        auto take = [&a](char32_t digit) {
          ++a.digits;
          a.value = static_cast<std::uint16_t>(a.value * 10 + (digit - U'0'));
          a.parsed = true;
        };
        take(c);
        // A mask letter not followed by itself may take two digits: under "D/M" the value "22/5"
        // gives day 22. Under "DD" each letter takes exactly one digit.
        const bool single = j >= mask.size() || mask[j] != raw;
        if (a.digits == 1 && single && i + 1 < v.size() && IsDigit(v[i + 1])) {
          take(v[i + 1]);
          ++i;
        }
        ++i;
      } else if ((k == M || k == T) && IsUpperLetter(c)) {
        a.StrValue += static_cast<char>(c);
        ++i;
        // Four letters settle the month, so the rest of the word is skipped: "SEPTEMBER" under
        // "MMMM" keeps "SEPT" and drops "EMBER". Under "MMM" the 'T' would meet the next mask
        // character instead.
        if (a.StrValue.size() == 4)
          while (i < v.size() && IsUpperLetter(v[i])) ++i;
      } else if (k == M || k == T) {
        // The optional letter is dropped; the value character waits for the
        // next mask character.
      } else {
        mismatch = true;
      }
    } else if (c == m) {
      ++i;
    } else {
      mismatch = true;
    }
  }

  if (!it[M].StrValue.empty()) {
    // 13 marks a name that fits no month. The partial result below refuses it, and EncodeDateTime
    // rejects it as well.
    std::uint16_t month = 13;
    // The letters need only begin a long month name and the first hit wins, so "MA" is March and
    // not May.
    for (int k = 0; k < 12; ++k)
      if (ds.longMonthsUpper[k].compare(0, it[M].StrValue.size(), it[M].StrValue) == 0) {
        month = static_cast<std::uint16_t>(k + 1);
        break;
      }
    it[M].value = month;
    it[M].digits = 1;
    it[M].parsed = true;
  }
  if (!it[T].StrValue.empty()) {
    const char d = it[T].StrValue[0];
    // Only the first letter of the mark is compared. With marks starting with P and A, 3 PM
    // becomes 15, 12 PM stays 12 and 12 AM becomes 0.
    if (!ds.pmUpper.empty() && ds.pmUpper[0] == d && it[H].value <= 11) it[H].value += 12;
    if (!ds.fs.TimeAMString.empty() && ds.fs.TimeAMString[0] == d && it[H].value > 11)
      it[H].value -= 12;
  }

  // Turns the items into a timestamp; completeYear is set only when the whole text fitted the
  // mask.
  auto build = [&](bool completeYear) {
    int year = static_cast<std::int16_t>(it[Y].value);
    if (completeYear) {
      // A day and month without a year belong to the current year of the settings.
      if (it[Y].digits == 0 && it[M].value != 0 && it[D].value != 0) {
        year = ds.currentYear;
      } else if (year >= 1 && year <= 99) {
        // Places a short year in the hundred years that start 50 years before the current one.
        // With 2024 the base is 1974: 80 gives 1980, while 30 first gives 1930, which is below the
        // base, and so becomes 2030.
        const int base = ds.currentYear - 50;
        year += (base / 100) * 100;
        if (year < base) year += 100;
      }
    }
    TSQLTimeStamp r;
    r.Year = static_cast<std::int16_t>(year);
    r.Month = it[M].value;
    r.Day = it[D].value;
    r.Hour = it[H].value;
    r.Minute = it[N].value;
    r.Second = it[S].value;
    r.Fractions = it[F].value;
    return r;
  };
  if (!mismatch) return build(true);
  // After a mismatch the part already read is still accepted if it holds a day and month or an
  // hour and minute, with neither pair half filled. The year is then left as written.
  const bool datePart = it[M].digits > 0 && it[D].digits > 0;
  const bool timePart = it[H].digits > 0 && it[N].digits > 0;
  if ((datePart || timePart) && it[M].parsed == it[D].parsed && it[H].parsed == it[N].parsed &&
      it[M].value <= 12)
    return build(false);
  throw EConvertError("'" + upper + "' is not a valid date and/or time (format: " + Mask + ")");
}

// ================================================================ numbers

std::string FloatToStrGeneral(double v, const TFormatSettings& fs) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Catches negative zero too, which would otherwise print a sign.
  if (v == 0) return "0";
  char buf[40];
  // 14 decimals after the first digit give 15 significant digits. to_chars writes no terminator,
  // so one is added for the pointer loop and atoi below.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific, 14);
  *res.ptr = '\0';
  // buf: [-]d.dddddddddddddde[+-]xx
  const char* p = buf;
  std::string out;
  if (*p == '-') {
    out += '-';
    ++p;
  }
  std::string digits;
  for (; *p && *p != 'e'; ++p)
    if (*p >= '0' && *p <= '9') digits += *p;
  const int exp = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int nd = static_cast<int>(digits.size());
  // Exponents from -5 to 14 print in plain notation, others with an E: 1e14 gives
  // "100000000000000" and 1e15 gives "1E15".
  if (exp >= -5 && exp <= 14) {
    if (exp >= 0) {
      // No digits remain for a fraction, so zeros fill up the integer: 1500 has digits "15" and
      // exp 3, and gets two zeros.
      if (nd <= exp + 1) {
        out += digits;
        out.append(static_cast<std::size_t>(exp + 1 - nd), '0');
      } else {
        out.append(digits, 0, static_cast<std::size_t>(exp + 1));
        out += fs.DecimalSeparator;
        out.append(digits, static_cast<std::size_t>(exp + 1));
      }
    } else {
      out += '0';
      out += fs.DecimalSeparator;
      // 0.00012 has digits "12" and exp -4, so three zeros follow the separator.
      out.append(static_cast<std::size_t>(-exp - 1), '0');
      out += digits;
    }
  } else {
    out += digits[0];
    if (nd > 1) {
      out += fs.DecimalSeparator;
      out.append(digits, 1);
    }
    out += 'E';
    if (exp < 0) out += '-';
    out += std::to_string(exp < 0 ? -exp : exp);
  }
  return out;
}

namespace {

[[noreturn]] void RaiseInt(const std::string& s) {
  throw EConvertError("'" + s + "' is not a valid integer value");
}

[[noreturn]] void RaiseFloat(const std::string& s) {
  throw EConvertError("'" + s + "' is not a valid floating point value");
}

}  // namespace

// Accepts leading spaces, one sign and then decimal digits or hex after '$' or "0x", so "-$10" is
// -16. Trailing spaces are refused, and `out` is set only on success.
bool TryStrToInt64(const std::string& s, std::int64_t& out) {
  std::size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool neg = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) neg = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  // The magnitude is read unsigned, so from_chars takes no further sign and "--5" fails.
  std::uint64_t mag = 0;
  auto res = std::from_chars(s.data() + i, s.data() + s.size(), mag, base);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  // The negative side reaches one further, to 2^63. Hex follows the same limit: $FFFFFFFFFFFFFFFF
  // is refused, not read as -1.
  const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (mag > limit) return false;
  // Negating in unsigned arithmetic lets a magnitude of 2^63 become the lowest int64 without
  // signed overflow.
  out = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return true;
}

// Parses as 64-bit first and then checks the range, so $FFFFFFFF is refused rather than wrapped to
// -1.
bool TryStrToInt(const std::string& s, std::int32_t& out) {
  std::int64_t v;
  if (!TryStrToInt64(s, v) || v < std::numeric_limits<std::int32_t>::min() ||
      v > std::numeric_limits<std::int32_t>::max())
    return false;
  out = static_cast<std::int32_t>(v);
  return true;
}

std::int64_t StrToInt64(const std::string& s) {
  std::int64_t v;
  if (!TryStrToInt64(s, v)) RaiseInt(s);
  return v;
}

std::int32_t StrToInt(const std::string& s) {
  std::int32_t v;
  if (!TryStrToInt(s, v)) RaiseInt(s);
  return v;
}

// Checks the text by hand while building a copy in the form from_chars expects. Spaces around the
// number are allowed but thousand separators are not; `out` is set only on success.
bool TryStrToFloat(const std::string& s, double& out, const TFormatSettings& fs) {
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  // Checked here rather than left to from_chars, which knows neither the
  // locale's separator nor a leading '+'.
  std::string norm;
  norm.reserve(e - b);
  std::size_t i = b;
  if (i < e && (s[i] == '+' || s[i] == '-')) {
    if (s[i] == '-') norm += '-';
    ++i;
  }
  std::size_t mantDigits = 0;
  // Records whether the integer part has a nonzero digit, which later helps to tell overflow from
  // underflow.
  bool intNonZero = false;
  while (i < e && s[i] >= '0' && s[i] <= '9') {
    intNonZero |= s[i] != '0';
    norm += s[i++];
    ++mantDigits;
  }
  // Only the separator of the given settings counts: when it is ',', the text "1.5" stops at the
  // '.' and fails.
  if (i < e && s[i] == fs.DecimalSeparator) {
    norm += '.';
    ++i;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      norm += s[i++];
      ++mantDigits;
    }
  }
  // Digits on either side of the separator are enough, so ".5" passes here while a lone "." does
  // not. Words such as "INF" also end here.
  if (mantDigits == 0) return false;
  bool negExp = false;
  if (i < e && (s[i] == 'e' || s[i] == 'E')) {
    norm += 'e';
    ++i;
    if (i < e && (s[i] == '+' || s[i] == '-')) {
      negExp = s[i] == '-';
      if (negExp) norm += '-';
      ++i;
    }
    std::size_t expDigits = 0;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      norm += s[i++];
      ++expDigits;
    }
    if (expDigits == 0) return false;
  }
  if (i != e) return false;
  double v = 0;
  auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (res.ptr != norm.data() + norm.size()) return false;
  // from_chars reports overflow and underflow with the same code and leaves v alone, so the shape
  // of the text decides: "1e400" fails and "1e-400" becomes 0.
  if (res.ec == std::errc::result_out_of_range) {
    // Too small a magnitude reads as zero; too large is not a number we hold.
    if (!negExp && intNonZero) return false;
    // A zero integer part with a positive exponent, such as "0.5e400", is too large. Without an
    // exponent, "0." followed by 400 zeros and a 1 is too small and goes on to become zero.
    if (!negExp && !intNonZero && norm.find('e') != std::string::npos) return false;
    v = norm[0] == '-' ? -0.0 : 0.0;
  } else if (res.ec != std::errc()) {
    return false;
  }
  out = v;
  return true;
}

double StrToFloat(const std::string& s, const TFormatSettings& fs) {
  double v;
  if (!TryStrToFloat(s, v, fs)) RaiseFloat(s);
  return v;
}

// ================================================================ XML

namespace {

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Case-insensitive search of an ASCII needle; npos when absent.
std::size_t FindNoCase(std::string_view hay, std::string_view needle) {
  if (needle.empty()) return 0;
  if (needle.size() > hay.size()) return std::string_view::npos;
  const char first = LowerAscii(needle[0]);
  const char firstUp =
      (first >= 'a' && first <= 'z') ? static_cast<char>(first - 'a' + 'A') : first;
  // The last position where the needle still fits; staying at or below it keeps the comparison
  // inside hay.
  const std::size_t last = hay.size() - needle.size();
  std::size_t pos = 0;
  while (pos <= last) {
    // Jump to the next candidate start with memchr on both cases.
    const char* base = hay.data() + pos;
    const std::size_t span = last - pos + 1;
    const void* a = std::memchr(base, first, span);
    const void* b = first != firstUp ? std::memchr(base, firstUp, span) : nullptr;
    const char* cand = nullptr;
    // With hits in both cases the nearer one is taken; taking the farther one could skip a match.
    if (a && b)
      cand = static_cast<const char*>(a) < static_cast<const char*>(b)
                 ? static_cast<const char*>(a)
                 : static_cast<const char*>(b);
    else
      cand = static_cast<const char*>(a ? a : b);
    if (!cand) return std::string_view::npos;
    pos = static_cast<std::size_t>(cand - hay.data());
    std::size_t k = 1;
    while (k < needle.size() && LowerAscii(hay[pos + k]) == LowerAscii(needle[k])) ++k;
    if (k == needle.size()) return pos;
    ++pos;
  }
  return std::string_view::npos;
}

}  // namespace

// Returns the raw text between the tags, with entities not decoded. The tag names match in any
// case, but an opening tag with attributes is not found.
std::string GetXmlTagValue(const std::string& Xml, const std::string& TagName) {
  const std::string open = "<" + TagName + ">";
  const std::string close = "</" + TagName + ">";
  std::string_view text(Xml);
  // The text is cut at the first closing tag before the opening one is sought. Without a closing
  // tag everything after the opening one is returned; without an opening tag the result is empty.
  const std::size_t c = FindNoCase(text, close);
  if (c != std::string_view::npos) text = text.substr(0, c);
  const std::size_t o = FindNoCase(text, open);
  if (o == std::string_view::npos) return {};
  return std::string(text.substr(o + open.size()));
}

// Decodes the five named entities and numeric references in a single pass, so "&amp;lt;" becomes
// "&lt;" and is not decoded again. What it does not recognise stays as written.
std::string XmlDecode(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    const std::size_t amp = s.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(s, i);
      break;
    }
    out.append(s, i, amp - i);
    i = amp;
    const std::size_t semi = s.find(';', amp);
    // Entities are short; a far semicolon belongs to later text.
    if (semi == std::string_view::npos || semi - amp > 12) {
      out += '&';
      ++i;
      continue;
    }
    const std::string_view name = s.substr(amp + 1, semi - amp - 1);
    bool ok = true;
    if (name == "amp")
      out += '&';
    else if (name == "lt")
      out += '<';
    else if (name == "gt")
      out += '>';
    else if (name == "quot")
      out += '"';
    else if (name == "apos")
      out += '\'';
    else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string_view num = name.substr(hex ? 2 : 1);
      std::uint32_t cp = 0;
      auto res = std::from_chars(num.data(), num.data() + num.size(), cp, hex ? 16 : 10);
      // The number must use up the whole reference and be a code point that UTF-8 can hold; zero,
      // surrogates and values above 10FFFF leave the text unchanged.
      ok = !num.empty() && res.ec == std::errc() && res.ptr == num.data() + num.size() && cp != 0 &&
           cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
      if (ok) AppendUtf8(out, cp);
    } else {
      ok = false;
    }
    if (ok) {
      i = semi + 1;
    } else {
      // Only the '&' is copied and the scan goes on right after it, so "&nbsp;" comes out whole.
      out += '&';
      ++i;
    }
  }
  return out;
}

// Meant for element text: quotes pass through unchanged. XmlDecode restores the original.
std::string XmlEscape(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// Empty pieces are kept, so "a,,b" gives "a", "" and "b", and an empty text gives one empty piece.
StringArray SplitByDelimiter(const std::string& Text, const std::string& Delimiter) {
  StringArray out;
  // An empty delimiter would be found at the start every time and the loop would never advance.
  if (Delimiter.empty()) return out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = Text.find(Delimiter, start);
    if (p == std::string::npos) {
      out.push_back(Text.substr(start));
      return out;
    }
    out.push_back(Text.substr(start, p - start));
    start = p + Delimiter.size();
  }
}

// ================================================================ files

std::string GetSpecialFolderPath(std::int32_t FolderId) { return fs::SpecialFolderPath(FolderId); }

// Replaces each occurrence of the macro, matched with exact case. The folder is looked up only
// when the macro occurs.
std::string ExpandPathMacros(const std::string& Path) {
  static const std::string kMacro = "<CommonDocumentsDir>";
  if (Path.find(kMacro) == std::string::npos) return Path;
  std::string dir = GetSpecialFolderPath(fs::kCommonDocuments);
  while (!dir.empty() && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  std::string out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t p = Path.find(kMacro, start);
    if (p == std::string::npos) break;
    out.append(Path, start, p - start);
    out += dir;
    // Continues after the macro in the source path, so the inserted folder name is not searched
    // itself.
    start = p + kMacro.size();
  }
  out.append(Path, start);
  return out;
}

// Removes at most one quote from each end, and then expands macros. The second empty check matters
// for a text that is just one quote.
std::string NormalizeFileName(const std::string& FileName) {
  std::string s = FileName;
  if (!s.empty() && s.back() == '"') s.pop_back();
  if (!s.empty() && s.front() == '"') s.erase(0, 1);
  return ExpandPathMacros(s);
}

// True only when the exclusive open fails because of sharing; a file that cannot be opened for
// another reason counts as not in use.
bool IsFileInUse(const std::string& FileName) {
  try {
    fs::File f;
    bool sharing = false;
    if (f.TryOpen(FileName, fs::OpenMode::ReadExclusive, &sharing)) return false;
    return sharing;
  } catch (...) {
    return false;
  }
}

void AppendFile(const std::string& SourceFile, const std::string& TargetFile) {
  const std::string src = NormalizeFileName(SourceFile);
  const std::string dst = NormalizeFileName(TargetFile);
  // The target is opened before the source is looked at, so a problem with the target shows even
  // when there is nothing to append.
  fs::File target(dst, fs::OpenMode::AppendExclusive);
  if (!fs::Exists(src)) return;
  fs::File source(src, fs::OpenMode::Read);
  target.Seek(target.Size());
  // Copies in pieces of 1 MiB, so memory use does not depend on the size of the source.
  std::vector<char> buf(1 << 20);
  for (;;) {
    const std::size_t got = source.Read(buf.data(), buf.size());
    if (got == 0) break;
    target.Write(buf.data(), got);
  }
}

std::int64_t FileSizeOf(const std::string& FileName) {
  // Files of several GB are ordinary here: the full size is returned.
  fs::File f(FileName, fs::OpenMode::Read);
  return f.Size();
}

// Tries the plain name first unless AlwaysNumber is set, then numbers from 1: "x.tmp", "x1.tmp",
// "x2.tmp". It only picks a name and creates no file.
std::string UniqueTempFileName(const std::string& Prefix, const std::string& Extension,
                               bool AlwaysNumber) {
  const std::string base = fs::TempDir() + Prefix;
  if (!AlwaysNumber && !fs::Exists(base + Extension)) return base + Extension;
  for (std::uint64_t n = 1;; ++n) {
    std::string name = base + std::to_string(n) + Extension;
    if (!fs::Exists(name)) return name;
  }
}

// Tells the pointer size of the running build, not that of the operating system.
std::string PlatformSuffix() { return sizeof(void*) == 8 ? " (64bit)" : ""; }

}  // namespace vyro
