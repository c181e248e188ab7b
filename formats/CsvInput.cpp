#include "CsvInput.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <stdexcept>

#include "FileSys.h"
#include "KelFileReader.h"
#include "KelInternal.h"
#include "QVDLib.h"
#include "keltools.h"

namespace vyro {

namespace {

using detail::AppendUtf8;
using detail::DaysFromCivil;

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kProbe = 64 * 1024;

// Raised by the source when text guessed to be UTF-8 turns out not to be;
// the read starts again as Windows-1252.
struct TNotUtf8 {};

std::string LowerAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// The encoding a byte order mark names, and the mark's length.
TCsvEncoding BomEncoding(std::string_view Head, std::size_t& Length) {
  Length = 0;
  if (Head.substr(0, 3) == "\xEF\xBB\xBF") {
    Length = 3;
    return TCsvEncoding::Utf8;
  }
  if (Head.substr(0, 2) == "\xFF\xFE") {
    Length = 2;
    return TCsvEncoding::Utf16LE;
  }
  if (Head.substr(0, 2) == "\xFE\xFF") {
    Length = 2;
    return TCsvEncoding::Utf16BE;
  }
  return TCsvEncoding::Guess;
}

// The length of the longest start of s that ends on a whole UTF-8 sequence
// (at most three bytes of a sequence cut by the end are left out).
std::size_t WholeUtf8(std::string_view s) {
  const std::size_t n = s.size();
  for (std::size_t back = 1; back <= 3 && back <= n; ++back) {
    const auto c = static_cast<unsigned char>(s[n - back]);
    if (c < 0x80) return n;
    if (c >= 0xC0) {
      const std::size_t need = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
      return need > back ? n - back : n;
    }
  }
  return n;
}

bool IsAscii(const char* p, std::size_t n) {
  std::size_t i = 0;
  for (; i + 8 <= n; i += 8) {
    std::uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ull) return false;
  }
  for (; i < n; ++i)
    if (static_cast<unsigned char>(p[i]) >= 0x80) return false;
  return true;
}

// The file's bytes as UTF-8 text, a block at a time, the byte order mark left out.
class TCsvSource {
 public:
  TCsvSource(const std::string& FileName, TCsvEncoding Encoding) : FName(FileName) {
    if (!FFile.TryOpen(FileName, fs::OpenMode::Read))
      throw EFileReader("File open error: " + FileName);
    FSize = FFile.Size();
    char head[3] = {};
    const std::size_t got = FFile.Read(head, sizeof head);
    std::size_t bom = 0;
    const TCsvEncoding marked = BomEncoding(std::string_view(head, got), bom);
    FEncoding = Encoding;
    if (Encoding == TCsvEncoding::Guess) FEncoding = marked;
    if (marked == TCsvEncoding::Guess || marked != FEncoding) bom = 0;
    FFile.Seek(static_cast<std::int64_t>(bom));
    FDone = static_cast<std::int64_t>(bom);
    if (FEncoding == TCsvEncoding::Guess) {
      // No mark: UTF-8 when the start reads as UTF-8, which the rest must
      // then confirm.
      std::string probe(kProbe, '\0');
      probe.resize(FFile.Read(probe.data(), probe.size()));
      FFile.Seek(0);
      const bool cut = probe.size() == kProbe;
      probe.resize(cut ? WholeUtf8(probe) : probe.size());
      FEncoding = IsValidUtf8(probe) ? TCsvEncoding::Utf8 : TCsvEncoding::Windows1252;
      FGuessedUtf8 = FEncoding == TCsvEncoding::Utf8;
    }
    FRaw.resize(kBlock);
  }

  TCsvEncoding Encoding() const { return FEncoding; }
  bool GuessedUtf8() const { return FGuessedUtf8; }
  std::int64_t Done() const { return FDone; }
  std::int64_t Size() const { return FSize; }

