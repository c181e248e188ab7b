// Comma- and tab-separated values and JSON Lines: the forms other data tools
// read without being told anything about the file. All are UTF-8 without a
// byte-order mark.
#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "ExportSink.h"
#include "ExportValues.h"
#include "FileSys.h"

namespace vyro {

namespace {

// Output in large writes: a row is far smaller than a write worth making.
class TBufferedOut {
 public:
  // The reserve leaves 4096 bytes above the flush threshold, so a row that carries the buffer just
  // past kChunk does not make it grow.
  explicit TBufferedOut(const std::string& Path) : FFile(Path, fs::OpenMode::CreateTruncate) {
    FBuf.reserve(kChunk + 4096);
  }
  std::string& Buf() { return FBuf; }
  // Called between rows or batches, so the buffer may pass kChunk by whatever was appended since
  // the last call.
  void MaybeFlush() {
    if (FBuf.size() >= kChunk) Flush();
  }
  // The last rows reach the file only here: no destructor flushes, so an export given up midway
  // leaves its tail unwritten.
  void Close() {
    Flush();
    FFile.Close();
  }

 private:
  static constexpr std::size_t kChunk = 1 << 20;
  void Flush() {
    if (!FBuf.empty()) FFile.Write(FBuf.data(), FBuf.size());
    FBuf.clear();
  }
  fs::File FFile;
  std::string FBuf;
};

// RFC 4180: a value holding the delimiter, a quote or a line break is quoted,
// its quotes doubled; every other value stands as it is.
void AppendDelimited(std::string& out, std::string_view t, char Delimiter) {
  // The first pass only decides on quoting, and most of it is skipped once one such character is
  // met. With a comma as delimiter, `a,b` becomes `"a,b"` and `a"b` becomes `"a""b"`; with a tab,
  // `a,b` stays bare.
  bool quote = false;
  for (char c : t)
    if (c == Delimiter || c == '"' || c == '\r' || c == '\n') {
      quote = true;
      break;
    }
  if (!quote) {
    out.append(t);
    return;
  }
  out += '"';
  for (char c : t) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

void AppendJsonString(std::string& out, std::string_view t) {
  static const char kHex[] = "0123456789abcdef";
  out += '"';
  for (char c : t) {
    // Where char is signed, a UTF-8 byte would be negative, pass for a control character and index
    // kHex below its start.
    const auto u = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (u < 0x20) {
          out += "\\u00";
          out += kHex[u >> 4];
          out += kHex[u & 15];
        } else {
          out += c;
        }
    }
  }
  out += '"';
}

// The shortest text that reads back as the same double.
void AppendJsonNumber(std::string& out, double v) {
  // The longest shortest form of a double has 24 characters, so 32 bytes suffice and the error
  // code needs no look.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// The constructor writes the header line, both row methods append to the same buffer, and only
// Close commits. A sink destroyed before that never reaches Commit.
class TDelimitedSink final : public TExportSink {
 public:
  TDelimitedSink(const TExportSource& S, char Delimiter)
      : FS(S), FDelimiter(Delimiter), FFile(S.FileName) {
    FFile.KeepBackup(S.BackupStamp);
    FOut = std::make_unique<TBufferedOut>(FFile.TempName());
    std::string& b = FOut->Buf();
    for (std::size_t i = 0; i < S.Names.size(); ++i) {
      if (i) b += FDelimiter;
      AppendDelimited(b, S.Names[i], FDelimiter);
    }
    b += "\r\n";
  }

  // A record shorter than the header is filled up with NULL ids, so each line has as many fields
  // as there are names.
  void WriteRow(const TDataRecord& D) override {
    std::string& b = FOut->Buf();
    const auto n = static_cast<std::int32_t>(FS.Names.size());
    for (std::int32_t i = 0; i < n; ++i) {
      if (i) b += FDelimiter;
      const auto col = static_cast<std::size_t>(i);
      AppendDelimited(b, FS.DD->SymbolText(i, col < D.size() ? D[col] : kQvdNull), FDelimiter);
    }
    b += "\r\n";
    FOut->MaybeFlush();
  }

  // Ids arrive row by row, n to a row: with 3 columns a full batch is 12288 ids, and column 1 of
  // its third row is FIds[7].
  void WriteRows(const TDatArray& DD, std::int64_t First, std::int64_t Count) override {
    const std::size_t n = FS.Names.size();
    // With n at 0 the id buffer would stay empty and the loop below would write no line at all.
    if (n == 0) {
      for (std::int64_t r = 0; r < Count; ++r) FOut->Buf() += "\r\n";
      return;
    }
    constexpr std::int64_t kBatch = 4096;
    for (std::int64_t r = First; r < First + Count; r += kBatch) {
      const std::int64_t k = std::min(kBatch, First + Count - r);
      FIds.resize(static_cast<std::size_t>(k) * n);
      DD.GetRows(r, k, FIds.data());
      std::string& b = FOut->Buf();
      for (std::size_t p = 0; p < FIds.size(); p += n) {
        for (std::size_t i = 0; i < n; ++i) {
          if (i) b += FDelimiter;
          AppendDelimited(b, DD.SymbolText(static_cast<std::int32_t>(i), FIds[p + i]), FDelimiter);
        }
        b += "\r\n";
      }
      FOut->MaybeFlush();
    }
  }

  // The buffered tail has to be written and the file closed before Commit, or the target would get
  // a file short of its last rows.
  void Close() override {
    FOut->Close();
    FOut.reset();
    FFile.Commit();
  }

 private:
  // Held by reference: the source must outlive the sink.
  const TExportSource& FS;
  char FDelimiter;
  // Declared before FOut, so it is destroyed after it: the open writer goes before the owner of
  // the temporary name.
  TReplacementFile FFile;
  std::unique_ptr<TBufferedOut> FOut;
  std::vector<std::uint32_t> FIds;
};

// Each column gets one kind from a scan of the whole table, made before the first row is written,
// so a field's JSON type does not change from line to line.
class TJsonLinesSink final : public TExportSink {
 public:
  explicit TJsonLinesSink(const TExportSource& S) : FS(S), FFile(S.FileName) {
    FFile.KeepBackup(S.BackupStamp);
    FOut = std::make_unique<TBufferedOut>(FFile.TempName());
    const std::size_t n = S.Names.size();
    for (std::size_t i = 0; i < n; ++i) {
      // The punctuation is built into the key: fields a and b give `{"a":` and `,"b":`, and
      // AppendRow has only to put the values between.
      std::string key = i ? "," : "{";
      AppendJsonString(key, S.Names[i]);
      key += ':';
      FKeys.push_back(std::move(key));
    }
    FValues = ScanColumns(*S.DD, S.RowCount);
    for (std::size_t i = 0; i < n; ++i)
      FKinds.push_back(ChooseValueColumn(*S.DD->FP()[i], FValues[i]).Kind);
    FDates.resize(n);
  }

  // AppendRow reads one id per column without a length check, so a short record is padded in FRow
  // first.
  void WriteRow(const TDataRecord& D) override {
    FRow.assign(D.begin(), D.end());
    FRow.resize(FS.Names.size(), kQvdNull);
    AppendRow(*FS.DD, FRow.data());
    FOut->MaybeFlush();
  }

  void WriteRows(const TDatArray& DD, std::int64_t First, std::int64_t Count) override {
    const std::size_t n = FS.Names.size();
    constexpr std::int64_t kBatch = 4096;
    for (std::int64_t r = First; r < First + Count; r += kBatch) {
      const std::int64_t k = std::min(kBatch, First + Count - r);
      FIds.resize(static_cast<std::size_t>(k) * n);
      // Without columns there are no ids to fetch, but the loop below still writes an empty object
      // per row.
      if (n) DD.GetRows(r, k, FIds.data());
      for (std::int64_t p = 0; p < k; ++p)
        AppendRow(DD, FIds.data() + p * static_cast<std::int64_t>(n));
      FOut->MaybeFlush();
    }
  }

  void Close() override {
    FOut->Close();
    FOut.reset();
    FFile.Commit();
  }

 private:
  void AppendRow(const TDatArray& DD, const std::uint32_t* Ids) {
    std::string& b = FOut->Buf();
    const std::size_t n = FKeys.size();
    // The opening brace normally comes with the first key; without keys it is added here, and the
    // row reads `{}`.
    if (n == 0) b += '{';
    for (std::size_t i = 0; i < n; ++i) {
      b += FKeys[i];
      const std::uint32_t id = Ids[i];
      const TColumnValues& v = FValues[i];
      // The padding by WriteRow counts on this test: kQvdNull lies past the last entry. It also
      // keeps the lookups below within the table.
      if (id >= v.Used.size()) {
        b += "null";
        continue;
      }
      const auto col = static_cast<std::int32_t>(i);
      const auto number = v.NumberOf(id);
      switch (FKinds[i]) {
        case TValueKind::Integer:
        case TValueKind::BigInt:
          // The digits themselves: a double would round an 18-digit integer.
          b.append(DD.SymbolText(col, id));
          break;
        case TValueKind::Double: {
          const std::string_view t = DD.SymbolText(col, id);
          // Integer text keeps its own digits, and an entry without a number falls back to its
          // text; the rest is formatted from the double.
          if (number && !IsIntegerText(*number, t))
            AppendJsonNumber(b, *number);
          else
            b.append(t);
          break;
        }
        case TValueKind::Date:
        case TValueKind::Timestamp: {
          // A date entry is formatted once, however many rows use it. An empty string marks one
          // not made yet, since finished text has at least its two quotes.
          auto& cache = FDates[i];
          if (cache.empty()) cache.resize(v.Used.size());
          std::string& t = cache[id];
          if (t.empty())
            AppendJsonString(t, IsoDateText(*number, FKinds[i] == TValueKind::Timestamp));
          b += t;
          break;
        }
        case TValueKind::Text:
          AppendJsonString(b, DD.SymbolText(col, id));
          break;
      }
    }
    b += "}\n";
  }

  const TExportSource& FS;
  TReplacementFile FFile;
  std::unique_ptr<TBufferedOut> FOut;
  std::vector<std::string> FKeys;  // per column: `,"name":`, the first with `{`
  std::vector<TColumnValues> FValues;
  std::vector<TValueKind> FKinds;
  std::vector<std::vector<std::string>> FDates;  // per date column, per entry: its JSON text
  // Kept between calls so that batches and single rows reuse their memory.
  std::vector<std::uint32_t> FIds, FRow;
};

}  // namespace

std::unique_ptr<TExportSink> OpenDelimitedExport(const TExportSource& S, char Delimiter) {
  // A line of no fields reads back as one empty field.
  RefuseTableWithoutFields(S, Delimiter == '\t' ? "a TSV row" : "a CSV row");
  return std::make_unique<TDelimitedSink>(S, Delimiter);
}

// Unlike the delimited forms, a table without fields is accepted here. The sink keeps a reference
// to S, which must stay alive until the sink is gone.
std::unique_ptr<TExportSink> OpenJsonLinesExport(const TExportSource& S) {
  return std::make_unique<TJsonLinesSink>(S);
}

}  // namespace vyro
