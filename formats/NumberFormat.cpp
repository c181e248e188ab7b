// Numbers in their field's number format, and texts read back by it.
#include "NumberFormat.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include "keltools.h"

namespace vyro {

namespace {

// Date-times and intervals are doubles counted in days; this converts them to and from
// milliseconds.
constexpr std::int64_t kMsPerDay = 86400000;

// Weekday names are not part of the locale settings we keep; Qlik's own
// defaults are the English ones.
constexpr std::array<const char*, 7> kLongDayNames{"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                   "Friday", "Saturday", "Sunday"};
// Both lists begin with Monday, the order in which WeekDayOf counts.
constexpr std::array<const char*, 7> kShortDayNames{"Mon", "Tue", "Wed", "Thu",
                                                    "Fri", "Sat", "Sun"};

// ------------------------------------------------------------------ masks

enum class TTok : char {
  Literal,
  Year,
  Month,
  Day,
  WeekDay,
  Hour,
  Minute,
  Second,
  Fraction,
  AmPm,
  Open,   // [
  Close,  // ]
};

// One piece of a mask: "YYYY" is a Year with Len 4, "-" a Literal with Lit '-'. Brackets are
// single tokens too and mark an optional part.
struct TToken {
  TTok Kind = TTok::Literal;
  int Len = 0;   // letters in the run
  char Lit = 0;  // the character of a literal
};

// Case matters only for M: upper case is the month, lower case the minute. Any character without a
// meaning stands for itself, so separators need no quoting.
TTok KindOf(char c) {
  switch (c) {
    case 'Y':
    case 'y':
      return TTok::Year;
    case 'M':
      return TTok::Month;
    case 'm':
      return TTok::Minute;
    case 'D':
    case 'd':
      return TTok::Day;
    case 'W':
    case 'w':
      return TTok::WeekDay;
    case 'h':
    case 'H':
      return TTok::Hour;
    case 's':
    case 'S':
      return TTok::Second;
    case 'f':
    case 'F':
      return TTok::Fraction;
    case 'T':
    case 't':
      return TTok::AmPm;
    case '[':
      return TTok::Open;
    case ']':
      return TTok::Close;
    default:
      return TTok::Literal;
  }
}

// Letters are grouped by kind, not by character, so "Dd" is one run of two. "YYYY-MM-DD" gives
// five tokens.
std::vector<TToken> Tokenize(const std::string& mask) {
  std::vector<TToken> out;
  for (std::size_t i = 0; i < mask.size();) {
    const char c = mask[i];
    const TTok k = KindOf(c);
    if (k == TTok::Literal || k == TTok::Open || k == TTok::Close) {
      out.push_back({k, 1, c});
      ++i;
      continue;
    }
    std::size_t j = i;
    while (j < mask.size() && KindOf(mask[j]) == k) ++j;
    const int len = static_cast<int>(j - i);
    if (k == TTok::WeekDay && len < 3) {
      // Only the weekday's names have letters of their own.
      for (; i < j; ++i) out.push_back({TTok::Literal, 1, mask[i]});
      continue;
    }
    out.push_back({k, len, 0});
    i = j;
  }
  return out;
}

// Tokens inside an optional part count too.
bool HasToken(const std::vector<TToken>& toks, TTok k) {
  for (const TToken& t : toks)
    if (t.Kind == k) return true;
  return false;
}

// The default branch serves intervals. In the timestamp mask the point and milliseconds appear
// only when the milliseconds are not zero.
std::string DefaultMask(TqvdFieldAttrType t) {
  switch (t) {
    case TqvdFieldAttrType::qvdFAT_DATE:
      return "YYYY-MM-DD";
    case TqvdFieldAttrType::qvdFAT_TIME:
      return "hh:mm:ss";
    case TqvdFieldAttrType::qvdFAT_TIMESTAMP:
      return "YYYY-MM-DD hh:mm:ss[.fff]";
    default:
      return "h:mm:ss";
  }
}

std::string MaskOf(const TNumberFormat& f) { return f.Fmt.empty() ? DefaultMask(f.Type) : f.Fmt; }

// The width counts digits without the sign: -5 at width 2 gives "-05". Longer numbers are not cut.
void AppendNumber(std::string& out, std::int64_t v, int width) {
  std::string d = std::to_string(v < 0 ? -v : v);
  if (static_cast<int>(d.size()) < width)
    d.insert(0, static_cast<std::size_t>(width) - d.size(), '0');
  if (v < 0) out += '-';
  out += d;
}

// 0 Monday .. 6 Sunday.
int WeekDayOf(int y, int m, int d) {
  static constexpr int t[12] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  // January and February count with the year before, which puts the leap day at the end of the
  // counted year. For 1 March 2024 the sum is 2024 + 506 - 20 + 5 + 2 + 1 = 2518, remainder 5, and
  // the shift below makes that 4, a Friday.
  if (m < 3) y -= 1;
  const int sunday0 = (y + y / 4 - y / 100 + y / 400 + t[m - 1] + d) % 7;  // 0 Sunday
  return (sunday0 + 6) % 7;
}

// The values a mask shows; Day etc. as the calendar or the interval gives them.
struct TShown {
  // 64 bits, because an interval's largest unit is not wrapped: two days and an hour may stand as
  // 49 hours.
  std::int64_t Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Milli = 0;
  int WeekDay = 0;
  bool Pm = false;
  bool TwelveHours = false;
};

// Literals, weekdays and AM/PM give 0, so on their own they do not make an optional part appear.
std::int64_t ValueOf(const TShown& s, TTok k) {
  switch (k) {
    case TTok::Year:
      return s.Year;
    case TTok::Month:
      return s.Month;
    case TTok::Day:
      return s.Day;
    case TTok::Hour:
      return s.Hour;
    case TTok::Minute:
      return s.Minute;
    case TTok::Second:
      return s.Second;
    case TTok::Fraction:
      return s.Milli;
    default:
      return 0;
  }
}

void AppendToken(std::string& out, const TToken& t, const TShown& s) {
  const TFormatSettings& fs = FormatSettings();
  switch (t.Kind) {
    case TTok::Literal:
      out += t.Lit;
      break;
    case TTok::Year:
      // One or two letters show the last two digits, three or more the year with at least four.
      if (t.Len <= 2)
        AppendNumber(out, s.Year % 100, 2);
      else
        AppendNumber(out, s.Year, 4);
      break;
    case TTok::Month:
      if (t.Len >= 4)
        out += fs.LongMonthNames[static_cast<std::size_t>(s.Month - 1)];
      else if (t.Len == 3)
        out += fs.ShortMonthNames[static_cast<std::size_t>(s.Month - 1)];
      else
        AppendNumber(out, s.Month, t.Len);
      break;
    case TTok::WeekDay:
      out += (t.Len >= 4 ? kLongDayNames : kShortDayNames)[static_cast<std::size_t>(s.WeekDay)];
      break;
    case TTok::Day:
    case TTok::Hour:
    case TTok::Minute:
    case TTok::Second:
      AppendNumber(out, ValueOf(s, t.Kind), t.Len >= 2 ? 2 : 1);
      break;
    case TTok::Fraction: {
      char ms[4];
      std::snprintf(ms, sizeof ms, "%03d", static_cast<int>(s.Milli));
      // Digits are cut, not rounded, and padded with zeros beyond the third: 987 ms gives "98" for
      // "ff" and "98700" for "fffff".
      for (int i = 0; i < t.Len; ++i) out += i < 3 ? ms[i] : '0';
      break;
    }
    case TTok::AmPm: {
      const std::string& d = s.Pm ? fs.TimePMString : fs.TimeAMString;
      // A single T shows just the first character of the setting.
      out += t.Len >= 2 ? d : d.substr(0, 1);
      break;
    }
    case TTok::Open:
    case TTok::Close:
      break;
  }
}

// Joins the tokens' texts. An optional part appears whole or not at all, literals included, so
// "[.fff]" leaves no lone point when the milliseconds are 0. Without a closing bracket it runs to
// the end of the mask.
std::string Render(const std::vector<TToken>& toks, const TShown& s) {
  std::string out;
  for (std::size_t i = 0; i < toks.size(); ++i) {
    if (toks[i].Kind != TTok::Open) {
      if (toks[i].Kind != TTok::Close) AppendToken(out, toks[i], s);
      continue;
    }
    // An optional part: shown when a value in it is not zero.
    std::size_t j = i + 1;
    bool show = false;
    for (; j < toks.size() && toks[j].Kind != TTok::Close; ++j)
      if (ValueOf(s, toks[j].Kind) != 0) show = true;
    if (show)
      for (std::size_t k = i + 1; k < j; ++k) AppendToken(out, toks[k], s);
    // Now on the closing bracket, which the loop's own step passes.
    i = j;
  }
  return out;
}

std::optional<std::string> FormatDateTime(double v, const std::vector<TToken>& toks) {
  TDateTimeParts p;
  if (!DecodeDateTime(v, p)) return std::nullopt;
  TShown s;
  s.Year = p.Year;
  s.Month = p.Month;
  s.Day = p.Day;
  s.Hour = p.Hour;
  s.Minute = p.Minute;
  s.Second = p.Second;
  s.Milli = p.MilliSecond;
  s.WeekDay = WeekDayOf(p.Year, p.Month, p.Day);
  // The mask alone decides between the two clocks. Hour 0 shows as 12 AM, 12 as 12 PM and 13 as 1
  // PM.
  if (HasToken(toks, TTok::AmPm)) {
    s.Pm = p.Hour >= 12;
    s.Hour = p.Hour % 12 == 0 ? 12 : p.Hour % 12;
  }
  return Render(toks, s);
}

std::optional<std::string> FormatInterval(double v, const std::vector<TToken>& toks) {
  // A span of more than a million years is no interval anyone shows.
  if (!std::isfinite(v) || std::fabs(v) > 4e8) return std::nullopt;
  // Rounded to whole milliseconds once, before the units are taken, so that they agree with each
  // other. The sign is set aside until the end.
  const std::int64_t total = std::llround(std::fabs(v) * static_cast<double>(kMsPerDay));
  // The loop goes from small to large, so the last unit found is the largest one in the mask.
  TTok largest = TTok::Fraction;
  for (TTok k : {TTok::Second, TTok::Minute, TTok::Hour, TTok::Day})
    if (HasToken(toks, k)) largest = k;
  TShown s;
  s.Milli = total % 1000;
  s.Second = total / 1000;
  s.Minute = total / 60000;
  s.Hour = total / 3600000;
  s.Day = total / kMsPerDay;
  // The largest unit carries the whole span and smaller ones wrap. 1.5 days is "36:00:00" under
  // "h:mm:ss" but "1 12:00" under "d hh:mm".
  if (largest != TTok::Second) s.Second %= 60;
  if (largest != TTok::Second && largest != TTok::Minute) s.Minute %= 60;
  if (largest == TTok::Day) s.Hour %= 24;
  if (largest == TTok::Fraction) s.Milli = total;
  std::string out = Render(toks, s);
  // A span that rounds to nothing gets no minus.
  if (v < 0 && total > 0) out.insert(0, "-");
  return out;
}

// ------------------------------------------------------------------ numbers

char DecOf(const TNumberFormat& f) {
  // Only the first character of Dec is used; without one the application's setting applies.
  return f.Dec.empty() ? FormatSettings().DecimalSeparator : f.Dec[0];
}

// Counts from the right: in "1234567" separators go before positions 1 and 4, where 6 and 3 digits
// remain, giving "1,234,567". Expects digits without a sign.
std::string GroupDigits(const std::string& digits, const std::string& sep) {
  if (sep.empty()) return digits;
  std::string out;
  const std::size_t n = digits.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (i > 0 && (n - i) % 3 == 0) out += sep;
    out += digits[i];
  }
  return out;
}

// |v| with `decimals` decimals: the integer digits and the fraction digits.
// Nothing for more than 15 integer digits, which a double does not hold.
std::optional<std::pair<std::string, std::string>> FixedDigits(double v, int decimals) {
  // The limit also bounds the buffer: about 16 digits, a point and 15 decimals fit easily in 64
  // characters.
  if (!std::isfinite(v) || std::fabs(v) >= 1e15) return std::nullopt;
  // More than 15 decimals are held to 15.
  decimals = std::clamp(decimals, 0, 15);
  char buf[64];
  const auto r =
      std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return std::nullopt;
  const std::string s(buf, r.ptr);
  // to_chars writes a point whatever the locale. With 0 decimals there is none, and the fraction
  // comes back empty.
  const std::size_t dot = s.find('.');
  if (dot == std::string::npos) return std::make_pair(s, std::string());
  return std::make_pair(s.substr(0, dot), s.substr(dot + 1));
}

// Lets callers drop the minus of a number that rounds to zero: -0.001 with two decimals is "0.00".
// An empty part counts as zero.
bool AllZero(const std::string& a, const std::string& b) {
  return a.find_first_not_of('0') == std::string::npos &&
         b.find_first_not_of('0') == std::string::npos;
}

// Takes digits without a sign and adds sign, grouping and decimal separator: "1234" and "50" can
// become "-1,234.50". An empty fraction gets no separator.
std::string JoinNumber(bool negative, const std::string& intPart, const std::string& frac,
                       const TNumberFormat& f) {
  std::string out = negative && !AllZero(intPart, frac) ? "-" : "";
  out += GroupDigits(intPart, f.UseThou ? f.Thou : std::string());
  if (!frac.empty()) {
    out += DecOf(f);
    out += frac;
  }
  return out;
}

// Shows the full count of decimals, zeros included: 3 with nDec 2 gives "3.00".
std::optional<std::string> FormatFix(double v, const TNumberFormat& f) {
  const auto d = FixedDigits(v, f.nDec);
  if (!d) return std::nullopt;
  return JoinNumber(v < 0, d->first, d->second, f);
}

// Here nDec is an upper limit: with 2, 2.5 stays "2.5" and 3.14159 becomes "3.14".
std::optional<std::string> FormatReal(double v, const TNumberFormat& f) {
  if (!std::isfinite(v)) return std::nullopt;
  // A copy with a fixed point, so that the split below works under any decimal separator;
  // JoinNumber puts in the wanted one.
  TFormatSettings dot = FormatSettings();
  dot.DecimalSeparator = '.';
  std::string g = FloatToStrGeneral(std::fabs(v), dot);
  // A number that needs an exponent has no text in this format.
  if (g.find('E') != std::string::npos) return std::nullopt;
  std::size_t p = g.find('.');
  std::string intPart = g.substr(0, p), frac = p == std::string::npos ? "" : g.substr(p + 1);
  if (static_cast<int>(frac.size()) > f.nDec) {
    // Rounded again from the value instead of cutting the text, so a carry reaches the integer
    // part: 2.999 with two decimals gives "3" and "00", and the zeros then go.
    const auto d = FixedDigits(std::fabs(v), f.nDec);
    if (!d) return std::nullopt;
    intPart = d->first;
    frac = d->second;
    while (!frac.empty() && frac.back() == '0') frac.pop_back();
  }
  return JoinNumber(v < 0, intPart, frac, f);
}

// A number pattern such as "$#,##0.00;($#,##0.00)": one section for
// positive numbers and, after ';', one for negative ones.
struct TPattern {
  // "$#,##0.00" gives the prefix "$", 2 decimals, all required, at least 1 integer digit and
  // grouping. Decimals is the most shown, MinDecimals the fewest.
  std::string Prefix, Suffix;
  int Decimals = 0, MinDecimals = 0, MinInt = 0;
  bool Group = false;
};

bool IsPlaceholder(char c) { return c == '#' || c == '0'; }

std::optional<TPattern> ParsePattern(const std::string& section, char dec, char thou) {
  // The first and last placeholder bound the number; what stands outside them is prefix and
  // suffix, copied as it is.
  const std::size_t b = section.find_first_of("#0");
  if (b == std::string::npos) return std::nullopt;
  std::size_t e = section.find_last_of("#0") + 1;
  TPattern p;
  p.Prefix = section.substr(0, b);
  p.Suffix = section.substr(e);
  bool afterDec = false;
  for (std::size_t i = b; i < e; ++i) {
    const char c = section[i];
    if (c == dec && !afterDec) {
      afterDec = true;
    } else if (c == thou && !afterDec) {
      p.Group = true;
    } else if (IsPlaceholder(c)) {
      if (afterDec) {
        ++p.Decimals;
        // The last '0' fixes the minimum, so a '#' before it is required too: "0.0#" needs one
        // decimal, "0.#0" two.
        if (c == '0') p.MinDecimals = p.Decimals;
      } else if (c == '0') {
        ++p.MinInt;
      }
    } else {
      // Reached by foreign characters between placeholders, and by a separator after the decimal
      // one.
      return std::nullopt;  // not a number pattern we can show
    }
  }
  return p;
}

struct TPatterns {
  TPattern Pos;
  // Empty when negative numbers take the positive pattern with a minus in front.
  std::optional<TPattern> Neg;
  char Dec = '.', Thou = ',';
};

std::optional<TPatterns> PatternsOf(const TNumberFormat& f) {
  TPatterns ps;
  // The fallbacks are fixed characters, not the application's settings that DecOf uses.
  ps.Dec = f.Dec.empty() ? '.' : f.Dec[0];
  ps.Thou = f.Thou.empty() ? ',' : f.Thou[0];
  const std::size_t semi = f.Fmt.find(';');
  const auto pos = ParsePattern(f.Fmt.substr(0, semi), ps.Dec, ps.Thou);
  if (!pos) return std::nullopt;
  ps.Pos = *pos;
  // A negative section that cannot be read leaves Neg empty, and the pattern as a whole stays
  // usable.
  if (semi != std::string::npos) ps.Neg = ParsePattern(f.Fmt.substr(semi + 1), ps.Dec, ps.Thou);
  return ps;
}

// With "$#,##0.00;($#,##0.00)" -1234.5 splits into "1234" and "50" and becomes "($1,234.50)"; with
// the first section alone it is "-$1,234.50".
std::optional<std::string> FormatPattern(double v, const TPatterns& ps) {
  const bool neg = v < 0;
  const TPattern& p = neg && ps.Neg ? *ps.Neg : ps.Pos;
  const auto d = FixedDigits(v, p.Decimals);
  if (!d) return std::nullopt;
  // Trailing zeros then go until MinDecimals is reached: with "0.0#", 2.50 becomes "2.5" and 2.00
  // becomes "2.0".
  std::string intPart = d->first, frac = d->second;
  while (static_cast<int>(frac.size()) > p.MinDecimals && frac.back() == '0') frac.pop_back();
  // "#.##" shows 0.5 as ".5", but a plain 0 keeps its digit so that something is shown.
  if (intPart == "0" && p.MinInt == 0 && !frac.empty()) intPart.clear();
  if (static_cast<int>(intPart.size()) < p.MinInt)
    intPart.insert(0, static_cast<std::size_t>(p.MinInt) - intPart.size(), '0');
  // A negative section carries its own mark, such as parentheses, so no minus is added to it.
  std::string out = neg && !ps.Neg && !AllZero(intPart, frac) ? "-" : "";
  out += p.Prefix;
  out += p.Group ? GroupDigits(intPart, std::string(1, ps.Thou)) : intPart;
  if (!frac.empty()) {
    out += ps.Dec;
    out += frac;
  }
  out += p.Suffix;
  return out;
}

// ------------------------------------------------------------------ reading back

std::string TrimSpaces(const std::string& s) {
  // Only blanks are cut, not tabs or line breaks; a text of blanks becomes empty.
  std::size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  return s.substr(b, e - b);
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsNoCase(const std::string& s, std::size_t at, const std::string& what) {
  // An empty name does not match, so an unset setting cannot be read from nothing. at must not lie
  // beyond the end, or the subtraction wraps.
  if (what.empty() || s.size() - at < what.size()) return false;
  for (std::size_t i = 0; i < what.size(); ++i)
    if (Lower(s[at + i]) != Lower(what[i])) return false;
  return true;
}

struct TRead {
  // -1 marks a date part that was not read, while missing clock parts count as 0.
  std::int64_t Year = -1, Month = -1, Day = -1, Hour = 0, Minute = 0, Second = 0, Milli = 0;
  int AmPm = 0;  // 1 AM, 2 PM
};

bool ReadDigits(const std::string& s, std::size_t& i, int maxDigits, std::int64_t& out,
                int* count = nullptr) {
  int n = 0;
  std::int64_t v = 0;
  // The digit limit splits texts without separators: "20240131" under "YYYYMMDD" reads 2024, 1 and
  // 31. Fewer digits are accepted, none is a failure that leaves out unchanged.
  while (i < s.size() && n < maxDigits && s[i] >= '0' && s[i] <= '9') {
    v = v * 10 + (s[i] - '0');
    ++i;
    ++n;
  }
  if (n == 0) return false;
  out = v;
  if (count) *count = n;
  return true;
}

bool ReadName(const std::string& s, std::size_t& i, const std::vector<std::string>& names,
              std::int64_t& index) {
  // The longest name that matches, so that "June" is not read as "Jun".
  std::size_t best = 0;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (StartsNoCase(s, i, names[k]) && names[k].size() > best) {
      best = names[k].size();
      index = static_cast<std::int64_t>(k);
    }
  if (best == 0) return false;
  i += best;
  return true;
}

// Reads one token at i and moves i past it; false when the text does not fit. Ranges are left to
// the callers.
bool ReadToken(const std::string& s, std::size_t& i, const TToken& t, TRead& r, bool interval) {
  const TFormatSettings& fs = FormatSettings();
  // The largest unit of an interval may have any number of digits.
  const int wide = interval ? 18 : 2;
  switch (t.Kind) {
    case TTok::Literal:
      if (i < s.size() && Lower(s[i]) == Lower(t.Lit)) {
        ++i;
        return true;
      }
      return false;
    case TTok::Year: {
      int n = 0;
      if (!ReadDigits(s, i, t.Len <= 2 ? 2 : 4, r.Year, &n)) return false;
      // Decided by the digits in the text, not the mask, so "24" under "YYYY" gets a century too.
      // The window runs from 50 years back to 49 ahead: in 2024 the base is 1974, so "80" is 1980,
      // while "30" first gives 1930 and moves to 2030.
      if (n <= 2) {
        const int now = YearOf(NowDateTime());
        const std::int64_t base = (now > 0 ? now : 2000) - 50;
        r.Year += base / 100 * 100;
        if (r.Year < base) r.Year += 100;
      }
      return true;
    }
    case TTok::Month:
      if (t.Len >= 3) {
        std::vector<std::string> names(fs.LongMonthNames.begin(), fs.LongMonthNames.end());
        names.insert(names.end(), fs.ShortMonthNames.begin(), fs.ShortMonthNames.end());
        if (!ReadName(s, i, names, r.Month)) return false;
        // Long names come first and short ones twelve places later: "March" is 2 and "Mar" is 14,
        // and both give 3.
        r.Month = r.Month % 12 + 1;
        return true;
      }
      return ReadDigits(s, i, 2, r.Month);
    case TTok::WeekDay: {
      std::vector<std::string> names(kLongDayNames.begin(), kLongDayNames.end());
      names.insert(names.end(), kShortDayNames.begin(), kShortDayNames.end());
      // The weekday must be a known name but is not checked against the date.
      std::int64_t ignored = 0;
      return ReadName(s, i, names, ignored);
    }
    case TTok::Day:
      return ReadDigits(s, i, wide, r.Day);
    case TTok::Hour:
      return ReadDigits(s, i, wide, r.Hour);
    case TTok::Minute:
      return ReadDigits(s, i, wide, r.Minute);
    case TTok::Second:
      return ReadDigits(s, i, wide, r.Second);
    case TTok::Fraction: {
      int n = 0;
      std::int64_t v = 0;
      if (!ReadDigits(s, i, t.Len, v, &n)) return false;
      // Scales the digits to milliseconds: "5" means 500, and "12345" is cut to 123.
      while (n < 3) {
        v *= 10;
        ++n;
      }
      while (n > 3) {
        v /= 10;
        --n;
      }
      r.Milli = v;
      return true;
    }
    case TTok::AmPm: {
      for (const auto& [d, code] : {std::pair{fs.TimeAMString, 1}, std::pair{fs.TimePMString, 2}}) {
        const std::string want = t.Len >= 2 ? d : d.substr(0, 1);
        if (StartsNoCase(s, i, want)) {
          i += want.size();
          r.AmPm = code;
          return true;
        }
      }
      return false;
    }
    case TTok::Open:
    case TTok::Close:
      return true;
  }
  return false;
}

// Reads the mask from left to right without going back over an optional part once taken. Success
// does not mean that the text is used up; callers compare i with its size.
bool ReadMask(const std::string& s, std::size_t& i, const std::vector<TToken>& toks, TRead& r,
              bool interval) {
  for (std::size_t k = 0; k < toks.size(); ++k) {
    if (toks[k].Kind != TTok::Open) {
      if (!ReadToken(s, i, toks[k], r, interval)) return false;
      continue;
    }
    std::size_t end = k + 1;
    while (end < toks.size() && toks[end].Kind != TTok::Close) ++end;
    // The optional part: taken when all of it reads, else skipped.
    const std::size_t save = i;
    // Values are saved along with the position, so a part that fails halfway leaves no trace. With
    // "hh:mm[:ss]", "12:30" fails at the second colon and the seconds stay 0.
    const TRead before = r;
    bool ok = true;
    for (std::size_t j = k + 1; j < end && ok; ++j) ok = ReadToken(s, i, toks[j], r, interval);
    if (!ok) {
      i = save;
      r = before;
    }
    k = end;
  }
  return true;
}

std::optional<double> ParseDateTime(const std::string& text, const std::vector<TToken>& toks) {
  TRead r;
  std::size_t i = 0;
  if (!ReadMask(text, i, toks, r, false) || i != text.size()) return std::nullopt;
  if (r.AmPm != 0) {
    // The 12-hour clock has no 0 or 13; below, 12 AM becomes 0 and 12 PM stays 12.
    if (r.Hour < 1 || r.Hour > 12) return std::nullopt;
    r.Hour = r.Hour % 12 + (r.AmPm == 2 ? 12 : 0);
  }
  if (r.Hour > 23 || r.Minute > 59 || r.Second > 59 || r.Milli > 999) return std::nullopt;
  // The time as part of a day: 06:00 is 21600000 / 86400000 = 0.25.
  const double time =
      static_cast<double>(((r.Hour * 60 + r.Minute) * 60 + r.Second) * 1000 + r.Milli) /
      static_cast<double>(kMsPerDay);
  const bool hasDate =
      HasToken(toks, TTok::Year) || HasToken(toks, TTok::Month) || HasToken(toks, TTok::Day);
  if (!hasDate) return time;
  // A date needs all three parts: a mask with month and day alone leaves Year at -1 and reads
  // nothing.
  if (r.Year < 0 || r.Month < 0 || r.Day < 0 || r.Year > 9999 || r.Month > 12 || r.Day > 31)
    return std::nullopt;
  TDateTimeParts p;
  p.Year = static_cast<int>(r.Year);
  p.Month = static_cast<int>(r.Month);
  p.Day = static_cast<int>(r.Day);
  p.Hour = static_cast<int>(r.Hour);
  p.Minute = static_cast<int>(r.Minute);
  p.Second = static_cast<int>(r.Second);
  p.MilliSecond = static_cast<int>(r.Milli);
  // A date EncodeDateTime refuses with EConvertError becomes an empty result, like the other
  // failures here.
  try {
    return EncodeDateTime(p);
  } catch (const EConvertError&) {
    return std::nullopt;
  }
}

std::optional<double> ParseInterval(const std::string& text, const std::vector<TToken>& toks) {
  std::string s = text;
  // Masks have no token for the sign, which FormatInterval puts in front of everything.
  const bool neg = !s.empty() && s[0] == '-';
  if (neg) s.erase(0, 1);
  TRead r;
  // The -1 for "not read" would otherwise take a day off when the mask has no day.
  r.Day = 0;
  std::size_t i = 0;
  if (!ReadMask(s, i, toks, r, true) || i != s.size()) return std::nullopt;
  if (r.Day > 1000000000) return std::nullopt;
  // Summed as doubles, since up to 18 digits per unit would overflow 64-bit integers. Units may
  // exceed their usual range: "36:00:00" is 1.5 days, and "0:90" under "h:mm" is an hour and a
  // half.
  const double ms = (((static_cast<double>(r.Day) * 24 + static_cast<double>(r.Hour)) * 60 +
                      static_cast<double>(r.Minute)) *
                         60 +
                     static_cast<double>(r.Second)) *
                        1000 +
                    static_cast<double>(r.Milli);
  const double v = ms / static_cast<double>(kMsPerDay);
  return neg ? -v : v;
}

// A decimal number written with `dec` and, between digits of its integer
// part, `thou`.
std::optional<double> ParseDecimal(const std::string& text, char dec, const std::string& thou) {
  // The number rewritten for from_chars, which wants a point, no grouping and no plus sign.
  std::string norm;
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    if (text[i] == '-') norm += '-';
    ++i;
  }
  bool digits = false;
  while (i < text.size()) {
    const char c = text[i];
    if (c >= '0' && c <= '9') {
      norm += c;
      digits = true;
      ++i;
    } else if (!thou.empty() && digits && text.compare(i, thou.size(), thou) == 0 &&
               i + thou.size() < text.size() && text[i + thou.size()] >= '0' &&
               text[i + thou.size()] <= '9') {
      // A separator is skipped only between two digits, but group sizes are not checked: "12,34"
      // reads as 1234.
      i += thou.size();
    } else {
      break;
    }
  }
  if (i < text.size() && text[i] == dec) {
    norm += '.';
    ++i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
      norm += text[i++];
      digits = true;
    }
  }
  // Needs at least one digit and no remainder, so "-" and "1E5" are refused while ".5" is
  // accepted.
  if (!digits || i != text.size()) return std::nullopt;
  double v = 0;
  const auto r = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (r.ec != std::errc() || r.ptr != norm.data() + norm.size()) return std::nullopt;
  return v;
}

std::optional<double> ParseSection(const std::string& text, const TPattern& p, char dec,
                                   char thou) {
  // The length test comes first so that prefix and suffix cannot overlap and the length below
  // cannot wrap. "($1,234.50)" with prefix "($" and suffix ")" leaves "1,234.50".
  if (text.size() < p.Prefix.size() + p.Suffix.size() ||
      text.compare(0, p.Prefix.size(), p.Prefix) ||
      text.compare(text.size() - p.Suffix.size(), p.Suffix.size(), p.Suffix))
    return std::nullopt;
  const std::string mid =
      TrimSpaces(text.substr(p.Prefix.size(), text.size() - p.Prefix.size() - p.Suffix.size()));
  return ParseDecimal(mid, dec, std::string(1, thou));
}

}  // namespace