  // Appends the next block's text to Out; false once the file has ended.
  bool Read(std::string& Out, std::size_t Bytes = kBlock) {
    if (FEnd) return false;
    if (Bytes > FRaw.size()) FRaw.resize(Bytes);
    const std::size_t got = FFile.Read(FRaw.data(), Bytes);
    FDone += static_cast<std::int64_t>(got);
    if (got == 0) {
      FEnd = true;
      if (!FCarry.empty()) {
        // A sequence cut by the end of the file.
        if (FEncoding == TCsvEncoding::Utf8) Invalid();
        if (FEncoding != TCsvEncoding::Utf8) AppendUtf8(Out, 0xFFFD);
        FCarry.clear();
      }
      return false;
    }
    std::string_view raw(FRaw.data(), got);
    switch (FEncoding) {
      case TCsvEncoding::Utf16LE:
      case TCsvEncoding::Utf16BE:
        DecodeUtf16(raw, Out);
        break;
      case TCsvEncoding::Windows1252:
        if (IsAscii(raw.data(), raw.size())) {
          Out.append(raw);
        } else {
          Out += AnsiToUtf8(raw);
        }
        break;
      default:
        DecodeUtf8(raw, Out);
        break;
    }
    return true;
  }

 private:
  [[noreturn]] void Invalid() {
    if (FGuessedUtf8) throw TNotUtf8{};
    throw EReader(FName + " is not UTF-8 text (byte " + std::to_string(FDone) +
                  "); choose another encoding");
  }

  void DecodeUtf8(std::string_view raw, std::string& Out) {
    if (FCarry.empty() && IsAscii(raw.data(), raw.size())) {
      Out.append(raw);
      return;
    }
    FCarry.append(raw);
    const std::size_t whole = WholeUtf8(FCarry);
    const std::string_view text(FCarry.data(), whole);
    if (!IsAscii(text.data(), text.size()) && !IsValidUtf8(text)) Invalid();
    Out.append(text);
    FCarry.erase(0, whole);
  }

  void DecodeUtf16(std::string_view raw, std::string& Out) {
    FCarry.append(raw);
    const bool le = FEncoding == TCsvEncoding::Utf16LE;
    std::size_t i = 0;
    const std::size_t n = FCarry.size() & ~std::size_t{1};
    auto unit = [&](std::size_t at) {
      const auto a = static_cast<unsigned char>(FCarry[at]);
      const auto b = static_cast<unsigned char>(FCarry[at + 1]);
      return static_cast<char16_t>(le ? (a | (b << 8)) : ((a << 8) | b));
    };
    while (i + 2 <= n) {
      const char16_t u = unit(i);
      if (u >= 0xD800 && u < 0xDC00) {
        if (i + 4 > n) break;  // the pair's second half comes with the next block
        const char16_t v = unit(i + 2);
        if (v >= 0xDC00 && v < 0xE000) {
          AppendUtf8(Out, 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (v - 0xDC00));
          i += 4;
        } else {
          AppendUtf8(Out, 0xFFFD);
          i += 2;
        }
      } else if (u >= 0xDC00 && u < 0xE000) {
        AppendUtf8(Out, 0xFFFD);
        i += 2;
      } else {
        AppendUtf8(Out, u);
        i += 2;
      }
    }
    FCarry.erase(0, i);
  }

  std::string FName;
  fs::File FFile;
  std::int64_t FSize = 0;
  std::int64_t FDone = 0;
  TCsvEncoding FEncoding = TCsvEncoding::Utf8;
  bool FGuessedUtf8 = false;
  bool FEnd = false;
  std::string FRaw;
  std::string FCarry;
};

// RFC 4180 records out of a growing buffer of text: fields separated by the
// delimiter, records by CR LF, LF or CR; a field that starts with a quote
// runs to the quote that is not doubled and may hold delimiters and line
// breaks.
class TCsvParser {
 public:
  enum class TStep { Record, NeedMore, End };

  TCsvParser(std::string Name, char Delimiter) : FName(std::move(Name)), FDelimiter(Delimiter) {
    FStop.fill(false);
    FStop[static_cast<unsigned char>(Delimiter)] = true;
    FStop['\r'] = FStop['\n'] = true;
  }

  // The caller appends text here between steps.
  std::string& Buffer() { return FBuf; }
  // Drops the text of the records handed out.
  void Compact() {
    FBuf.erase(0, FPos);
    FPos = 0;
  }
  // The line the last record handed out starts on (from 1).
  std::int64_t RecordLine() const { return FRecordLine; }
  // The record was an empty line.
  bool Blank() const { return FBlank; }
  const std::vector<std::string_view>& Fields() const { return FFields; }

