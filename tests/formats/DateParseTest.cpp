/*
 * Checks StrToDateTimeFmt, which reads a text by a mask into a TSQLTimeStamp, and the later
 * conversion of that stamp to a day serial. Every test first installs a locale with the current
 * year 2024 through process-wide settings, so the Use call has to come before any parsing. Tables
 * of value, mask and result go through ExpectParses, while refused values are checked by the text
 * of the EConvertError. The parser accepts much that is no real date, so several rows pin a
 * lenient result rather than an error.
 */
#include <gtest/gtest.h>

#include "keltools.h"

using namespace vyro;

namespace {

// Fixes the locale and the current year for the year completion, and puts
// the process-wide settings back afterwards.
class DateParse : public ::testing::Test {
 protected:
  // Keeps a full copy, because each test overwrites the shared settings and TearDown has only this
  // member to restore them from.
  void SetUp() override { keep_ = FormatSettings(); }
  void TearDown() override { SetFormatSettings(keep_); }
  static void UseEnglish() { SetFormatSettings(EnglishFormatSettings(), 2024); }
  // Starts from the English settings and changes only what the tests below depend on. Thousand and
  // time separator are both a dot here, so "10.05" has to be read by the mask and not by the look
  // of the text.
  static void UseCommaDotLocale() {
    TFormatSettings fs = EnglishFormatSettings();
    fs.DecimalSeparator = ',';
    fs.ThousandSeparator = '.';
    fs.TimeSeparator = '.';
    fs.TimeAMString = "";
    fs.TimePMString = "";
    // März and Mai both begin with M: in the cases below "M" alone gives month 3, while "mai"
    // gives month 5.
    fs.LongMonthNames = {"Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                         "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    SetFormatSettings(fs, 2024);
  }

 private:
  TFormatSettings keep_;
};

struct Case {
  const char* value;
  const char* mask;
  TSQLTimeStamp expected;
};

// The try block sits inside the loop, so a value that throws is recorded with its mask and the
// remaining rows still run.
void ExpectParses(const Case* begin, const Case* end) {
  for (const Case* c = begin; c != end; ++c) {
    try {
      EXPECT_EQ(StrToDateTimeFmt(c->value, c->mask), c->expected)
          << "'" << c->value << "' / " << c->mask;
    } catch (const EConvertError& e) {
      ADD_FAILURE() << "'" << c->value << "' / " << c->mask << ": " << e.what();
    }
  }
}

}  // namespace

TEST_F(DateParse, EnglishLocaleCases) {
  UseEnglish();
  // The expected numbers are year, month, day, hour, minute, second and millisecond; parts the
  // mask does not name stay 0, except that "03-07" takes the year 2024 from the settings. The
  // two-digit years pin a window of a hundred years around 2024: 74 gives 1974, the oldest, and 73
  // gives 2073, the latest. The year 00 is the exception and stays 0.
  const Case cases[] = {
      {"2019-03-07 08:09:10", "YYYY-MM-DD HH:NN:SS", {2019, 3, 7, 8, 9, 10, 0}},
      {"2019-03-07 08:09:10.123", "YYYY-MM-DD HH:NN:SS.FFF", {2019, 3, 7, 8, 9, 10, 123}},
      {"7/3/2019", "D/M/YYYY", {2019, 3, 7, 0, 0, 0, 0}},
      {"17/12/2019", "D/M/YYYY", {2019, 12, 17, 0, 0, 0, 0}},
      {"07 MAR 19", "DD MMM YY", {2019, 3, 7, 0, 0, 0, 0}},
      {"07 march 19", "DD MMMM YY", {2019, 3, 7, 0, 0, 0, 0}},
      // The mask's third M takes the fourth letter's place: a mismatch that is
      // still accepted, without year completion.
      {"07 march 19", "DD MMM YY", {0, 3, 7, 0, 0, 0, 0}},
      {"07 ma 19", "DD MMM YY", {2019, 3, 7, 0, 0, 0, 0}},  // "MA" is March, never May
      // An unknown name is month 13; only the conversion to a day serial rejects it.
      {"07 xyz 19", "DD MMM YY", {2019, 13, 7, 0, 0, 0, 0}},
      {" 10:05 PM", "HH:NN T", {0, 0, 0, 22, 5, 0, 0}},
      {"12:30 AM", "HH:NN T", {0, 0, 0, 0, 30, 0, 0}},
      {"12:30 PM", "HH:NN T", {0, 0, 0, 12, 30, 0, 0}},
      {"11:30 pm", "HH:NN T", {0, 0, 0, 23, 30, 0, 0}},
      {"03-07", "MM-DD", {2024, 3, 7, 0, 0, 0, 0}},
      {"2019-03-07X", "YYYY-MM-DD", {2019, 3, 7, 0, 0, 0, 0}},
      {"2019-03-07T10:20", "YYYY-MM-DD HH:NN", {2019, 3, 7, 0, 0, 0, 0}},
      {"", "YYYY-MM-DD", {}},
      {"    ", "YYYY-MM-DD", {}},
      {"00-03-07", "YY-MM-DD", {0, 3, 7, 0, 0, 0, 0}},
      {"30-01-01", "YY-MM-DD", {2030, 1, 1, 0, 0, 0, 0}},
      {"80-01-01", "YY-MM-DD", {1980, 1, 1, 0, 0, 0, 0}},
      {"74-01-01", "YY-MM-DD", {1974, 1, 1, 0, 0, 0, 0}},
      {"73-01-01", "YY-MM-DD", {2073, 1, 1, 0, 0, 0, 0}},
      {"2019-03", "YYYY-MM-DD", {2019, 3, 0, 0, 0, 0, 0}},       // mask left over is ignored
      {"2019\t03\n07", "YYYY MM DD", {2019, 3, 7, 0, 0, 0, 0}},  // any white space is a space
      {"2019\xC2\xA0"
       "03",
       "YYYY MM",
       {2019, 3, 0, 0, 0, 0, 0}},
      {"2019-02-31 25:61",
       "YYYY-MM-DD HH:NN",
       {2019, 2, 31, 25, 61, 0, 0}},  // no range checks here
      {"8:5", "H:N", {0, 0, 0, 8, 5, 0, 0}},
      {"2019-3-7", "YYYY-M-D", {2019, 3, 7, 0, 0, 0, 0}},
      {"10.05", "HH.NN", {0, 0, 0, 10, 5, 0, 0}},
      {"99999",
       "YYYYY",
       {static_cast<std::int16_t>(static_cast<std::uint16_t>(99999 % 65536)), 0, 0, 0, 0, 0, 0}},
  };
  // The last row pins how a five-digit year wraps in 16 bits: 99999 modulo 65536 is 34463, which
  // as a signed value is -31073.
  ExpectParses(std::begin(cases), std::end(cases));
}

TEST_F(DateParse, CommaDecimalAndDotTimeSeparatorLocale) {
  UseCommaDotLocale();
  const Case cases[] = {
      // ":" in the mask stands for the locale's time separator.
      {"2019-03-07 08.09.10", "YYYY-MM-DD HH:NN:SS", {2019, 3, 7, 8, 9, 10, 0}},
      {"2019-03-07 08.09.10.250", "YYYY-MM-DD HH:NN:SS.FFF", {2019, 3, 7, 8, 9, 10, 250}},
      {"07 mai 19", "DD MMM YY", {2019, 5, 7, 0, 0, 0, 0}},
      // Only A-Z letters join a month name: "M" alone is taken, and picks März.
      {"07 MÄR 19", "DD MMM YY", {0, 3, 7, 0, 0, 0, 0}},
      // No AM/PM designators in this locale: a T letter changes nothing.
      {"10.05 PM", "HH:NN T", {0, 0, 0, 10, 5, 0, 0}},
  };
  ExpectParses(std::begin(cases), std::end(cases));
  // The same colon that works in the mask is refused in the value, because this locale writes the
  // time with dots.
  try {
    StrToDateTimeFmt("08:09", "HH:NN");
    ADD_FAILURE() << "':' is not this locale's time separator";
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "'08:09' is not a valid date and/or time (format: HH:NN)");
  }
}

