#include "FirstRecords.h"

#include <algorithm>
#include <cstring>

#include "FileSys.h"
#include "KelFileReader.h"
#include "QVDLib.h"
#include "QvdBits.h"
#include "QvxLib.h"
#include "keltools.h"

namespace vyro {

namespace {

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// Cuts a UTF-8 text to at most Max bytes without splitting a character.
void CutText(std::string& Text, std::size_t Max) {
  if (Text.size() <= Max) return;
  std::size_t cut = Max;
  while (cut > 0 && (static_cast<unsigned char>(Text[cut]) & 0xC0) == 0x80) --cut;
  Text.resize(cut);
}

// Both formats end their header with a zero byte. A header past the limit is
// refused before the header parser holds it, several times over.
void CheckHeaderLength(const std::string& FileName, std::int64_t Max) {
  fs::File file(FileName, fs::OpenMode::Read);
  std::vector<std::uint8_t> chunk(std::size_t{1} << 20);
  // The zero byte may stand at Max at the latest.
  for (std::int64_t pos = 0; pos <= Max;) {
    const auto want = static_cast<std::size_t>(
        std::min<std::int64_t>(static_cast<std::int64_t>(chunk.size()), Max + 1 - pos));
    const std::size_t got = file.ReadAt(pos, chunk.data(), want);
    if (got == 0) return;  // the readers name a header without its end
    if (std::memchr(chunk.data(), 0, got)) return;
    pos += static_cast<std::int64_t>(got);
  }
  throw EReader("The header of " + FileName + " is longer than " + FormatCount(Max) +
                " bytes; it is not shown");
}

// Steps over the symbols of one table from its start, a window of the file
// at a time: symbols have no fixed size, so the way to symbol j leads over
// every symbol before it, but none of them is decoded or kept.
class TSymbolWalk {
 public:
  TSymbolWalk(fs::File& File, std::int64_t Start, std::int64_t End)
      : FFile(File), FPos(Start), FEnd(End), FWindowStart(Start) {}
  std::int64_t Position() const { return FPos; }
  // Steps over one symbol; false when it does not end within the table.
  bool Next() {
    if (!Load()) return false;
    const TQvdSymbolLayout l =
        QvdSymbolLayout(FWindow[static_cast<std::size_t>(FPos - FWindowStart)]);
    FPos += 1 + static_cast<std::int64_t>(l.NumberBytes);
    if (FPos > FEnd) return false;
    return !l.HasText || SkipText();
  }
  // Steps over Count symbols; false when one does not end within the table.
  // Tables run to millions of symbols before the one wanted: those that lie
  // wholly in the window are stepped over without a call each, and only a
  // symbol across the window's edge takes Next().
  bool Skip(std::int64_t Count) {
    while (Count > 0) {
      const std::int64_t at = FPos - FWindowStart;
      if (at >= 0 && at < static_cast<std::int64_t>(FWindow.size())) {
        const std::uint8_t* const base = FWindow.data();
        const std::uint8_t* const end = base + FWindow.size();
        const std::uint8_t* p = base + at;
        while (Count > 0 && p < end) {
          const TQvdSymbolLayout l = QvdSymbolLayout(*p);
          const std::uint8_t* q = p + 1 + l.NumberBytes;
          if (q > end) break;
          if (l.HasText) {
            // Most texts are short: look at a few bytes before calling memchr.
            const std::uint8_t* const near = std::min(end, q + 16);
            while (q < near && *q != 0) ++q;
            if (q == near) {
              const void* z =
                  q < end ? std::memchr(q, 0, static_cast<std::size_t>(end - q)) : nullptr;
              if (!z) break;
              q = static_cast<const std::uint8_t*>(z);
            }
            ++q;
          }
          p = q;
          --Count;
        }
        FPos = FWindowStart + (p - base);
        if (Count == 0) break;
      }
      if (!Next()) return false;
      --Count;
    }
    return true;
  }

 private:
  static constexpr std::size_t kWindow = std::size_t{1} << 20;
  // Brings FPos into the window; false at the table's end.
  bool Load() {
    if (FPos >= FEnd) return false;
    if (FPos >= FWindowStart && FPos < FWindowStart + static_cast<std::int64_t>(FWindow.size()))
      return true;
    FWindow.resize(static_cast<std::size_t>(std::min<std::int64_t>(kWindow, FEnd - FPos)));
    FWindow.resize(FFile.ReadAt(FPos, FWindow.data(), FWindow.size()));
    FWindowStart = FPos;
    return !FWindow.empty();
  }
  bool SkipText() {
    for (;;) {
      if (!Load()) return false;
      const auto at = static_cast<std::size_t>(FPos - FWindowStart);
      const std::uint8_t* p = FWindow.data() + at;
      const std::size_t avail = FWindow.size() - at;
      if (const void* z = std::memchr(p, 0, avail)) {
        FPos += static_cast<const std::uint8_t*>(z) - p + 1;
        return true;
      }
      FPos += static_cast<std::int64_t>(avail);
    }
  }