  // The next record; NeedMore when the buffer ends inside one and more text
  // may follow (AtEnd: none follows).
  TStep Next(bool AtEnd) {
    const std::size_t n = FBuf.size();
    if (FPos >= n) return AtEnd ? TStep::End : TStep::NeedMore;
    const char* b = FBuf.data();
    std::size_t i = FPos;
    std::int64_t lines = 0;
    FSpans.clear();
    FScratch.clear();
    FBlank = false;
    for (;;) {
      if (b[i] == '"') {
        ++i;
        const std::size_t start = i;
        bool doubled = false;
        const std::size_t scratchStart = FScratch.size();
        for (;;) {
          const void* q = i < n ? std::memchr(b + i, '"', n - i) : nullptr;
          if (!q) {
            if (!AtEnd) return TStep::NeedMore;
            throw EReader(FName + ": line " + std::to_string(FLine + lines) +
                          ": a quote is never closed");
          }
          const std::size_t j = static_cast<std::size_t>(static_cast<const char*>(q) - b);
          lines += std::count(b + i, b + j, '\n');
          if (j + 1 >= n && !AtEnd) return TStep::NeedMore;
          if (j + 1 < n && b[j + 1] == '"') {
            FScratch.append(b + i, j + 1 - i);
            doubled = true;
            i = j + 2;
            continue;
          }
          if (doubled) {
            FScratch.append(b + i, j - i);
            FSpans.push_back({scratchStart, FScratch.size() - scratchStart, true});
          } else {
            FSpans.push_back({start, j - start, false});
          }
          i = j + 1;
          break;
        }
        if (i < n && b[i] == FDelimiter) {
          ++i;
          if (i >= n && !AtEnd) return TStep::NeedMore;
          if (i >= n) {
            FSpans.push_back({i, 0, false});
            break;
          }
          continue;
        }
        if (i >= n || b[i] == '\n' || b[i] == '\r') break;
        throw EReader(FName + ": line " + std::to_string(FLine + lines) +
                      ": a quote inside a quoted value is not doubled");
      }
      std::size_t j = i;
      while (j < n && !FStop[static_cast<unsigned char>(b[j])]) ++j;
      if (j >= n && !AtEnd) return TStep::NeedMore;
      FSpans.push_back({i, j - i, false});
      i = j;
      if (i < n && b[i] == FDelimiter) {
        ++i;
        if (i >= n) {
          if (!AtEnd) return TStep::NeedMore;
          FSpans.push_back({i, 0, false});
          break;
        }
        continue;
      }
      break;
    }
    // The line break that ends the record.
    if (i < n && b[i] == '\r') {
      if (i + 1 >= n && !AtEnd) return TStep::NeedMore;
      ++i;
      if (i < n && b[i] == '\n') ++i;
      ++lines;
    } else if (i < n && b[i] == '\n') {
      ++i;
      ++lines;
    }
    FBlank = FSpans.size() == 1 && !FSpans[0].Scratch && FSpans[0].Length == 0 &&
             (FSpans[0].Start >= n || b[FSpans[0].Start] != '"');
    FFields.resize(FSpans.size());
    for (std::size_t k = 0; k < FSpans.size(); ++k) {
      const TSpan& s = FSpans[k];
      FFields[k] = std::string_view((s.Scratch ? FScratch.data() : b) + s.Start, s.Length);
    }
    FRecordLine = FLine;
    FLine += lines;
    FPos = i;
    return TStep::Record;
  }

