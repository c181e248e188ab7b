// What the topic files of the support routines share among themselves and
// keep from their users: the one UTF-8 decoder every text routine agrees on,
// and the locale-derived state of the date parser, which the locale setter
// refreshes.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

#include "keltools.h"

namespace vyro::detail {

inline constexpr char32_t kReplacement = 0xFFFD;

// The local calendar time of t, into the caller's own record: loads and
// saves run on worker threads, so no shared static buffer. False when the
// system cannot tell.
inline bool LocalTimeOf(std::time_t t, std::tm& out) {
#ifdef _WIN32
  return localtime_s(&out, &t) == 0;
#else
  return localtime_r(&t, &out) != nullptr;
#endif
}

// Decodes one code point at p, advancing past it. A malformed sequence gives
// U+FFFD and advances over its maximal valid prefix (at least one byte), so
// that every decoder here agrees on what a broken text reads as.
inline char32_t DecodeUtf8(const unsigned char*& p, const unsigned char* end, bool* bad = nullptr) {
  unsigned char b = *p++;
  if (b < 0x80) return b;
  int need;
  char32_t cp;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    cp = b & 0x0F;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    cp = b & 0x07;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    if (bad) *bad = true;
    return kReplacement;
  }
  for (int k = 0; k < need; ++k) {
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

// Day number (days since 1970-01-01) of a proleptic Gregorian date.
inline std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

inline void AppendUtf8(std::string& out, char32_t cp) {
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

inline std::u32string ToCodePoints(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  auto p = reinterpret_cast<const unsigned char*>(s.data());
  auto end = p + s.size();
  while (p < end) out += DecodeUtf8(p, end);
  return out;
}

struct TDateParseSettings {
  TFormatSettings fs;
  std::string pmUpper;  // first character upper-cased
  std::array<std::string, 12> longMonthsUpper;
  int currentYear = 0;
};

// The settings StrToDateTimeFmt parses by, renewed by SetFormatSettings.
const TDateParseSettings& DateParseSettings();

}  // namespace vyro::detail