TNumberFormat NumberFormatOf(const TQvdField& f) {
  TNumberFormat n;
  n.Type = f.FType;
  n.nDec = f.nDec;
  n.UseThou = f.UseThou;
  n.Fmt = f.Fmt;
  n.Dec = f.Dec;
  n.Thou = f.Thou;
  return n;
}

bool IsDateTimeFormat(const TNumberFormat& f) {
  switch (f.Type) {
    case TqvdFieldAttrType::qvdFAT_DATE:
    case TqvdFieldAttrType::qvdFAT_TIME:
    case TqvdFieldAttrType::qvdFAT_TIMESTAMP:
    case TqvdFieldAttrType::qvdFAT_INTERVAL:
      return true;
    default:
      return false;
  }
}

// The gate for both directions. Fixed numbers may have 0 decimals, real ones need more, and money
// needs a readable pattern or else decimals.
bool FormatShowsNumbers(const TNumberFormat& f) {
  switch (f.Type) {
    case TqvdFieldAttrType::qvdFAT_FIX:
      return f.nDec >= 0;
    case TqvdFieldAttrType::qvdFAT_REAL:
      return f.nDec > 0;
    case TqvdFieldAttrType::qvdFAT_MONEY:
      return PatternsOf(f).has_value() || f.nDec > 0;
    default:
      return IsDateTimeFormat(f);
  }
}