 private:
  struct TSpan {
    std::size_t Start;
    std::size_t Length;
    bool Scratch;
  };
  std::string FName;
  char FDelimiter;
  std::array<bool, 256> FStop;
  std::string FBuf;
  std::size_t FPos = 0;
  std::int64_t FLine = 1;
  std::int64_t FRecordLine = 1;
  bool FBlank = false;
  std::vector<TSpan> FSpans;
  std::string FScratch;
  std::vector<std::string_view> FFields;
};

// ------------------------------------------------------------------ values

enum : unsigned {
  kInt = 1,
  kDecDot = 2,
  kDecComma = 4,
  kDate = 8,
  kStamp = 16,
  kAllKinds = 31,
};

bool Digit(char c) { return c >= '0' && c <= '9'; }

// Digits from i on; returns how many.
std::size_t Digits(std::string_view t, std::size_t& i) {
  const std::size_t from = i;
  while (i < t.size() && Digit(t[i])) ++i;
  return i - from;
}

// A plain number: '-'?, an integral part without leading zeros, and for a
// decimal a separator and digits or an exponent. Integers of more than 15
// digits stay text: a double would not hold them exactly.
unsigned NumberKinds(std::string_view t) {
  std::size_t i = 0;
  if (i < t.size() && t[i] == '-') ++i;
  const std::size_t intStart = i;
  const std::size_t intDigits = Digits(t, i);
  if (intDigits == 0 || (intDigits > 1 && t[intStart] == '0')) return 0;
  if (i == t.size()) return intDigits <= 15 ? unsigned{kInt} : 0u;
  unsigned sep = 0;
  if (t[i] == '.' || t[i] == ',') {
    sep = t[i] == '.' ? unsigned{kDecDot} : unsigned{kDecComma};
    ++i;
    if (Digits(t, i) == 0) return 0;
  }
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (Digits(t, i) == 0) return 0;
    if (sep == 0) sep = kDecDot | kDecComma;
  }
  return i == t.size() ? sep : 0;
}

bool LeapYear(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int Two(std::string_view t, std::size_t at) { return (t[at] - '0') * 10 + (t[at + 1] - '0'); }

// An ISO date (YYYY-MM-DD) or time stamp (the date, 'T' or a space,
// hh:mm, :ss and .fraction optional) as a day serial.
unsigned DateKinds(std::string_view t, double* Serial = nullptr) {
  if (t.size() < 10 || t[4] != '-' || t[7] != '-') return 0;
  for (std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9})
    if (!Digit(t[k])) return 0;
  const int y = Two(t, 0) * 100 + Two(t, 2), m = Two(t, 5), d = Two(t, 8);
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (y < 1 || m < 1 || m > 12 || d < 1 || d > kDays[m - 1] + (m == 2 && LeapYear(y) ? 1 : 0))
    return 0;
  double serial =
      static_cast<double>(DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) -
                          DaysFromCivil(1899, 12, 30));
  if (t.size() == 10) {
    if (Serial) *Serial = serial;
    return kDate;
  }
  if ((t[10] != 'T' && t[10] != ' ') || t.size() < 16 || t[13] != ':' || !Digit(t[11]) ||
      !Digit(t[12]) || !Digit(t[14]) || !Digit(t[15]))
    return 0;
  const int hh = Two(t, 11), mm = Two(t, 14);
  int ss = 0;
  double fraction = 0;
  std::size_t i = 16;
  if (i < t.size() && t[i] == ':') {
    if (t.size() < 19 || !Digit(t[17]) || !Digit(t[18])) return 0;
    ss = Two(t, 17);
    i = 19;
    if (i < t.size() && t[i] == '.') {
      ++i;
      double scale = 0.1;
      const std::size_t from = i;
      for (; i < t.size() && Digit(t[i]); ++i, scale /= 10) fraction += (t[i] - '0') * scale;
      if (i == from) return 0;
    }
  }
  if (i != t.size() || hh > 23 || mm > 59 || ss > 59) return 0;
  serial += (hh * 3600.0 + mm * 60.0 + ss + fraction) / 86400.0;
  if (Serial) *Serial = serial;
  return kStamp;
}

unsigned KindsOf(std::string_view t) {
  unsigned k = NumberKinds(t);
  if (k & kInt) k |= kDecDot | kDecComma;
  if (k == 0) {
    k = DateKinds(t);
    if (k & kDate) k |= kStamp;
  }
  return k;
}

double NumberOf(std::string_view t, bool Comma) {
  std::string s(t);
  if (Comma) std::replace(s.begin(), s.end(), ',', '.');
  double v = 0;
  std::from_chars(s.data(), s.data() + s.size(), v);
  return v;
}

enum class TFieldKind { Text, Integer, Real, RealComma, Date, Timestamp };

TFieldKind KindOfAll(unsigned All, bool CommaDecimals) {
  if (All & kInt) return TFieldKind::Integer;
  if (All & kDecDot) return TFieldKind::Real;
  if (CommaDecimals && (All & kDecComma)) return TFieldKind::RealComma;
  if (All & kDate) return TFieldKind::Date;
  if (All & kStamp) return TFieldKind::Timestamp;
  return TFieldKind::Text;
}

