// The user's locale settings: one value for the process, and the date
// parser's copy derived from it.
#include <clocale>
#include <cstring>
#include <ctime>

#include "KelInternal.h"
#include "keltools.h"

namespace vyro {

namespace {

int ClockYear() {
  std::tm tm{};
  // tm_year counts from 1900. The fixed year 2000 stands in when the clock time cannot be
  // converted.
  return detail::LocalTimeOf(std::time(nullptr), tm) ? tm.tm_year + 1900 : 2000;
}

// Does the upper-casing once per settings change, not once per parsed date. A currentYear of zero
// or less means the clock's year, which then stays in the result until the settings are next
// replaced.
detail::TDateParseSettings MakeDateParseSettings(const TFormatSettings& fs, int currentYear) {
  detail::TDateParseSettings d;
  d.fs = fs;
  d.pmUpper = fs.TimePMString;
  // Changes a leading ASCII letter and nothing else, so "pm" becomes "Pm"; an empty mark is left
  // alone.
  if (!d.pmUpper.empty() && d.pmUpper[0] >= 'a' && d.pmUpper[0] <= 'z')
    d.pmUpper[0] = static_cast<char>(d.pmUpper[0] - 'a' + 'A');
  for (int k = 0; k < 12; ++k) d.longMonthsUpper[k] = UpperAscii(fs.LongMonthNames[k]);
  d.currentYear = currentYear > 0 ? currentYear : ClockYear();
  return d;
}

TFormatSettings& GlobalSettings() {
  static TFormatSettings fs = EnglishFormatSettings();
  return fs;
}

detail::TDateParseSettings& GlobalDateSettings() {
  // Built on first use from whatever GlobalSettings holds then, so parsing works before
  // SetFormatSettings was ever called.
  static detail::TDateParseSettings d = MakeDateParseSettings(GlobalSettings(), 0);
  return d;
}

}  // namespace

const detail::TDateParseSettings& detail::DateParseSettings() { return GlobalDateSettings(); }

TFormatSettings EnglishFormatSettings() { return TFormatSettings{}; }

const TFormatSettings& FormatSettings() { return GlobalSettings(); }

// Both values must change together, or dates would be parsed by other settings than numbers are
// written with. References handed out earlier stay valid and show the new content.
void SetFormatSettings(const TFormatSettings& fs, int currentYear) {
  GlobalSettings() = fs;
  GlobalDateSettings() = MakeDateParseSettings(fs, currentYear);
}

// Reads the C locale in force and returns the result without installing it; the caller passes it
// to SetFormatSettings. What the locale does not supply keeps its English default.
TFormatSettings FormatSettingsFromPosixLocale() {
  TFormatSettings fs = EnglishFormatSettings();
  if (const std::lconv* lc = std::localeconv()) {
    // The setting holds one char, so a longer decimal point is passed over.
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
  // November 22 gives two-digit month and day, so the first character that is not a digit or space
  // in a numeric date is its separator.
  tm.tm_mon = 10;
  std::size_t n = std::strftime(buf, sizeof buf, "%p", &tm);
  // The length is passed because a locale without an AM mark makes strftime return 0, and the
  // buffer's content cannot be relied on then.
  fs.TimeAMString = SanitizeUtf8(std::string_view(buf, n));
  tm.tm_hour = 15;
  n = std::strftime(buf, sizeof buf, "%p", &tm);
  fs.TimePMString = SanitizeUtf8(std::string_view(buf, n));
  tm.tm_hour = 3;
  // "22.11.2001" gives '.', and "03:44:55" gives ':'. A non-ASCII byte met first gives the
  // fallback, since one char cannot hold it.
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

}  // namespace vyro
