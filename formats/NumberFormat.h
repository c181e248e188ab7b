// A number as Qlik shows it in a field of a given number format, and back:
// the masks of dates, times, time stamps and intervals ("YYYY-MM-DD",
// "M/D/YYYY h:mm:ss[.fff] TT", "h:mm:ss") and the decimals and separators of
// fixed, money and real numbers. Standard C++ only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "QVDLib.h"

namespace vyro {

// A field's number format as its header gives it (a QVD field's
// NumberFormat, a QVX field's FieldFormat).
struct TNumberFormat {
  TqvdFieldAttrType Type = TqvdFieldAttrType::qvdFAT_UNKNOWN;
  std::int32_t nDec = 0;
  std::int32_t UseThou = 0;
  std::string Fmt;
  std::string Dec;
  std::string Thou;
};

TNumberFormat NumberFormatOf(const TQvdField& f);

// True when the format shows numbers its own way: DATE, TIME, TIMESTAMP and
// INTERVAL always (an empty mask stands for "YYYY-MM-DD", "hh:mm:ss",
// "YYYY-MM-DD hh:mm:ss[.fff]" and "h:mm:ss"), FIX, MONEY and REAL with
// decimals or a money pattern. Every other format keeps the texts numbers
// have without one (UNKNOWN, ASCII, INTEGER).
bool FormatShowsNumbers(const TNumberFormat& Format);
// True for the date and time kinds (DATE, TIME, TIMESTAMP, INTERVAL).
bool IsDateTimeFormat(const TNumberFormat& Format);

// The text of Value in Format, as Qlik shows it:
// - dates, times and time stamps by their mask, Value being a day serial:
//   Y (YY two digits, YYYY four), M MM (month), MMM MMMM (its names),
//   D DD (day), WWW WWWW (weekday names), h hh, m mm, s ss, f ff fff
//   (fractions of a second), TT (AM/PM, which makes hours count to 12);
//   a part in [ ] shows only when a value in it is not zero; every other
//   character stands as it is;
// - intervals by the same letters, the largest unit of the mask taking the
//   whole span ("h:mm:ss" of 1.5 days is "36:00:00");
// - FIX: nDec decimals; REAL: at most nDec decimals, trailing zeros dropped,
//   at most 15 significant digits; MONEY: its pattern ("$#,##0.00;($#,##0.00)")
//   when it has one, else as FIX. Dec is the decimal separator (the
//   locale's when empty); Thou groups thousands when UseThou is set.
// Nothing when the format has no rule of its own (FormatShowsNumbers) or the
// number lies outside what it can show (a date outside the years 1-9999, a
// fixed number of more than 15 integer digits, NaN): callers keep their text.
std::optional<std::string> FormatByNumberFormat(double Value, const TNumberFormat& Format);

// The number a text shows in Format: the reverse of FormatByNumberFormat,
// leading and trailing spaces allowed, letter case of names ignored, the
// [ ] parts optional. Nothing when the text does not read by the format.
std::optional<double> ParseByNumberFormat(const std::string& Text, const TNumberFormat& Format);

}  // namespace vyro