// ------------------------------------------------------------------ the guess

constexpr char kDelimiters[] = {'\t', ';', ',', '|'};

std::vector<std::vector<std::string>> SplitSample(const std::string& Name, std::string_view Text,
                                                  bool Complete, char Delimiter,
                                                  std::size_t MaxRows) {
  TCsvParser p(Name, Delimiter);
  p.Buffer().assign(Text);
  std::vector<std::vector<std::string>> rows;
  try {
    while (rows.size() < MaxRows && p.Next(Complete) == TCsvParser::TStep::Record) {
      if (p.Blank() && !rows.empty() && rows.front().size() > 1) continue;
      rows.emplace_back(p.Fields().begin(), p.Fields().end());
    }
  } catch (const EReader&) {
    // A sample that does not split by this delimiter scores low.
  }
  return rows;
}

// How well the sample splits: the share of rows with the count of fields
// most rows have, and that count.
std::pair<std::size_t, std::size_t> SplitScore(const std::vector<std::vector<std::string>>& Rows) {
  std::map<std::size_t, std::size_t> counts;
  for (const auto& r : Rows) ++counts[r.size()];
  std::size_t best = 0, width = 0;
  for (const auto& [w, c] : counts)
    if (c > best || (c == best && w > width)) {
      best = c;
      width = w;
    }
  return {best, width};
}

char GuessDelimiter(const std::string& Name, std::string_view Text, bool Complete) {
  char best = ',';
  std::size_t bestRows = 0, bestWidth = 1;
  for (char d : kDelimiters) {
    const auto rows = SplitSample(Name, Text, Complete, d, 50);
    if (rows.empty()) continue;
    const auto [agree, width] = SplitScore(rows);
    if (width < 2) continue;
    // Every row agreeing comes first; then the wider split. A delimiter
    // earlier in the list wins a tie: a semicolon split whose values hold
    // decimal commas also splits evenly by commas.
    const bool all = agree == rows.size();
    const bool bestAll = bestRows > 0 && bestWidth > 1 && bestRows == rows.size();
    if (bestRows == 0 || (all && !bestAll) ||
        (all == bestAll && (all ? width > bestWidth : agree > bestRows))) {
      best = d;
      bestRows = agree;
      bestWidth = width;
    }
  }
  return best;
}

bool GuessHeader(const std::vector<std::vector<std::string>>& Rows, char Delimiter) {
  if (Rows.empty()) return false;
  const auto& first = Rows.front();
  const bool comma = Delimiter != ',';
  int header = 0, data = 0;
  for (std::size_t c = 0; c < first.size(); ++c) {
    unsigned all = kAllKinds;
    bool any = false;
    for (std::size_t r = 1; r < Rows.size(); ++r)
      if (c < Rows[r].size() && !Rows[r][c].empty()) {
        all &= KindsOf(Rows[r][c]);
        any = true;
      }
    if (!any) continue;
    const TFieldKind below = KindOfAll(all, comma);
    if (below == TFieldKind::Text) continue;
    const TFieldKind top = first[c].empty() ? below : KindOfAll(all & KindsOf(first[c]), comma);
    ++(top == below ? data : header);
  }
  if (header != data) return header > data;
  // Texts above texts: a header when its names are all there, all
  // different, none a number or date, and none of them recurs below.
  std::set<std::string_view> names;
  for (std::size_t c = 0; c < first.size(); ++c) {
    const std::string& n = first[c];
    if (n.empty() || KindsOf(n) != 0 || !names.insert(n).second) return false;
    for (std::size_t r = 1; r < Rows.size(); ++r)
      if (c < Rows[r].size() && Rows[r][c] == n) return false;
  }
  return true;
}

}  // namespace

const char* CsvEncodingName(TCsvEncoding e) {
  switch (e) {
    case TCsvEncoding::Utf8:
      return "utf-8";
    case TCsvEncoding::Utf16LE:
      return "utf-16le";
    case TCsvEncoding::Utf16BE:
      return "utf-16be";
    case TCsvEncoding::Windows1252:
      return "windows-1252";
    case TCsvEncoding::Guess:
      break;
  }
  return "guess";
}