  fs::File& FFile;
  std::int64_t FPos;
  std::int64_t FEnd;
  std::int64_t FWindowStart;
  std::vector<std::uint8_t> FWindow;
};

// Where one symbol lies, from the data start, and whose it is.
struct TSymbolSpan {
  std::size_t Field;
  std::int64_t Index;
  std::int64_t Offset;
  std::int64_t Length;
};

TFirstRecords ReadQvd(const std::string& FileName, std::int64_t MaxRecords, std::size_t MaxText) {
  TQvdFile q;
  q.SetFileName(FileName);
  q.ReadHeader();
  TFirstRecords out;
  out.TableName = q.TableName;
  out.RecordCount = q.NoOfRecords;
  for (const TQvdField& f : q.Fields) out.FieldNames.push_back(f.FieldName);
  if (q.NoOfRecords < 0)
    throw EReader("Damaged QVD header: the table claims " + std::to_string(q.NoOfRecords) +
                  " records");
  const std::int64_t n = std::min(q.NoOfRecords, std::max<std::int64_t>(MaxRecords, 0));
  // Checks the record layout and that the file holds these records.
  const std::int64_t bytes = q.IndexTableBytes(n);
  fs::File file(FileName, fs::OpenMode::Read);
  const std::int64_t size = file.Size();
  const std::int64_t dataStart = q.DataStart();
  // The editor refuses a file whose symbol tables lie outside it; so does
  // the thumbnail, although it reads only the start of each.
  if (q.NoOfRecords > 0)
    for (const TQvdField& f : q.Fields) {
      if (f.NoOfSymbols < 0)
        throw EReader("Damaged QVD header: field " + Quoted(f.FieldName) +
                      " has a negative number of symbols");
      const std::int64_t start = QvdFilePosition(dataStart, f.Offset);
      if (f.NoOfSymbols > 0 &&
          (f.Offset < 0 || f.FieldLength < 0 || start > size || f.FieldLength > size - start))
        throw EReader("Read error: the symbol table of field " + Quoted(f.FieldName) + " (byte " +
                      std::to_string(start) + ", " + std::to_string(f.FieldLength) +
                      " bytes) lies beyond the end of the file (" + std::to_string(size) +
                      " bytes)");
    }

  TCArray raw(static_cast<std::size_t>(bytes));
  if (bytes > 0 && file.ReadAt(QvdFilePosition(dataStart, q.Offset), raw.data(), raw.size()) !=
                       static_cast<std::size_t>(bytes))
    throw EReader("Read error");
  const std::size_t nf = q.Fields.size();
  const auto rbs = static_cast<std::size_t>(q.RecordByteSize());
  std::vector<std::int64_t> cells(static_cast<std::size_t>(n) * nf, -1);
  std::vector<std::vector<std::int64_t>> used(nf);
  for (std::int64_t r = 0; r < n; ++r) {
    const std::uint8_t* rec = raw.data() + static_cast<std::size_t>(r) * rbs;
    for (std::size_t i = 0; i < nf; ++i) {
      const TQvdField& f = q.Fields[i];
      const std::int64_t idx =
          QvdSymbolIndex(QvdExtractBits(rec, rbs, f.BitOffset, f.BitWidth), f.Bias, f.NoOfSymbols);
      cells[static_cast<std::size_t>(r) * nf + i] = idx;
      if (idx >= 0) used[i].push_back(idx);
    }
  }

  // Finds each used symbol by walking its table only as far as the highest.
  std::vector<TSymbolSpan> spans;
  for (std::size_t i = 0; i < nf; ++i) {
    std::vector<std::int64_t>& u = used[i];
    if (u.empty()) continue;
    std::sort(u.begin(), u.end());
    u.erase(std::unique(u.begin(), u.end()), u.end());
    const TQvdField& f = q.Fields[i];
    const std::int64_t start = QvdFilePosition(dataStart, f.Offset);
    TSymbolWalk walk(file, start, start + f.FieldLength);
    std::int64_t stepped = 0;
    for (const std::int64_t want : u) {
      const bool reached = walk.Skip(want - stepped);
      const std::int64_t at = walk.Position();
      if (!reached || !walk.Next())
        throw EReader("Damaged symbol table of field " + Quoted(f.FieldName) + ": symbol " +
                      std::to_string(want) + " runs past the table's length");
      spans.push_back({i, want, at - dataStart, walk.Position() - at});
      stepped = want + 1;
    }
  }

  std::vector<bool> isDate(nf);
  for (std::size_t i = 0; i < nf; ++i) isDate[i] = q.Fields[i].IsDate;
  std::vector<std::vector<std::string>> texts(nf);
  for (std::size_t i = 0; i < nf; ++i) texts[i].resize(used[i].size());
  const auto textOf = [&](const TSymbolSpan& span) -> std::string& {
    const std::vector<std::int64_t>& u = used[span.Field];
    const auto k = std::lower_bound(u.begin(), u.end(), span.Index) - u.begin();
    return texts[span.Field][static_cast<std::size_t>(k)];
  };
  // A symbol longer than the texts kept is one with a text (a number takes
  // at most nine bytes): only its start is read, and the text taken from
  // there, so a cell of hundreds of megabytes costs what the picture shows.
  const auto cutAt = static_cast<std::int64_t>(std::min<std::size_t>(MaxText, 1 << 30)) + 16;
  std::vector<TSymbolSpan> whole;
  for (const TSymbolSpan& span : spans) {
    if (span.Length <= cutAt) {
      whole.push_back(span);
      continue;
    }
    std::string head(static_cast<std::size_t>(cutAt), '\0');
    head.resize(file.ReadAt(dataStart + span.Offset, head.data(), head.size()));
    const TQvdSymbolLayout l =
        QvdSymbolLayout(head.empty() ? std::uint8_t{0} : static_cast<std::uint8_t>(head[0]));
    std::string& t = textOf(span);
    if (l.HasText && head.size() > 1 + l.NumberBytes) t = head.substr(1 + l.NumberBytes);
    CutText(t, MaxText);
  }
  spans.swap(whole);

  // The reader's own decoder makes the other texts: each used symbol becomes
  // a one-symbol table of a field that stands in for its own.
  if (!spans.empty()) {
    q.SetNumberOfFields(static_cast<std::int32_t>(spans.size()));
    for (std::size_t s = 0; s < spans.size(); ++s) {
      TQvdField& f = q.Fields[s];
      f.FieldName = out.FieldNames[spans[s].Field];
      f.IsDate = isDate[spans[s].Field];
      f.Offset = spans[s].Offset;
      f.FieldLength = static_cast<std::int32_t>(spans[s].Length);
      f.NoOfSymbols = 1;
    }
    q.ReadValues();
    for (std::size_t s = 0; s < spans.size(); ++s) {
      std::string& t = textOf(spans[s]);
      t = q.Fields[s].Values.data[0]->StrValue;
      CutText(t, MaxText);
    }
  }

  out.Rows.resize(static_cast<std::size_t>(n));
  for (std::int64_t r = 0; r < n; ++r) {
    std::vector<std::string>& row = out.Rows[static_cast<std::size_t>(r)];
    row.resize(nf);
    for (std::size_t i = 0; i < nf; ++i) {
      const std::int64_t idx = cells[static_cast<std::size_t>(r) * nf + i];
      if (idx < 0) continue;
      const std::vector<std::int64_t>& u = used[i];
      row[i] =
          texts[i][static_cast<std::size_t>(std::lower_bound(u.begin(), u.end(), idx) - u.begin())];
    }
  }
  return out;
}

TFirstRecords ReadQvx(const std::string& FileName, std::int64_t MaxRecords, std::size_t MaxText) {
  TQVXFile x;
  x.FileName = FileName;
  x.MaxValueBytes = MaxText;
  x.ReadHeader();
  TFirstRecords out;
  out.TableName = x.TableName;
  for (const TQwField& f : x.Fields) out.FieldNames.push_back(f.FieldName);
  TTrValues values(x.Fields.size());
  while (static_cast<std::int64_t>(out.Rows.size()) < MaxRecords) {
    if (!x.ReadRecord(values)) {
      out.RecordCount = static_cast<std::int64_t>(out.Rows.size());
      break;
    }
    std::vector<std::string>& row = out.Rows.emplace_back();
    for (const TTrValue& v : values) row.push_back(v.StrValue);
  }
  // One record more tells whether the rows read are the whole table.
  if (out.RecordCount < 0 && !x.ReadRecord(values))
    out.RecordCount = static_cast<std::int64_t>(out.Rows.size());
  return out;
}

}  // namespace

TFirstRecords ReadFirstRecords(const std::string& FileName, std::int64_t MaxRecords,
                               std::size_t MaxTextBytes, std::int64_t MaxHeaderBytes) {
  // Both readers take a missing file for an empty table; a thumbnail of
  // nothing would hide the error.
  if (!fs::Exists(FileName)) throw EFileReader("File open error: " + FileName);
  if (const std::string kind = fs::NotAFileKind(FileName); !kind.empty())
    throw EFileReader(FileName + " is " + kind + ", not a file");
  CheckHeaderLength(FileName, MaxHeaderBytes);
  TFirstRecords t = TableFileKindOf(FileName) == TTableFileKind::Qvx
                        ? ReadQvx(FileName, MaxRecords, MaxTextBytes)
                        : ReadQvd(FileName, MaxRecords, MaxTextBytes);
  CutText(t.TableName, MaxTextBytes);
  for (std::string& name : t.FieldNames) CutText(name, MaxTextBytes);
  return t;
}

}  // namespace vyro
