// UTF-8, UTF-16 and Windows-1252 conversions, and ASCII case handling.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "KelInternal.h"
#include "keltools.h"

namespace vyro {

using detail::AppendUtf8;
using detail::DecodeUtf8;
using detail::kReplacement;

namespace {

// Windows-1252 0x80..0x9F; the five unassigned bytes map to the C1 controls
// of the same value, as the system conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char UpperAsciiChar(char c) {
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

}  // namespace

// Well-formed sequences are copied byte for byte; for a malformed one the code point DecodeUtf8
// returned is written instead. The loop ends because each pass moves p, either over an ASCII run
// or through DecodeUtf8, which takes p by reference.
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
    // Kept because DecodeUtf8 moves p; start..p is then the sequence just read.
    auto start = p;
    bool bad = false;
    char32_t cp = DecodeUtf8(p, end, &bad);
    if (bad)
      AppendUtf8(out, cp);
    else
      out.append(reinterpret_cast<const char*>(start), static_cast<std::size_t>(p - start));
  }
  return out;
}

bool IsValidUtf8(std::string_view bytes) {
  auto p = reinterpret_cast<const unsigned char*>(bytes.data());
  auto end = p + bytes.size();
  while (p < end) {
    // ASCII eight bytes at a time: most texts are nothing else.
    std::uint64_t word;
    // The length test comes first so that memcpy never reads past the end; memcpy also copes with
    // an unaligned p. The mask tests the top bit of all eight bytes at once, so byte order does
    // not matter. A block with one non-ASCII byte is stepped through singly until that byte is
    // reached.
    if (end - p >= 8 && (std::memcpy(&word, p, 8), (word & 0x8080808080808080ULL) == 0)) {
      p += 8;
      continue;
    }
    if (*p < 0x80) {
      ++p;
      continue;
    }
    bool bad = false;
    DecodeUtf8(p, end, &bad);
    if (bad) return false;
  }
  return true;
}

// Counts the units Utf8ToUtf16 would produce, without building the string. The 8 bytes of "a€😀"
// give 1 + 1 + 2 = 4.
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

int CompareUtf16Ordinal(std::string_view a, std::string_view b) {
  // UTF-16 order differs from code-point order only in that surrogates
  // (and so every supplementary character) sort below U+E000..U+FFFF.
  auto key = [](char32_t cp) -> std::uint32_t {
    // Lifts this range above 0x10FFFF. U+FFFD becomes 0x11FFFD and so sorts after U+1F600, just as
    // the unit FFFD sorts after D83D.
    return (cp >= 0xE000 && cp <= 0xFFFF) ? cp + 0x110000 : cp;
  };
  auto pa = reinterpret_cast<const unsigned char*>(a.data());
  auto ea = pa + a.size();
  auto pb = reinterpret_cast<const unsigned char*>(b.data());
  auto eb = pb + b.size();
  while (pa < ea && pb < eb) {
    // Bytes are compared directly only when both are ASCII; otherwise both sides are decoded, so
    // that pa and pb stay on character boundaries.
    if (*pa < 0x80 && *pb < 0x80) {
      if (*pa != *pb) return *pa < *pb ? -1 : 1;
      ++pa;
      ++pb;
      continue;
    }
    std::uint32_t ka = key(DecodeUtf8(pa, ea)), kb = key(DecodeUtf8(pb, eb));
    if (ka != kb) return ka < kb ? -1 : 1;
  }
  // One text is a prefix of the other here: the longer one is greater.
  if (pa < ea) return 1;
  if (pb < eb) return -1;
  return 0;
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string out;
  out.reserve(ansi.size());
  // The unsigned type matters: with a signed char, bytes from 0x80 up would be negative and pass
  // for ASCII.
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

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string out;
  out.reserve(utf8.size());
  auto p = reinterpret_cast<const unsigned char*>(utf8.data());
  auto end = p + utf8.size();
  while (p < end) {
    char32_t cp = DecodeUtf8(p, end);
    // 0x80..0x9F is left to the table search: U+0081 is found there and keeps its value, while
    // U+0080 is not and becomes '?'.
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) {
      out += static_cast<char>(cp);
      continue;
    }
    char c = '?';
    for (int k = 0; k < 32; ++k)
      if (kCp1252High[k] == cp) {
        // The index gives the byte: U+20AC is at 0, hence 0x80; U+2122 is at 25, hence 0x99.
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
      // U+1F600 leaves 0xF600: the upper ten bits 0x3D give D83D, the lower ten 0x200 give DE00.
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
    // A high surrogate counts only with a low one after it; the index test guards the read of that
    // next unit.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < utf16.size() && utf16[i + 1] >= 0xDC00 &&
        utf16[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (utf16[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      // Only the lone surrogate is consumed, so the next unit is judged afresh.
      AppendUtf8(out, kReplacement);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// Returns a byte offset, or npos; an empty What finds nothing. Only ASCII letters are folded,
// other bytes must be equal.
std::size_t FindNoCase(std::string_view Text, std::string_view What, std::size_t From) {
  if (What.empty() || Text.size() < What.size()) return std::string_view::npos;
  // Candidates are found with memchr on both cases of the first letter: the
  // header parsers run many searches over long texts.
  const char lo = LowerAscii(What[0]), up = UpperAsciiChar(What[0]);
  // The last start at which What still fits. The size test above keeps this from wrapping, and the
  // bound keeps Text[at + k] in range.
  const std::size_t last = Text.size() - What.size();
  for (std::size_t i = From; i <= last;) {
    const std::size_t span = last - i + 1;
    const void* a = std::memchr(Text.data() + i, lo, span);
    const void* b = lo != up ? std::memchr(Text.data() + i, up, span) : nullptr;
    if (!a && !b) break;
    // The nearer of the two hits, so that the first match in the text is the one returned.
    const char* c = static_cast<const char*>(!a ? b : !b ? a : std::min(a, b));
    const std::size_t at = static_cast<std::size_t>(c - Text.data());
    std::size_t k = 1;
    while (k < What.size() && LowerAscii(Text[at + k]) == LowerAscii(What[k])) ++k;
    if (k == What.size()) return at;
    // One past the failed start, not past the compared part, so that overlapping candidates are
    // still tried.
    i = at + 1;
  }
  return std::string_view::npos;
}

}  // namespace vyro
