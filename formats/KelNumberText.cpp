// Number texts: the general float form, integer and float parsing, and the
// locale's digit grouping.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "keltools.h"

namespace vyro {

// Gives up to 15 significant digits without trailing zeros. It formats in scientific form first,
// then places the separator itself from the digits and the exponent.
std::string FloatToStrGeneral(double v, const TFormatSettings& fs) {
  if (std::isnan(v)) return "NAN";
  if (std::isinf(v)) return v > 0 ? "INF" : "-INF";
  // Catches minus zero too, which would otherwise keep its sign.
  if (v == 0) return "0";
  char buf[40];
  // Precision 14 means one digit before the point and 14 after it, so 0.1 + 0.2 comes out as 0.3.
  // The longest result is well under 40 chars, which leaves room for the terminator.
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
  // p stands on the 'e', so atoi reads a text such as "+03". The exponent is taken after rounding:
  // 999999999999999.9 has become 1.00000000000000e+15 and prints as "1E15".
  const int exp = std::atoi(p + 1);
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  const int nd = static_cast<int>(digits.size());
  // Plain notation runs from 0.00001 (exponent -5) up to 15 integer digits (exponent 14).
  if (exp >= -5 && exp <= 14) {
    if (exp >= 0) {
      // 1500 has digits "15" and exponent 3, so two zeros are added. 1234.5 has digits "12345" and
      // the same exponent, so it is split after the fourth digit.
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
      // 0.00012 has exponent -4: three zeros follow the separator, then "12".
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

// Accepts leading spaces, a sign and a hex prefix, "$" or "0x", so "-$10" is -16. Trailing
// characters, spaces included, make it fail, and out is written on success alone.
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
  std::uint64_t mag = 0;
  // Parsing into an unsigned type makes from_chars refuse a second minus sign, as in "--5".
  auto res = std::from_chars(s.data() + i, s.data() + s.size(), mag, base);
  if (res.ec != std::errc() || res.ptr != s.data() + s.size()) return false;
  // The negative side reaches one further, to 2^63. Hex obeys the same limit, so
  // "$FFFFFFFFFFFFFFFF" is refused and does not read as -1.
  const std::uint64_t limit = neg ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (mag > limit) return false;
  // Subtracting in unsigned arithmetic avoids the signed overflow that negating 2^63 would cause.
  out = neg ? static_cast<std::int64_t>(0 - mag) : static_cast<std::int64_t>(mag);
  return true;
}

// Parses at 64 bits and then checks the range, so "3000000000" is refused, not wrapped.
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

// Checks the text by hand while copying it into norm with '.' as separator and no '+', then lets
// from_chars convert that. out is left alone on failure.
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
  bool intNonZero = false;
  while (i < e && s[i] >= '0' && s[i] <= '9') {
    intNonZero |= s[i] != '0';
    norm += s[i++];
    ++mantDigits;
  }
  if (i < e && s[i] == fs.DecimalSeparator) {
    norm += '.';
    ++i;
    while (i < e && s[i] >= '0' && s[i] <= '9') {
      norm += s[i++];
      ++mantDigits;
    }
  }
  // One digit on either side is enough, so ".5" and "5." pass, while a lone sign or separator
  // fails, as do words such as "inf" and "nan".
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
  // Anything left over fails the text, including a thousands separator, or a '.' where the locale
  // uses ','.
  if (i != e) return false;
  double v = 0;
  auto res = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  if (res.ptr != norm.data() + norm.size()) return false;
  // from_chars leaves v unset here, so the case is settled from the text: "1e400" is refused,
  // "1e-400" gives 0 and "-1e-400" gives minus zero.
  if (res.ec == std::errc::result_out_of_range) {
    // Too small a magnitude reads as zero; too large is not a number we hold.
    if (!negExp && intNonZero) return false;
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

std::string GroupThousands(std::string_view Digits) {
  const char sep = FormatSettings().ThousandSeparator;
  // The sign is kept out of the count, so "-123456" becomes "-123,456" with no separator after the
  // minus.
  const std::size_t start = (!Digits.empty() && Digits[0] == '-') ? 1 : 0;
  const std::size_t n = Digits.size() - start;
  std::string out(Digits.substr(0, start));
  out.reserve(Digits.size() + n / 3);
  // A separator goes in wherever the digits still to come are a multiple of three: "1234567" gets
  // one with 6 left and one with 3 left.
  for (std::size_t i = 0; i < n; ++i) {
    // A locale without a separator (NUL) groups nothing.
    if (i > 0 && (n - i) % 3 == 0 && sep) out += sep;
    out += Digits[start + i];
  }
  return out;
}

std::string FormatCount(std::int64_t Value) { return GroupThousands(std::to_string(Value)); }

// True when Text is exactly how the integer v is written, so "007" and "+7" do not match 7.
bool IsIntegerText(double v, std::string_view Text) {
  // The negated range test also turns NaN away, and it keeps the cast below within range. Fifteen
  // digits and a minus make 16 characters, so a longer text cannot match.
  if (!(v > -1e15 && v < 1e15) || v != std::trunc(v) || Text.empty() || Text.size() > 16)
    return false;
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, static_cast<std::int64_t>(v));
  // Minus zero reads as "0".
  return std::string_view(buf, static_cast<std::size_t>(r.ptr - buf)) == Text;
}

}  // namespace vyro
