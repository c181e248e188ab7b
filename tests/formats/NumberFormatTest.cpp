/*
 * Checks how a field's TNumberFormat turns a number into display text and how such text is read
 * back. Tables of Case rows, built with Mask for date and time masks and Num for numeric formats,
 * are run through FormatByNumberFormat or ParseByNumberFormat. Both return an optional that is
 * empty when the format has no answer, so a test looks for a value before using it. Month names,
 * AM/PM texts and missing separators come from process-wide settings, which the fixture resets
 * around each test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "NumberFormat.h"
#include "keltools.h"

using namespace vyro;

namespace {

using K = TqvdFieldAttrType;

// Sets only the type and the mask and leaves the separators and decimals at their defaults, as the
// date and time rows need no more.
TNumberFormat Mask(K type, const char* fmt) {
  TNumberFormat f;
  f.Type = type;
  f.Fmt = fmt;
  return f;
}

// Here fmt is the money pattern and may stay empty. An empty dec leaves the decimal separator to
// the locale.
TNumberFormat Num(K type, int nDec, const char* dec, const char* thou, int useThou,
                  const char* fmt = "") {
  TNumberFormat f;
  f.Type = type;
  f.nDec = nDec;
  f.Dec = dec;
  f.Thou = thou;
  f.UseThou = useThou;
  f.Fmt = fmt;
  return f;
}

// 2023-05-01 is serial 45047; 03:00 is 0.125 of a day.
constexpr double kMay1 = 45047.0;

// One row serves both directions: formatting goes from value to text and parsing from text to
// value.
struct Case {
  const char* what;
  TNumberFormat format;
  double value;
  const char* text;  // nullptr: the format has no text for it
};

class NumberFormatCases : public ::testing::Test {
 protected:
  // The settings are process-wide, so every test starts from English names and separators whatever
  // ran before it.
  void SetUp() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
  // Also runs after a failed assertion, so the Dutch texts set in the last test cannot leak into
  // other tests.
  void TearDown() override { SetFormatSettings(EnglishFormatSettings(), 2024); }
};

}  // namespace

TEST_F(NumberFormatCases, ShowsNumbersAsTheirFieldsFormat) {
  // In an interval the largest unit of the mask takes up everything above it: 0.0625 of a day is
  // "1:30:00" with hours but "90:00" with minutes only, and 1.5 days is "36:00:00" or, with D, "1
  // 12:00". A fraction mask cuts digits after rounding to the millisecond, so 0.9994 s becomes 999
  // ms and "ff" shows 99. The bracketed fraction appears only when it is not zero. Fixed formats
  // always show nDec decimals, real formats at most nDec, and a value that rounds to zero loses
  // its minus sign.
  const Case cases[] = {
      {"date ISO", Mask(K::qvdFAT_DATE, "YYYY-MM-DD"), kMay1, "2023-05-01"},
      {"date US", Mask(K::qvdFAT_DATE, "M/D/YYYY"), kMay1, "5/1/2023"},
      {"date US two digits", Mask(K::qvdFAT_DATE, "MM/DD/YY"), kMay1 + 200, "11/17/23"},
      {"date with names", Mask(K::qvdFAT_DATE, "WWWW, D MMMM YYYY"), kMay1, "Monday, 1 May 2023"},
      {"date short names", Mask(K::qvdFAT_DATE, "WWW DD-MMM-YYYY"), kMay1 + 5, "Sat 06-May-2023"},
      {"date drops the time", Mask(K::qvdFAT_DATE, "M/D/YYYY"), kMay1 + 0.75, "5/1/2023"},
      {"date lower-case letters", Mask(K::qvdFAT_DATE, "dd.MM.yyyy"), kMay1, "01.05.2023"},
      {"empty date mask", Mask(K::qvdFAT_DATE, ""), kMay1, "2023-05-01"},
      {"date before 1900", Mask(K::qvdFAT_DATE, "YYYY-MM-DD"), -1.0, "1899-12-29"},
      {"date outside the calendar", Mask(K::qvdFAT_DATE, "YYYY-MM-DD"), 1e9, nullptr},
      {"time 12 hours", Mask(K::qvdFAT_TIME, "hh:mm:ss TT"), 0.125, "03:00:00 AM"},
      {"time afternoon", Mask(K::qvdFAT_TIME, "h:mm TT"), 0.5 + 0.125, "3:00 PM"},
      {"time noon and midnight", Mask(K::qvdFAT_TIME, "h TT"), 0.5, "12 PM"},
      {"time midnight", Mask(K::qvdFAT_TIME, "h TT"), 0.0, "12 AM"},
      {"time 24 hours", Mask(K::qvdFAT_TIME, "h:mm:ss"), 0.125, "3:00:00"},
      {"time of a time stamp", Mask(K::qvdFAT_TIME, "hh:mm"), kMay1 + 0.75, "18:00"},
      {"empty time mask", Mask(K::qvdFAT_TIME, ""), 0.125, "03:00:00"},
      {"time stamp with fractions", Mask(K::qvdFAT_TIMESTAMP, "DD.MM.YYYY hh:mm:ss.fff"),
       kMay1 + 0.125 + 0.25 / 86400, "01.05.2023 03:00:00.250"},
      {"optional fraction, zero", Mask(K::qvdFAT_TIMESTAMP, "DD.MM.YYYY hh:mm:ss[.fff]"),
       kMay1 + 0.125, "01.05.2023 03:00:00"},
      {"optional fraction, not zero", Mask(K::qvdFAT_TIMESTAMP, "DD.MM.YYYY hh:mm:ss[.fff]"),
       kMay1 + 0.125 + 0.5 / 86400, "01.05.2023 03:00:00.500"},
      {"Qlik's default time stamp", Mask(K::qvdFAT_TIMESTAMP, "M/D/YYYY h:mm:ss[.fff] TT"), 35648.0,
       "8/6/1997 12:00:00 AM"},
      {"empty time stamp mask", Mask(K::qvdFAT_TIMESTAMP, ""), kMay1 + 0.125,
       "2023-05-01 03:00:00"},
      {"fraction rounds to the millisecond", Mask(K::qvdFAT_TIMESTAMP, "hh:mm:ss.ff"),
       kMay1 + 0.9994 / 86400, "00:00:00.99"},
      {"interval", Mask(K::qvdFAT_INTERVAL, "h:mm:ss"), 0.0625, "1:30:00"},
      {"interval over a day", Mask(K::qvdFAT_INTERVAL, "h:mm:ss"), 1.5, "36:00:00"},
      {"interval with days", Mask(K::qvdFAT_INTERVAL, "D hh:mm"), 1.5, "1 12:00"},
      {"interval in minutes", Mask(K::qvdFAT_INTERVAL, "mm:ss"), 0.0625, "90:00"},
      {"negative interval", Mask(K::qvdFAT_INTERVAL, "hh:mm"), -0.0625, "-01:30"},
      {"interval with a clock's AM/PM", Mask(K::qvdFAT_INTERVAL, "h:mm t"), 0.6875, "4:30 P"},
      {"empty interval mask", Mask(K::qvdFAT_INTERVAL, ""), 0.0625, "1:30:00"},
      {"fixed 2 decimals", Num(K::qvdFAT_FIX, 2, ".", ",", 0), 1.5, "1.50"},
      {"fixed rounds", Num(K::qvdFAT_FIX, 2, ".", ",", 0), 2.345678, "2.35"},
      {"fixed grouped", Num(K::qvdFAT_FIX, 2, ",", ".", 1), 1234567.891, "1.234.567,89"},
      {"fixed not grouped without UseThou", Num(K::qvdFAT_FIX, 1, ",", ".", 0), 1234.5, "1234,5"},
      {"fixed negative", Num(K::qvdFAT_FIX, 2, ".", ",", 1), -1234.5, "-1,234.50"},
      {"fixed negative zero", Num(K::qvdFAT_FIX, 2, ".", ",", 0), -0.001, "0.00"},
      {"fixed 0 decimals", Num(K::qvdFAT_FIX, 0, ".", ",", 0), 2.7, "3"},
      {"fixed too long for a double", Num(K::qvdFAT_FIX, 2, ".", ",", 0), 1e18, nullptr},
      {"real up to nDec decimals", Num(K::qvdFAT_REAL, 14, ".", "", 1, "##############"), 2.5,
       "2.5"},
      {"real 15 digits", Num(K::qvdFAT_REAL, 14, ".", "", 1), 1.0 / 3.0, "0.33333333333333"},
      {"real fewer decimals", Num(K::qvdFAT_REAL, 2, ".", ",", 1), 1234.5678, "1,234.57"},
      {"real whole", Num(K::qvdFAT_REAL, 3, ",", "", 0), 42.0, "42"},
      {"real without decimals keeps its text", Num(K::qvdFAT_REAL, 0, ".", ",", 0), 2.5, nullptr},
      {"money pattern", Num(K::qvdFAT_MONEY, 2, ".", ",", 1, "$#,##0.00;($#,##0.00)"), 1234.5,
       "$1,234.50"},
      {"money negative section", Num(K::qvdFAT_MONEY, 2, ".", ",", 1, "$#,##0.00;($#,##0.00)"),
       -1234.5, "($1,234.50)"},
      {"money without negative section", Num(K::qvdFAT_MONEY, 2, ",", ".", 1, "#.##0,00 €"),
       -1234.5, "-1.234,50 €"},
      {"money without a pattern", Num(K::qvdFAT_MONEY, 2, ".", ",", 1), 1234.5, "1,234.50"},
      {"money of no decimals or pattern", Num(K::qvdFAT_MONEY, 0, ".", ",", 0), 3578.27, nullptr},
      {"unknown", Num(K::qvdFAT_UNKNOWN, 2, ".", ",", 1), 1.5, nullptr},
      {"integer", Num(K::qvdFAT_INTEGER, 0, ".", ",", 1), 1234.0, nullptr},
      {"ascii", Num(K::qvdFAT_ASCII, 0, "", "", 0), 1.0, nullptr},
      {"not a number", Num(K::qvdFAT_FIX, 2, ".", ",", 0), std::numeric_limits<double>::quiet_NaN(),
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto text = FormatByNumberFormat(c.value, c.format);
    if (!c.text) {
      // The streamed *text is evaluated only when the expectation fails, which is exactly when
      // text holds a value.
      EXPECT_FALSE(text.has_value()) << *text;
      continue;
    }
    // ASSERT ends the test here, because the next line reads the optional's value.
    ASSERT_TRUE(text.has_value());
    EXPECT_EQ(*text, c.text);
  }
}

// Reading is more lenient than writing: month names and AM/PM match in any case, spaces around the
// text are skipped, and grouping may be left out even when UseThou is set, as in "-1234.50".
TEST_F(NumberFormatCases, ReadsBackWhatItShows) {
  // Every text the formats show reads back as the number shown (to the unit
  // the mask shows).
  const Case cases[] = {
      {"date", Mask(K::qvdFAT_DATE, "M/D/YYYY"), kMay1, "5/1/2023"},
      {"date with month name", Mask(K::qvdFAT_DATE, "DD MMM YYYY"), kMay1, "01 may 2023"},
      {"long month name", Mask(K::qvdFAT_DATE, "D MMMM YYYY"), kMay1 + 31, "1 June 2023"},
      {"weekday names are read over", Mask(K::qvdFAT_DATE, "WWW DD-MMM-YYYY"), kMay1 + 5,
       "Sat 06-May-2023"},
      {"two-digit year", Mask(K::qvdFAT_DATE, "MM/DD/YY"), kMay1, "05/01/23"},
      {"time PM", Mask(K::qvdFAT_TIME, "hh:mm:ss TT"), 0.625, "03:00:00 pm"},
      {"time 12 AM", Mask(K::qvdFAT_TIME, "h:mm TT"), 0.0, "12:00 AM"},
      {"time stamp, fraction left out", Mask(K::qvdFAT_TIMESTAMP, "DD.MM.YYYY hh:mm:ss[.fff]"),
       kMay1 + 0.125, "01.05.2023 03:00:00"},
      {"time stamp, fraction given", Mask(K::qvdFAT_TIMESTAMP, "DD.MM.YYYY hh:mm:ss[.fff]"),
       kMay1 + 0.125 + 0.25 / 86400, "01.05.2023 03:00:00.250"},
      {"spaces around", Mask(K::qvdFAT_DATE, "YYYY-MM-DD"), kMay1, "  2023-05-01 "},
      {"interval", Mask(K::qvdFAT_INTERVAL, "h:mm:ss"), 1.5, "36:00:00"},
      {"negative interval", Mask(K::qvdFAT_INTERVAL, "hh:mm"), -0.0625, "-01:30"},
      {"fixed grouped", Num(K::qvdFAT_FIX, 2, ",", ".", 1), 1234567.89, "1.234.567,89"},
      {"fixed plain", Num(K::qvdFAT_FIX, 2, ".", ",", 1), -1234.5, "-1234.50"},
      {"real", Num(K::qvdFAT_REAL, 14, ".", "", 1), 2.5, "2.5"},
      {"money pattern", Num(K::qvdFAT_MONEY, 2, ".", ",", 1, "$#,##0.00;($#,##0.00)"), 1234.5,
       "$1,234.50"},
      {"money negative section", Num(K::qvdFAT_MONEY, 2, ".", ",", 1, "$#,##0.00;($#,##0.00)"),
       -1234.5, "($1,234.50)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto v = ParseByNumberFormat(c.text, c.format);
    ASSERT_TRUE(v.has_value());
    // For dates and times 1e-9 of a day is about 0.09 ms, finer than the millisecond the masks can
    // show, yet wide enough for the rounding of day fractions.
    EXPECT_NEAR(*v, c.value, 1e-9);
  }
}

TEST_F(NumberFormatCases, RefusesTextsThatDoNotReadByTheFormat) {
  // The value is not used in these rows and is 0 throughout. Each text breaks one rule, and
  // nothing is repaired: "13/1/2023" is not read as day before month, 31 April does not roll over
  // into May, and a comma is refused when UseThou is 0.
  const Case cases[] = {
      {"other separators", Mask(K::qvdFAT_DATE, "YYYY-MM-DD"), 0, "2023/05/01"},
      {"month 13", Mask(K::qvdFAT_DATE, "M/D/YYYY"), 0, "13/1/2023"},
      {"31 April", Mask(K::qvdFAT_DATE, "M/D/YYYY"), 0, "4/31/2023"},
      {"trailing text", Mask(K::qvdFAT_DATE, "M/D/YYYY"), 0, "5/1/2023 x"},
      {"hour 13 with PM", Mask(K::qvdFAT_TIME, "h:mm TT"), 0, "13:00 PM"},
      {"minute 60", Mask(K::qvdFAT_TIME, "hh:mm"), 0, "10:60"},
      {"a word", Num(K::qvdFAT_FIX, 2, ".", ",", 1), 0, "abc"},
      {"two decimal separators", Num(K::qvdFAT_FIX, 2, ".", ",", 1), 0, "1.2.3"},
      {"thousands separator not in use", Num(K::qvdFAT_FIX, 2, ".", ",", 0), 0, "1,234.00"},
      {"money missing its prefix", Num(K::qvdFAT_MONEY, 2, ".", ",", 1, "$#,##0.00"), 0, "12.00"},
      {"empty", Mask(K::qvdFAT_DATE, "YYYY-MM-DD"), 0, "  "},
      {"unknown format", Num(K::qvdFAT_UNKNOWN, 0, ".", ",", 0), 0, "12"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A refusal is an empty optional, not an exception and not 0, which would be a valid number or
    // date.
    EXPECT_FALSE(ParseByNumberFormat(c.text, c.format).has_value());
  }
}

TEST_F(NumberFormatCases, FollowsTheLocaleWhereTheFormatLeavesItOpen) {
  // Starts from the English settings and changes only what the checks below look at, so the other
  // names stay known.
  TFormatSettings fs = EnglishFormatSettings();
  fs.DecimalSeparator = ',';
  fs.TimeAMString = "vm";
  fs.TimePMString = "nm";
  // The month names are indexed from zero, so 4 is May.
  fs.ShortMonthNames[4] = "mei";
  SetFormatSettings(fs, 2024);
  // With an empty Dec the comma comes from the locale. An empty optional never equals a text, so
  // these comparisons also fail if no text is produced.
  EXPECT_EQ(FormatByNumberFormat(1.5, Num(K::qvdFAT_FIX, 2, "", "", 0)), "1,50");
  // 0.625 of a day is 15:00, so the 12-hour mask shows 3 and the locale's PM text.
  EXPECT_EQ(FormatByNumberFormat(0.625, Mask(K::qvdFAT_TIME, "h:mm TT")), "3:00 nm");
  EXPECT_EQ(FormatByNumberFormat(kMay1, Mask(K::qvdFAT_DATE, "D MMM YYYY")), "1 mei 2023");
  // The replaced month name is also used for reading, again in any case. A whole day is exact in a
  // double, so no tolerance is needed.
  EXPECT_EQ(ParseByNumberFormat("1 MEI 2023", Mask(K::qvdFAT_DATE, "D MMM YYYY")), kMay1);
}