std::optional<TCsvEncoding> CsvEncodingFromName(std::string_view Name) {
  const std::string n = LowerAscii(Name);
  if (n == "utf-8" || n == "utf8") return TCsvEncoding::Utf8;
  if (n == "utf-16le" || n == "utf16le") return TCsvEncoding::Utf16LE;
  if (n == "utf-16be" || n == "utf16be") return TCsvEncoding::Utf16BE;
  if (n == "windows-1252" || n == "cp1252" || n == "latin1") return TCsvEncoding::Windows1252;
  return std::nullopt;
}

bool IsCsvFileName(std::string_view FileName) {
  const std::size_t slash = FileName.find_last_of("/\\");
  const std::size_t dot = FileName.find_last_of('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return false;
  const std::string ext = LowerAscii(FileName.substr(dot));
  return ext == ".csv" || ext == ".tsv" || ext == ".txt";
}

bool LooksLikeDelimitedText(std::string_view Head) {
  std::size_t bom = 0;
  const TCsvEncoding e = BomEncoding(Head, bom);
  if (e == TCsvEncoding::Utf16LE || e == TCsvEncoding::Utf16BE) return true;
  return Head.find('\0') == std::string_view::npos;
}

TCsvGuess GuessCsv(const std::string& FileName, const TCsvOptions& Options, std::size_t MaxRows) {
  TCsvGuess g;
  auto guessWith = [&](TCsvEncoding Encoding) {
    TCsvSource src(FileName, Encoding);
    std::string text;
    bool complete = false;
    while (text.size() < kProbe && !complete) complete = !src.Read(text, kProbe);
    g.Encoding = src.Encoding();
    g.Delimiter = Options.Delimiter ? Options.Delimiter : GuessDelimiter(FileName, text, complete);
    g.Rows = SplitSample(FileName, text, complete, g.Delimiter, std::max<std::size_t>(MaxRows, 50));
    g.Header = Options.Header ? *Options.Header : GuessHeader(g.Rows, g.Delimiter);
    if (g.Rows.size() > MaxRows) g.Rows.resize(MaxRows);
  };
  try {
    guessWith(Options.Encoding);
  } catch (const TNotUtf8&) {
    guessWith(TCsvEncoding::Windows1252);
  }
  return g;
}

namespace {

// Appends the bits of Value at BitOffset of each record of Rbs bytes.
void PutBits(std::uint8_t* Rec, std::int64_t BitOffset, std::uint32_t Value) {
  std::uint8_t* p = Rec + (BitOffset >> 3);
  std::uint64_t v = static_cast<std::uint64_t>(Value) << (BitOffset & 7);
  while (v) {
    *p++ |= static_cast<std::uint8_t>(v);
    v >>= 8;
  }
}

std::string UniqueName(std::string Name, std::size_t Column, std::set<std::string>& Taken) {
  if (Name.empty()) Name = "@" + std::to_string(Column + 1);
  std::string n = Name;
  for (int k = 2; !Taken.insert(n).second; ++k) n = Name + " (" + std::to_string(k) + ")";
  return n;
}

void DescribeField(TQvdField& f, TFieldKind Kind, bool Fraction) {
  f.IsDate = Kind == TFieldKind::Date || Kind == TFieldKind::Timestamp;
  f.nDec = 0;
  f.UseThou = 0;
  f.Thou.clear();
  f.Dec.clear();
  f.Fmt.clear();
  switch (Kind) {
    case TFieldKind::Integer:
      f.FType = TqvdFieldAttrType::qvdFAT_INTEGER;
      f.Fmt = "###0";
      break;
    case TFieldKind::Real:
    case TFieldKind::RealComma:
      // No decimals: the cells keep the texts the file gave them.
      f.FType = TqvdFieldAttrType::qvdFAT_REAL;
      f.Dec = Kind == TFieldKind::RealComma ? "," : ".";
      break;
    case TFieldKind::Date:
      f.FType = TqvdFieldAttrType::qvdFAT_DATE;
      f.Fmt = "YYYY-MM-DD";
      break;
    case TFieldKind::Timestamp:
      f.FType = TqvdFieldAttrType::qvdFAT_TIMESTAMP;
      // A value in the form a reader gives a time stamp (milliseconds always
      // there) is shown by this mask, and must look as the file wrote it.
      f.Fmt = Fraction ? "YYYY-MM-DD hh:mm:ss.fff" : "YYYY-MM-DD hh:mm:ss";
      break;
    case TFieldKind::Text:
      f.FType = TqvdFieldAttrType::qvdFAT_UNKNOWN;
      break;
  }
  f.FTypeName = QvdFieldAttrTypeName(f.FType);
}

// The table the records go into while the file is read: per column its
// dictionary (the field's own) and one symbol index per row.
struct TBuild {
  TQvdFile& Q;
  std::vector<std::vector<std::uint32_t>> Columns;
  std::int64_t Rows = 0;
};

void AddRecord(TBuild& B, const std::vector<std::string_view>& Fields) {
  for (std::size_t c = 0; c < Fields.size(); ++c) {
    const std::string_view t = Fields[c];
    std::uint32_t id = kQvdNull;
    if (!t.empty()) {
      TKelBinaryTree& v = B.Q.Fields[c].Values;
      std::int32_t at = v.IndexOf(t);
      if (at < 0) at = v.AddStringToTree(t);
      id = static_cast<std::uint32_t>(at);
    } else {
      B.Q.Fields[c].Bias = kQvdNullBias;
    }
    B.Columns[c].push_back(id);
  }
  ++B.Rows;
}

// Types each field from its distinct values and gives numbers their stored
// symbols; the dictionary keeps its order, so the rows' indexes stay.
void TypeField(TQvdFile& q, std::int32_t FieldNo, bool CommaDecimals) {
  TQvdField& f = q.Fields[static_cast<std::size_t>(FieldNo)];
  const std::int32_t n = f.Values.Count();
  unsigned all = n > 0 ? static_cast<unsigned>(kAllKinds) : 0u;
  bool fraction = false;
  for (std::int32_t j = 0; j < n && all; ++j) {
    const std::string_view t = f.Values.data.Text(static_cast<std::size_t>(j));
    all &= KindsOf(t);
    if (t.size() > 19 && t[19] == '.') fraction = true;
  }
  const TFieldKind kind = KindOfAll(all, CommaDecimals);
  DescribeField(f, kind, fraction);
  if (kind != TFieldKind::Text) {
    TQvdField typed;
    typed.FieldName = f.FieldName;
    typed.IsDate = f.IsDate;
    typed.Values.Reserve(static_cast<std::size_t>(n), f.Values.data.Columns().Text.size());
    for (std::int32_t j = 0; j < n; ++j) {
      const std::string_view t = f.Values.data.Text(static_cast<std::size_t>(j));
      double number = 0;
      if (kind == TFieldKind::Date || kind == TFieldKind::Timestamp)
        DateKinds(t, &number);
      else
        number = NumberOf(t, kind == TFieldKind::RealComma);
      TQvdFile::AddFieldEntry(typed, t, number);
    }
    f.Values = std::move(typed.Values);
    f.ValuesBuffer = std::move(typed.ValuesBuffer);
    f.FFieldType = typed.FFieldType;
    f.FFieldTypeStable = typed.FFieldTypeStable;
    f.Has32bitInteger = typed.Has32bitInteger;
    f.Has32BitIntegerPlusString = typed.Has32BitIntegerPlusString;
    f.HasDoublePlusString = typed.HasDoublePlusString;
    f.HasUTF8String = typed.HasUTF8String;
  } else {
    f.HasUTF8String = n > 0;
  }
  q.TagFieldByValues(FieldNo);
}

TCsvTable ReadWith(const std::string& FileName, const TCsvOptions& Options, TQvdFile& q,
                   std::int64_t MaxRows, const TCsvProgress& Progress) {
  TCsvTable t;
  t.Guess = GuessCsv(FileName, Options, 1);
  // A guessed UTF-8 is guessed again, so that a later byte that is not
  // UTF-8 restarts the read as Windows-1252.
  TCsvSource src(FileName,
                 Options.Encoding == TCsvEncoding::Guess ? Options.Encoding : t.Guess.Encoding);
  TCsvParser p(FileName, t.Guess.Delimiter);
  std::string& buf = p.Buffer();
  buf.reserve(2 * kBlock);
  bool atEnd = !src.Read(buf);

  std::size_t width = 0;
  TBuild b{q, {}, 0};
  auto start = [&](const std::vector<std::string_view>& First) {
    width = First.size();
    q.SetNumberOfFields(0);
    q.SetNumberOfFields(static_cast<std::int32_t>(width));
    std::set<std::string> taken;
    for (std::size_t c = 0; c < width; ++c)
      q.Fields[c].FieldName =
          UniqueName(t.Guess.Header ? std::string(First[c]) : std::string(), c, taken);
    b.Columns.assign(width, {});
  };
  std::int64_t nextReport = 0;
  for (;;) {
    const TCsvParser::TStep s = p.Next(atEnd);
    if (s == TCsvParser::TStep::End) break;
    if (s == TCsvParser::TStep::NeedMore) {
      p.Compact();
      // A record longer than a block is parsed again from its start each
      // time text comes: as much again as the buffer holds keeps that work
      // in proportion to the record (a quote never closed at the start of
      // a large file would otherwise be read over and over).
      atEnd = !src.Read(buf, std::max(kBlock, buf.size()));
      if (Progress && src.Done() >= nextReport) {
        Progress(src.Done(), src.Size());
        nextReport = src.Done() + 8 * static_cast<std::int64_t>(kBlock);
      }
      continue;
    }
    const auto& fields = p.Fields();
    if (width == 0) {
      start(fields);
      if (t.Guess.Header) continue;
    }
    if (p.Blank() && width > 1) continue;
    if (fields.size() != width)
      throw EReader(FileName + ": line " + std::to_string(p.RecordLine()) + " has " +
                    std::to_string(fields.size()) + (fields.size() == 1 ? " field" : " fields") +
                    ", not " + std::to_string(width));
    if (MaxRows >= 0 && b.Rows >= MaxRows) {
      t.RowsLeftOut = true;
      break;
    }
    AddRecord(b, fields);
  }
  if (width == 0) start({});
  if (Progress) Progress(src.Done(), src.Size());

  const auto n = static_cast<std::int32_t>(width);
  for (std::int32_t i = 0; i < n; ++i) TypeField(q, i, t.Guess.Delimiter != ',');
  q.NoOfRecords = b.Rows;
  // The table is named after the file, as Qlik names a table loaded from one.
  q.TableName = FileName.substr(FileName.find_last_of("/\\") + 1);
  if (const std::size_t dot = q.TableName.find_last_of('.'); dot != std::string::npos && dot > 0)
    q.TableName.resize(dot);
  // The header generator fixes the layout every QVD writer gives these
  // dictionaries; the records are packed by it.
  q.XmlHeader();
  const std::int64_t rbs = q.RecordByteSize();
  t.Rows = b.Rows;
  t.Records.assign(static_cast<std::size_t>(b.Rows * rbs), 0);
  for (std::int32_t i = 0; i < n; ++i) {
    const TQvdField& f = q.Fields[static_cast<std::size_t>(i)];
    std::vector<std::uint32_t>& col = b.Columns[static_cast<std::size_t>(i)];
    if (f.BitWidth > 0) {
      std::uint8_t* rec = t.Records.data();
      for (std::int64_t r = 0; r < b.Rows; ++r, rec += rbs) {
        const std::uint32_t id = col[static_cast<std::size_t>(r)];
        const std::uint32_t stored =
            id == kQvdNull ? 0 : static_cast<std::uint32_t>(static_cast<std::int64_t>(id) - f.Bias);
        if (stored) PutBits(rec, f.BitOffset, stored);
      }
    }
    std::vector<std::uint32_t>().swap(col);
  }
  return t;
}

}  // namespace

TCsvTable ReadCsvTable(const std::string& FileName, const TCsvOptions& Options, TQvdFile& q,
                       std::int64_t MaxRows, const TCsvProgress& Progress) {
  try {
    return ReadWith(FileName, Options, q, MaxRows, Progress);
  } catch (const TNotUtf8&) {
    TCsvOptions o = Options;
    o.Encoding = TCsvEncoding::Windows1252;
    return ReadWith(FileName, o, q, MaxRows, Progress);
  }
}

}  // namespace vyro
