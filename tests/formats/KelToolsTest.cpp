/*
 * Pins down the conversion helpers that the formats share: numbers and dates to and from text,
 * UTF-8, UTF-16 and ANSI text, XML fragments, splitting and digit grouping. Most tests run a table
 * of inputs and expected results through one helper and stream the input into the failure message.
 * Some helpers take a TFormatSettings argument, while others read one process-wide value. Tests
 * that replace that value save a copy first and put it back at the end, since later tests in the
 * same process depend on it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "keltools.h"

using namespace vyro;

namespace {

// Swaps the roles of '.' and ',' against the English settings, so code with a fixed decimal point
// fails. Everything not set here, such as the month names, stays English.
TFormatSettings CommaLocale() {
  TFormatSettings fs = EnglishFormatSettings();
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  fs.TimeSeparator = '.';
  return fs;
}

}  // namespace

TEST(PlatformSuffix, NamesTheWordSize) {
  EXPECT_EQ(vyro::PlatformSuffix(), sizeof(void*) == 8 ? " (64bit)" : "");
}

TEST(FloatToStrGeneral, FollowsTheGeneralNumberForm) {
  struct Case {
    double v;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {-2.5, "-2.5"},
      {static_cast<double>(0.1f), "0.100000001490116"},
      {0.1, "0.1"},
      {1.0 / 3.0, "0.333333333333333"},
      {2.0 / 3.0, "0.666666666666667"},
      {123.12, "123.12"},
      {1e20, "1E20"},
      {1.5e-7, "1.5E-7"},
      {1.5e-6, "1.5E-6"},
      {0.00001, "0.00001"},
      {0.000012345, "0.000012345"},
      {-1e-10, "-1E-10"},
      {999999999999999.0, "999999999999999"},
      {1e15, "1E15"},
      {123456789012345678.0, "1.23456789012346E17"},
      {9007199254740993.0, "9.00719925474099E15"},
      {100.0, "100"},
      {1234567.125, "1234567.125"},
      {1.7976931348623157e308, "1.79769313486232E308"},
      {5e-324, "4.94065645841247E-324"},
      {std::numeric_limits<double>::infinity(), "INF"},
      {-std::numeric_limits<double>::infinity(), "-INF"},
      {std::nan(""), "NAN"},
  };
  // The text holds at most 15 significant digits, without trailing zeros. Plain notation runs from
  // 0.00001 up to 999999999999999. Outside that, as with 1.5e-6 and 1e15, an exponent follows
  // without a plus sign or padding. Negative zero loses its sign.
  for (const auto& c : cases)
    EXPECT_EQ(FloatToStrGeneral(c.v, EnglishFormatSettings()), c.text) << c.v;
}

TEST(FloatToStrGeneral, UsesTheLocaleDecimalSeparator) {
  const TFormatSettings fs = CommaLocale();
  EXPECT_EQ(FloatToStrGeneral(-2.5, fs), "-2,5");
  EXPECT_EQ(FloatToStrGeneral(1.5e-7, fs), "1,5E-7");
  EXPECT_EQ(FloatToStrGeneral(1234567.0, fs), "1234567");  // never a thousands separator
}

TEST(FloatToStrGeneral, RoundTripsThroughStrToFloat) {
  // These values have no more than 15 significant digits, so the text keeps all of them. A value
  // such as 1.0 / 3.0 would not come back exactly, because its text stops after 15 digits.
  for (double v : {0.1, 123.45, -7.25e-9, 6.02214076e23, 42.0})
    EXPECT_EQ(StrToFloat(FloatToStrGeneral(v, EnglishFormatSettings()), EnglishFormatSettings()),
              v);
}

TEST(StrToInt, AcceptsIntegersAndRejectsTheRest) {
  struct Ok {
    const char* text;
    std::int64_t v;
  } oks[] = {{"0", 0},
             {"42", 42},
             {"-42", -42},
             {"+7", 7},
             {"  12", 12},
             {"$FF", 255},
             {"0x1f", 31},
             {"-$10", -16},
             {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
             {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()}};
  // Leading spaces, a sign, and a hexadecimal prefix of '$' or "0x" are accepted, with the sign
  // before the prefix: "-$10" is -16. Both ends of the 64-bit range must parse.
  for (const auto& c : oks) EXPECT_EQ(StrToInt64(c.text), c.v) << c.text;
  // Unlike leading spaces, a trailing space is refused. A bare sign or bare "0x" has no digits,
  // and 9223372036854775808 is one past the largest value.
  for (const char* bad :
       {"", " ", "-", "12 ", "1.5", "1e3", "abc", "12a", "9223372036854775808", "0x"}) {
    std::int64_t v;
    EXPECT_FALSE(TryStrToInt64(bad, v)) << bad;
    try {
      StrToInt64(bad);
      // Reached only if nothing was thrown. ADD_FAILURE records the failure and lets the loop go
      // on to the next text.
      ADD_FAILURE() << bad;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()), std::string("'") + bad + "' is not a valid integer value");
    }
  }
  // The 32-bit version has its own range check: 2147483648 fits in 64 bits but is one above the
  // 32-bit maximum.
  EXPECT_EQ(StrToInt("-2147483648"), std::numeric_limits<std::int32_t>::min());
  EXPECT_THROW(StrToInt("2147483648"), EConvertError);
}

TEST(StrToFloat, ParsesWithTheLocaleSeparator) {
  const TFormatSettings en = EnglishFormatSettings();
  const TFormatSettings de = CommaLocale();
  // The rows point to en and de instead of copying them, so both must outlive the table.
  struct Case {
    const char* text;
    const TFormatSettings* fs;
    double v;
  } cases[] = {
      {"1.5", &en, 1.5},   {"-0.25", &en, -0.25},   {"+3", &en, 3},       {" 2.5 ", &en, 2.5},
      {"1E20", &en, 1e20}, {"1.5e-7", &en, 1.5e-7}, {".5", &en, 0.5},     {"5.", &en, 5},
      {"1,5", &de, 1.5},   {"-1,5E3", &de, -1500},  {"1e-400", &en, 0.0},
  };
  // Spaces are allowed on both sides here, unlike in StrToInt64. Digits may be missing on one side
  // of the separator, and a number too small for a double, such as 1e-400, reads as zero.
  for (const auto& c : cases) EXPECT_EQ(StrToFloat(c.text, *c.fs), c.v) << c.text;

  // Too large a number is refused, although too small a one is not. Thousands separators are not
  // skipped, so "1.5" fails under the comma settings, where '.' groups digits. "NaN" is refused
  // too, so the "NAN" that FloatToStrGeneral writes is not meant to be read back.
  struct Bad {
    const char* text;
    const TFormatSettings* fs;
  } bads[] = {{"", &en},  {"abc", &en},   {"1,5", &en},   {"1.5", &de}, {"1e", &en}, {"1.2.3", &en},
              {".", &en}, {"1e999", &en}, {"1 000", &en}, {"NaN", &en}, {"--1", &en}};
  for (const auto& b : bads) {
    double v;
    EXPECT_FALSE(TryStrToFloat(b.text, v, *b.fs)) << b.text;
    try {
      StrToFloat(b.text, *b.fs);
      ADD_FAILURE() << b.text;
    } catch (const EConvertError& e) {
      EXPECT_EQ(std::string(e.what()),
                std::string("'") + b.text + "' is not a valid floating point value");
    }
  }
}

TEST(DaySerial, EncodesAndDecodesCalendarDates) {
  // A serial counts days from 1899-12-30, with the time of day as a fraction: noon on 2019-03-07
  // is 43531.5. For -1.25 the day is -1, which is 1899-12-29, and the 0.25 still counts forward to
  // 06:00. The last two rows are the first and last dates of the years 1 to 9999.
  struct Case {
    TDateTimeParts p;
    double serial;
  } cases[] = {
      {{1899, 12, 30, 0, 0, 0, 0}, 0.0},
      {{1899, 12, 31, 0, 0, 0, 0}, 1.0},
      {{1900, 1, 1, 0, 0, 0, 0}, 2.0},
      {{1900, 3, 1, 0, 0, 0, 0}, 61.0},  // 1900 is not a leap year
      {{2000, 2, 29, 0, 0, 0, 0}, 36585.0},
      {{2019, 3, 7, 12, 0, 0, 0}, 43531.5},
      {{1899, 12, 29, 6, 0, 0, 0}, -1.25},  // before the epoch the fraction counts from midnight
      {{1, 1, 1, 0, 0, 0, 0}, -693593.0},
      {{9999, 12, 31, 0, 0, 0, 0}, 2958465.0},
  };
  for (const auto& c : cases) {
    EXPECT_DOUBLE_EQ(EncodeDateTime(c.p), c.serial) << c.serial;
    TDateTimeParts out;
    // ASSERT leaves the test when decoding fails, so the comparisons below do not read parts that
    // were not filled in.
    ASSERT_TRUE(DecodeDateTime(c.serial, out)) << c.serial;
    EXPECT_EQ(out.Year, c.p.Year);
    EXPECT_EQ(out.Month, c.p.Month);
    EXPECT_EQ(out.Day, c.p.Day);
    EXPECT_EQ(out.Hour, c.p.Hour);
    EXPECT_EQ(YearOf(c.serial), c.p.Year);
  }
}

TEST(DaySerial, RoundsToTheMillisecondAndRejectsImpossibleParts) {
  TDateTimeParts out;
  // 23:59:59.9996 rounds up into the next day.
  ASSERT_TRUE(DecodeDateTime(43531.0 + 86399999.6 / 86400000.0, out));
  // Day 43531 is 7 March, so the carry must reach the date as well as clear the time. Rounding the
  // milliseconds alone would give an impossible 1000.
  EXPECT_EQ(out.Day, 8);
  EXPECT_EQ(out.Hour, 0);
  EXPECT_EQ(out.MilliSecond, 0);
  // A double cannot hold most fractions of a day exactly, so decoding has to round to the nearest
  // millisecond. Cutting off could turn 678 into 677.
  ASSERT_TRUE(DecodeDateTime(EncodeDateTime({2024, 1, 2, 3, 4, 5, 678}), out));
  EXPECT_EQ(out.MilliSecond, 678);
  EXPECT_EQ(out.Second, 5);

  EXPECT_FALSE(DecodeDateTime(1e12, out));
  EXPECT_FALSE(DecodeDateTime(std::nan(""), out));
  // YearOf reports a serial outside the calendar as 0. That cannot be confused with a real year,
  // because EncodeDateTime refuses year 0.
  EXPECT_EQ(YearOf(-1e9), 0);
  // Each record has one part just out of range. Hour 24 is refused and not carried into the next
  // day.
  const TDateTimeParts bad[] = {{2019, 2, 29, 0, 0, 0, 0}, {2019, 13, 1, 0, 0, 0, 0},
                                {0, 1, 1, 0, 0, 0, 0},     {2019, 1, 1, 24, 0, 0, 0},
                                {2019, 1, 1, 0, 60, 0, 0}, {2019, 1, 1, 0, 0, 0, 1000}};
  for (const auto& p : bad) EXPECT_THROW(EncodeDateTime(p), EConvertError);
}

TEST(SQLTimeStampToDateTime, ConvertsValidRecordsOnly) {
  // A default record gives serial 0.0 instead of an error, while year 0 together with a month and
  // day, as in the list below, throws.
  EXPECT_EQ(SQLTimeStampToDateTime(TSQLTimeStamp{}), 0.0);
  TSQLTimeStamp ts{2019, 3, 7, 12, 0, 0, 0};
  EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(ts), 43531.5);
  // Fractions counts milliseconds, so 500 adds half a second, and 1000 is out of range below.
  ts.Fractions = 500;
  EXPECT_DOUBLE_EQ(SQLTimeStampToDateTime(ts), 43531.5 + 0.5 / 86400.0);
  for (TSQLTimeStamp bad :
       {TSQLTimeStamp{2019, 2, 31, 0, 0, 0, 0}, TSQLTimeStamp{2019, 3, 7, 25, 0, 0, 0},
        TSQLTimeStamp{2019, 3, 7, 0, 0, 0, 1000}, TSQLTimeStamp{0, 3, 7, 0, 0, 0, 0},
        TSQLTimeStamp{2019, 13, 1, 0, 0, 0, 0}})
    EXPECT_THROW(SQLTimeStampToDateTime(bad), EConvertError);
}

TEST(Utf16Helpers, CountAndOrderInUtf16CodeUnits) {
  EXPECT_EQ(Utf16Length(""), 0u);
  EXPECT_EQ(Utf16Length("abc"), 3u);
  EXPECT_EQ(Utf16Length("\xC3\xA9t\xC3\xA9"), 3u);  // été
  EXPECT_EQ(Utf16Length("\xF0\x9F\x98\x80"), 2u);   // one emoji, a surrogate pair
  EXPECT_EQ(Utf16Length("\xFF"
                        "a"),
            2u);  // a broken byte counts as one replacement

  EXPECT_EQ(CompareUtf16Ordinal("abc", "abc"), 0);
  EXPECT_LT(CompareUtf16Ordinal("ab", "abc"), 0);
  EXPECT_GT(CompareUtf16Ordinal("b", "abc"), 0);
  EXPECT_LT(CompareUtf16Ordinal("B", "a"), 0);  // ordinal, not case-folded
  // U+FF21 is below U+1F600 as a code point but above its lead surrogate D83D.
  EXPECT_GT(CompareUtf16Ordinal("\xEF\xBC\xA1", "\xF0\x9F\x98\x80"), 0);
  EXPECT_LT(CompareUtf16Ordinal("\xED\x9F\xBF", "\xF0\x9F\x98\x80"), 0);  // U+D7FF below any pair

  // The sample mixes characters of one, two and four UTF-8 bytes, so the surrogate pair must be
  // joined again on the way back.
  const std::string mixed = "a\xC3\xA9\xF0\x9F\x98\x80z";
  EXPECT_EQ(Utf16ToUtf8(Utf8ToUtf16(mixed)), mixed);
  // A lone surrogate has no valid UTF-8 form and becomes U+FFFD.
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(TextConversion, AnsiAndSanitizing) {
  // Bytes 0x80 and 0x9F become the euro sign and Ÿ, as in Windows-1252, not the control characters
  // Latin-1 has there.
  EXPECT_EQ(AnsiToUtf8("caf\xE9 \x80 \x9F"), "caf\xC3\xA9 \xE2\x82\xAC \xC5\xB8");
  // The Chinese character has no ANSI byte, so one '?' stands for its three UTF-8 bytes.
  EXPECT_EQ(Utf8ToAnsi("caf\xC3\xA9 \xE2\x82\xAC \xE4\xB8\xAD"), "caf\xE9 \x80 ?");
  // All 256 bytes must survive the round trip, including zero and those to which Windows-1252
  // assigns no character. The length is given explicitly so that the zero byte counts as text.
  for (int b = 0; b < 256; ++b) {
    const std::string one(1, static_cast<char>(b));
    EXPECT_EQ(Utf8ToAnsi(AnsiToUtf8(one)), one) << b;
  }
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"plain", "plain"},
      {"\xC3\xA9", "\xC3\xA9"},
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},
      {"\xC0\xAF", "\xEF\xBF\xBD\xEF\xBF\xBD"},                  // overlong
      {"\xED\xA0\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // encoded surrogate
      {"\xE2\x82", "\xEF\xBF\xBD"},                              // truncated at the end
      {"\xF4\x90\x80\x80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // above U+10FFFF
  };
  // A sequence that starts correctly but is cut off gives one U+FFFD for the whole piece, as with
  // E2 82. Where the second byte already rules the sequence out, as in ED A0 80, each byte gets
  // its own.
  for (const auto& c : cases) EXPECT_EQ(SanitizeUtf8(c.in), c.out) << c.in;
  EXPECT_EQ(UpperAscii("abc\xC3\xA9z"), "ABC\xC3\xA9Z");
}

TEST(FindNoCase, IgnoresAsciiCaseOnlyAndStartsAtFrom) {
  constexpr auto npos = std::string_view::npos;
  // The fields are string_view so that a row can hold a zero byte with an explicit length.
  struct Case {
    std::string_view text, what;
    std::size_t from, at;
  } cases[] = {
      {"<QVDTABLEHEADER>", "<QvdTableHeader>", 0, 0},
      {"xx</fields>", "</Fields>", 0, 2},
      {"aAa", "A", 1, 1},
      {"aAa", "a", 3, npos},
      {"aAa", "a", 99, npos},
      {"abc", "abcd", 0, npos},
      {"abc", "", 0, npos},  // an empty needle never matches: loops over hits end
      {"", "a", 0, npos},
      {"ab", "b", 0, 1},                          // a match that ends the text
      {"\xC3\x89T\xC3\xA9t", "\xC3\xA9T", 0, 3},  // bytes above 0x7F compare exactly
      {"1[a", "{A", 0, npos},                     // '[' and '{' are no letters of one another
      {std::string_view("a\0b", 3), std::string_view("\0B", 2), 0, 1},
  };
  // The result counts from the start of the text, not from c.from. A start beyond the end just
  // finds nothing.
  for (const auto& c : cases)
    EXPECT_EQ(FindNoCase(c.text, c.what, c.from), c.at) << c.text << " / " << c.what;
}

TEST(GroupThousands, GroupsByThreesWithTheLocaleSeparator) {
  // GroupThousands and FormatCount take no settings argument and read the process-wide value, so
  // the test has to replace it and keeps a copy to restore.
  const TFormatSettings keep = FormatSettings();
  struct Case {
    char separator;
    std::string_view digits;
    const char* grouped;
  } cases[] = {
      {',', "", ""},
      {',', "7", "7"},
      {',', "999", "999"},
      {',', "1000", "1,000"},
      {',', "-1000", "-1,000"},
      {',', "-100", "-100"},
      {',', "1234567", "1,234,567"},
      {'.', "65536", "65.536"},
      {' ', "-12345678", "-12 345 678"},
      {'\0', "1234567", "1234567"},  // a locale without a separator
  };
  for (const auto& c : cases) {
    TFormatSettings fs = EnglishFormatSettings();
    fs.ThousandSeparator = c.separator;
    SetFormatSettings(fs);
    // Groups are counted from the right, and the sign is not a digit: "-100" must not become
    // "-,100". A zero separator means no grouping, so no zero byte may end up in the text.
    EXPECT_EQ(GroupThousands(c.digits), c.grouped) << c.digits << " '" << c.separator << "'";
  }
  SetFormatSettings(EnglishFormatSettings());
  EXPECT_EQ(FormatCount(0), "0");
  EXPECT_EQ(FormatCount(-999), "-999");
  // The smallest 64-bit value has no positive counterpart, so formatting by negating it first
  // would overflow.
  EXPECT_EQ(FormatCount(std::numeric_limits<std::int64_t>::min()), "-9,223,372,036,854,775,808");
  EXPECT_EQ(FormatCount(std::numeric_limits<std::int64_t>::max()), "9,223,372,036,854,775,807");
  SetFormatSettings(keep);
}

TEST(GetXmlTagValue, CutsAtTheFirstClosingTag) {
  struct Case {
    const char* xml;
    const char* tag;
    const char* value;
  } cases[] = {
      {"<a><B>1</B><b>2</b></a>", "b", "1"},
      {"<x>1", "x", "1"},
      {"<x a='1'>2</x>", "x", ""},
      {"<x/>", "x", ""},
      {"<T> spaced &amp; raw </T>", "t", " spaced &amp; raw "},
      {"<a><x>1</x></a>", "a", "<x>1</x>"},
      {"no tags", "x", ""},
      {"</x><x>late", "x", ""},  // the text is cut before the first closing tag
      {"<QvdTableHeader><TableName>Sales</TableName></QvdTableHeader>", "TABLENAME", "Sales"},
  };
  // The tag is matched without regard to case, but the opening tag must be exactly <x>: one with
  // attributes, or <x/>, gives an empty result. Without a closing tag the value runs to the end of
  // the text. Entities stay undecoded, which is left to XmlDecode.
  for (const auto& c : cases)
    EXPECT_EQ(GetXmlTagValue(c.xml, c.tag), c.value) << c.xml << " / " << c.tag;
}

TEST(XmlText, DecodesEntitiesAndEscapesMarkup) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"Sales &amp; Returns", "Sales & Returns"},
      {"&lt;a&gt; &quot;q&quot; &apos;s&apos;", "<a> \"q\" 's'"},
      {"&#65;&#x42;&#X43;", "ABC"},
      {"&#233;&#x1F600;", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"&unknown; & &#; &#xD800; &#0; &#1114112;", "&unknown; & &#; &#xD800; &#0; &#1114112;"},
      {"a & b; c", "a & b; c"},
      {"&amp;amp;", "&amp;"},
  };
  // Decoding is a single pass, so "&amp;amp;" gives "&amp;" and not "&". Unknown names and
  // references to impossible characters stay as written: zero, the surrogate D800, and 1114112,
  // which is one past U+10FFFF.
  for (const auto& c : cases) EXPECT_EQ(XmlDecode(c.in), c.out) << c.in;
  EXPECT_EQ(MarkupText("a<b>&\"c'", kXmlHeaderText), "a&lt;b&gt;&amp;\"c'");
  EXPECT_EQ(XmlDecode(MarkupText("Sales & <Returns>", kXmlHeaderText)), "Sales & <Returns>");
}

// Each writer's readers need their own rules: a header must stay XML whatever
// a name holds, an exported cell must come back byte for byte, an HTML page
// must show line breaks. One row per character class that sets them apart.
TEST(XmlText, MarkupRulesOfHeadersCellsAndHtml) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    const char* what;
    std::string in, header, cell, html;
    bool utf8 = true;  // a byte that is not UTF-8 comes back as the character of its code
  } cases[] = {
      {"entities", "a&b<c>", "a&amp;b&lt;c&gt;", "a&amp;b&lt;c&gt;", "a&amp;b&lt;c&gt;"},
      {"quotes", "\"'", "\"'", "&quot;&apos;", "&quot;'"},
      {"line breaks", "a\r\nb", "a\r\nb", "a&#13;\nb", "a<br>b"},
      {"a tab", "a\tb", "a\tb", "a\tb", "a\tb"},
      {"a control character", "a\x01z", "a" + fffd + "z", "a_x0001_z", "a\x01z"},
      {"a byte that is not UTF-8", "a\xE9z", "a" + fffd + "z", "a_x00E9_z", "a\xE9z", false},
      {"a cut sequence", "\xE2\x82z", fffd + "z", "_x00E2__x0082_z", "\xE2\x82z", false},
      {"U+FFFF", "\xEF\xBF\xBF", fffd, "_xFFFF_", "\xEF\xBF\xBF"},
      {"a text that reads as an escape", "_x0041_", "_x0041_", "_x005F_x0041_", "_x0041_"},
      {"characters past ASCII", "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80",
       "\xC3\xA9\xF0\x9F\x98\x80", "\xC3\xA9\xF0\x9F\x98\x80"},
      {"empty", "", "", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(MarkupText(c.in, kXmlHeaderText), c.header);
    // Cells carry more escaping than the other two because they must be reversible. An XML parser
    // turns CR LF into LF, so CR is written as "&#13;". Characters XML cannot hold become _xHHHH_,
    // and text that already looks like that gets its first underscore escaped.
    EXPECT_EQ(MarkupText(c.in, kXmlCellText), c.cell);
    EXPECT_EQ(MarkupText(c.in, kHtmlText), c.html);
    // Appending keeps what is there.
    std::string out = "<v>";
    AppendMarkupText(out, c.in, kXmlCellText);
    EXPECT_EQ(out, "<v>" + c.cell);
    // A cell of UTF-8 comes back as it was, the characters XML cannot hold too.
    if (c.utf8) {
      // The entities are undone first and the _xHHHH_ escapes second. The cell "_x005F_x0041_"
      // passes XmlDecode unchanged, then _x005F_ turns into '_' and gives "_x0041_" again, not
      // "A".
      EXPECT_EQ(XmlEscapesDecode(XmlDecode(c.cell)), c.in);
    }
  }
}

TEST(SplitByDelimiter, KeepsEveryEmptyPiece) {
  struct Case {
    const char* text;
    const char* delim;
    StringArray parts;
  } cases[] = {
      {"a,,b,", ",", {"a", "", "b", ""}},
      {"", ",", {""}},
      {",a", ",", {"", "a"}},
      {"abc", ",", {"abc"}},
      {"a\tb", "\t", {"a", "b"}},
      {"1|2|3", "|", {"1", "2", "3"}},
      {"abc", "", {}},
      {"a::b::", "::", {"a", "b", ""}},
  };
  // A text with n delimiters gives n + 1 pieces: "a,,b," has three commas and four pieces. An
  // empty text is therefore one empty piece, while an empty delimiter gives no pieces at all.
  for (const auto& c : cases) EXPECT_EQ(SplitByDelimiter(c.text, c.delim), c.parts) << c.text;
}

TEST(FormatSettings, ProcessWideValueCanBeReplaced) {
  const TFormatSettings keep = FormatSettings();
  SetFormatSettings(CommaLocale(), 2024);
  EXPECT_EQ(FormatSettings().DecimalSeparator, ',');
  // Without a settings argument, FloatToStrGeneral and StrToFloat use the process-wide value just
  // set.
  EXPECT_EQ(FloatToStrGeneral(0.5), "0,5");
  EXPECT_EQ(StrToFloat("0,5"), 0.5);
  SetFormatSettings(keep);
  // This holds only if the settings were English when the test began, so an earlier test that
  // failed to restore them would show up here.
  EXPECT_EQ(FloatToStrGeneral(0.5), "0.5");
}

TEST(FormatSettings, PosixCLocaleGivesTheEnglishDefaults) {
  // Only the C locales exist on the build machines; they must read as English.
  const TFormatSettings fs = FormatSettingsFromPosixLocale();
  const TFormatSettings en = EnglishFormatSettings();
  // The thousands separator is not compared, as the C locale defines none.
  EXPECT_EQ(fs.DecimalSeparator, en.DecimalSeparator);
  EXPECT_EQ(fs.TimeSeparator, en.TimeSeparator);
  EXPECT_EQ(fs.DateSeparator, en.DateSeparator);
  EXPECT_EQ(fs.TimeAMString, en.TimeAMString);
  EXPECT_EQ(fs.TimePMString, en.TimePMString);
  EXPECT_EQ(fs.LongMonthNames, en.LongMonthNames);
  EXPECT_EQ(fs.ShortMonthNames, en.ShortMonthNames);
}
