// Date and time texts parsed by a mask, with the locale's names and
// separators.
#include "KelInternal.h"
#include "keltools.h"

namespace vyro {

namespace {

// What the value supplied for one mask letter: the number built digit by digit and, for M and T,
// the letters of a name or an AM/PM mark.
struct TDTItem {
  std::string StrValue;
  std::uint16_t value = 0;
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

// Only these capitals are fields; any other mask character is matched as a literal. The numbers
// must follow the order of the enum in StrToDateTimeFmt, which indexes its items with them.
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

// Walks mask and value side by side until either runs out, so a short value leaves the remaining
// fields at 0. With D.M.YYYY, 5.12.2024 gives day 5, month 12, year 2024.
TSQLTimeStamp StrToDateTimeFmt(const std::string& Value, const std::string& Mask) {
  enum { Y, M, D, H, N, S, F, T };
  const detail::TDateParseSettings& ds = detail::DateParseSettings();
  const std::string upper = UpperAscii(Value);
  const std::u32string v = detail::ToCodePoints(upper);
  const std::u32string mask = detail::ToCodePoints(Mask);
  TDTItem it[8];

  std::size_t i = 0, j = 0;
  while (i < v.size() && v[i] == U' ') ++i;
  bool mismatch = false;
  while (!mismatch && i < v.size() && j < mask.size()) {
    const char32_t raw = mask[j++];
    char32_t m = raw == U':' ? static_cast<unsigned char>(ds.fs.TimeSeparator) : raw;
    char32_t c = v[i];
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
        // A lone letter may take two digits, so D reads both 5 and 15; in a run such as DD each
        // letter takes one.
        const bool single = j >= mask.size() || mask[j] != raw;
        if (a.digits == 1 && single && i + 1 < v.size() && IsDigit(v[i + 1])) {
          take(v[i + 1]);
          ++i;
        }
        ++i;
      } else if ((k == M || k == T) && IsUpperLetter(c)) {
        a.StrValue += static_cast<char>(c);
        ++i;
        // After four letters the rest of the name is passed over, so MMMM reads SEPTEMBER as SEPT.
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
    // 13 stands for a name that fits no month; the first month starting with the letters wins.
    std::uint16_t month = 13;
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
    // 1 PM becomes 13 and 12 PM stays 12; below, 12 AM becomes 0.
    if (!ds.pmUpper.empty() && ds.pmUpper[0] == d && it[H].value <= 11) it[H].value += 12;
    if (!ds.fs.TimeAMString.empty() && ds.fs.TimeAMString[0] == d && it[H].value > 11)
      it[H].value -= 12;
  }

  auto build = [&](bool completeYear) {
    int year = static_cast<std::int16_t>(it[Y].value);
    if (completeYear) {
      if (it[Y].digits == 0 && it[M].value != 0 && it[D].value != 0) {
        year = ds.currentYear;
      } else if (year >= 1 && year <= 99) {
        // Puts a two-digit year into the hundred years that start 50 before the current one: in
        // 2024 the base is 1974, so 74 becomes 1974 and 73 becomes 2073.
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
  const bool datePart = it[M].digits > 0 && it[D].digits > 0;
  const bool timePart = it[H].digits > 0 && it[N].digits > 0;
  // After a mismatch, a whole date or time read so far is still accepted, with the year left as
  // read. Month and day must have come together, and so must hour and minute.
  if ((datePart || timePart) && it[M].parsed == it[D].parsed && it[H].parsed == it[N].parsed &&
      it[M].value <= 12)
    return build(false);
  throw EConvertError("'" + upper + "' is not a valid date and/or time (format: " + Mask + ")");
}

}  // namespace vyro