TEST_F(DateParse, RejectionsCarryTheUpperCasedValueAndTheMask) {
  UseEnglish();
  struct Bad {
    const char* value;
    const char* mask;
    const char* message;
  } bads[] = {
      {"2019/03/07", "YYYY-MM-DD",
       "'2019/03/07' is not a valid date and/or time (format: YYYY-MM-DD)"},
      {"2019-03-07", "yyyy-mm-dd",
       "'2019-03-07' is not a valid date and/or time (format: yyyy-mm-dd)"},
      {"abc", "YYYY", "'ABC' is not a valid date and/or time (format: YYYY)"},
      {"07 xyz-19", "DD MMM YY", "'07 XYZ-19' is not a valid date and/or time (format: DD MMM YY)"},
      {"13-2019", "MM/YYYY", "'13-2019' is not a valid date and/or time (format: MM/YYYY)"},
      {"10:x", "HH:NN", "'10:X' is not a valid date and/or time (format: HH:NN)"},
  };
  // The message quotes the value in upper case but the mask just as it was passed: "10:x" comes
  // back as '10:X', and the lower-case mask yyyy-mm-dd stays lower case.
  for (const auto& b : bads) {
    try {
      StrToDateTimeFmt(b.value, b.mask);
      ADD_FAILURE() << b.value << " was accepted";
    } catch (const EConvertError& e) {
      EXPECT_STREQ(e.what(), b.message);
    }
  }
}

TEST_F(DateParse, ResultConvertsToADaySerial) {
  UseEnglish();
  // Day 43531 is 2019-03-07 counted from 1899-12-30, and noon adds half a day.
  EXPECT_DOUBLE_EQ(
      SQLTimeStampToDateTime(StrToDateTimeFmt("2019-03-07 12:00:00", "YYYY-MM-DD HH:NN:SS")),
      43531.5);
  // A blank value parses to an all-zero stamp, which must convert to 0.0 and not be refused as
  // month 0, day 0.
  EXPECT_EQ(SQLTimeStampToDateTime(StrToDateTimeFmt("  ", "YYYY-MM-DD")), 0.0);
  // The parser lets 31 February through, so the exception expected here comes from the conversion.
  EXPECT_THROW(SQLTimeStampToDateTime(StrToDateTimeFmt("2019-02-31", "YYYY-MM-DD")), EConvertError);
}