// An empty result means the value has no text in this format, because of the format or the value.
std::optional<std::string> FormatByNumberFormat(double Value, const TNumberFormat& Format) {
  if (!FormatShowsNumbers(Format) || !std::isfinite(Value)) return std::nullopt;
  switch (Format.Type) {
    case TqvdFieldAttrType::qvdFAT_FIX:
      return FormatFix(Value, Format);
    case TqvdFieldAttrType::qvdFAT_REAL:
      return FormatReal(Value, Format);
    case TqvdFieldAttrType::qvdFAT_MONEY:
      if (const auto ps = PatternsOf(Format)) return FormatPattern(Value, *ps);
      // Money without a readable pattern is shown like a fixed number.
      return FormatFix(Value, Format);
    case TqvdFieldAttrType::qvdFAT_INTERVAL: {
      const auto toks = Tokenize(MaskOf(Format));
      // A clock's AM/PM in an interval's mask shows it as a time of day.
      if (HasToken(toks, TTok::AmPm)) return FormatDateTime(Value, toks);
      return FormatInterval(Value, toks);
    }
    default:
      return FormatDateTime(Value, Tokenize(MaskOf(Format)));
  }
}

// Reads what FormatByNumberFormat writes, with blanks around it allowed. The whole text must fit
// the format, otherwise the result is empty.
std::optional<double> ParseByNumberFormat(const std::string& Text, const TNumberFormat& Format) {
  if (!FormatShowsNumbers(Format)) return std::nullopt;
  const std::string text = TrimSpaces(Text);
  if (text.empty()) return std::nullopt;
  switch (Format.Type) {
    case TqvdFieldAttrType::qvdFAT_FIX:
    case TqvdFieldAttrType::qvdFAT_REAL:
      return ParseDecimal(text, DecOf(Format), Format.UseThou ? Format.Thou : std::string());
    case TqvdFieldAttrType::qvdFAT_MONEY: {
      const auto ps = PatternsOf(Format);
      if (!ps)
        return ParseDecimal(text, DecOf(Format), Format.UseThou ? Format.Thou : std::string());
      // Tried first, because the section itself means minus: "($5.00)" reads as 5 and is negated
      // here.
      if (ps->Neg)
        if (const auto v = ParseSection(text, *ps->Neg, ps->Dec, ps->Thou)) return -*v;
      // The form FormatPattern writes without a negative section: the minus stands before the
      // prefix, as in "-$5.00", so it is taken off before the prefix is compared.
      if (text[0] == '-') {
        if (const auto v = ParseSection(text.substr(1), ps->Pos, ps->Dec, ps->Thou)) return -*v;
      }
      return ParseSection(text, ps->Pos, ps->Dec, ps->Thou);
    }
    case TqvdFieldAttrType::qvdFAT_INTERVAL: {
      const auto toks = Tokenize(MaskOf(Format));
      // The same choice as in formatting, so that a text is read by the rules it was written with.
      if (HasToken(toks, TTok::AmPm)) return ParseDateTime(text, toks);
      return ParseInterval(text, toks);
    }
    default:
      return ParseDateTime(text, Tokenize(MaskOf(Format)));
  }
}

}  // namespace vyro
