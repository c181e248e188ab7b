// Office Open XML workbooks written straight into their ZIP package: the
// sheet's XML is deflated as its rows come, so a large table needs no memory
// in proportion to its size. Numbers are written with the fewest digits that
// read back as the same double (up to 17); 16 digits, as printf's "%.16G"
// gives them, turn 0.30000000000000004 into 0.3.
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ExportSink.h"
#include "ExportValues.h"
#include "FileSys.h"

namespace vyro {

namespace {

constexpr std::int64_t kXlsxMaxRows = 1'048'576;
constexpr std::int64_t kXlsxMaxCols = 16'384;
constexpr std::uint32_t kZipMax32 = 0xFFFFFFFFu;
// A size or offset from here on is written in the ZIP64 fields; tests lower
// it to reach that form with a small table.
std::uint64_t gZip64From = kZipMax32;

void Put16(std::string& Out, std::uint32_t V) {
  Out += static_cast<char>(V & 0xFF);
  Out += static_cast<char>((V >> 8) & 0xFF);
}
void Put32(std::string& Out, std::uint32_t V) {
  Put16(Out, V & 0xFFFF);
  Put16(Out, V >> 16);
}
void Put64(std::string& Out, std::uint64_t V) {
  Put32(Out, static_cast<std::uint32_t>(V & kZipMax32));
  Put32(Out, static_cast<std::uint32_t>(V >> 32));
}

// A ZIP archive written front to back: every entry deflated as it comes,
// its CRC and sizes after it in a data descriptor, the directory at the end.
// An entry whose sizes may reach 4 GB, by a bound that holds for whatever
// is written, carries the ZIP64 fields from its local header on: readers
// such as LibreOffice refuse a ZIP64 data descriptor that the local header
// did not announce. Every other entry, and so every usual workbook, stays
// plain ZIP; the directory takes the ZIP64 form where an offset needs it.
//
// Errors name the workbook the user asked for (Target), never the work file
// written, with the system's reason where there is one.
class TZipWriter {
 public:
  TZipWriter(const std::string& Path, const std::string& Target) : FName(Target) {
    errno = 0;
    FFile = std::fopen(Path.c_str(), "wb");
    if (!FFile) Raise("Cannot create the workbook", errno);
    std::setvbuf(FFile, nullptr, _IOFBF, 1 << 20);
  }
  ~TZipWriter() {
    if (FOpen) deflateEnd(&FZ);
    if (FFile) std::fclose(FFile);
  }
  TZipWriter(const TZipWriter&) = delete;
  TZipWriter& operator=(const TZipWriter&) = delete;

  // MaxSize: the most bytes the entry can hold, before compression.
  void Begin(const std::string& Name, std::uint64_t MaxSize) {
    TEntry e;
    e.Name = Name;
    e.Offset = FOffset;
    // Deflate's worst case: stored blocks of 16 KiB, 5 bytes of framing each.
    const std::uint64_t maxPacked = MaxSize + MaxSize / 16384 * 5 + 64;
    e.Zip64 = maxPacked >= gZip64From;
    std::string h;
    Put32(h, 0x04034b50);
    Put16(h, e.Zip64 ? 45 : 20);  // version needed
    Put16(h, 0x0808);             // sizes in the data descriptor; UTF-8 name
    Put16(h, 8);                  // deflated
    Put16(h, 0);                  // time: 00:00:00
    Put16(h, (1 << 5) | 1);       // date: 1980-01-01
    Put32(h, 0);                  // CRC, sizes: in the data descriptor
    Put32(h, e.Zip64 ? kZipMax32 : 0);
    Put32(h, e.Zip64 ? kZipMax32 : 0);
    Put16(h, static_cast<std::uint32_t>(Name.size()));
    Put16(h, e.Zip64 ? 20 : 0);
    h += Name;
    if (e.Zip64) {
      Put16(h, 1);
      Put16(h, 16);
      Put64(h, 0);
      Put64(h, 0);
    }
    Out(h);
    FEntries.push_back(std::move(e));
    FZ = z_stream{};
    if (deflateInit2(&FZ, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
      Raise("Cannot compress the workbook", 0);
    FOpen = true;
  }

  void Write(std::string_view Data) {
    TEntry& e = FEntries.back();
    e.Crc = crc32_z(e.Crc, reinterpret_cast<const Bytef*>(Data.data()), Data.size());
    e.Size += Data.size();
    FZ.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(Data.data()));
    FZ.avail_in = static_cast<uInt>(Data.size());
    Deflate(Z_NO_FLUSH);
  }

  void End() {
    Deflate(Z_FINISH);
    deflateEnd(&FZ);
    FOpen = false;
    const TEntry& e = FEntries.back();
    std::string d;
    Put32(d, 0x08074b50);
    Put32(d, e.Crc);
    if (e.Zip64) {
      Put64(d, e.Packed);
      Put64(d, e.Size);
    } else {
      // The bound of Begin makes this unreachable; a short file is worse
      // than a refused one.
      if (e.Packed >= gZip64From || e.Size >= gZip64From) Raise("Cannot write the workbook", EFBIG);
      Put32(d, static_cast<std::uint32_t>(e.Packed));
      Put32(d, static_cast<std::uint32_t>(e.Size));
    }
    Out(d);
  }

  void Add(const std::string& Name, std::string_view Data) {
    Begin(Name, Data.size());
    Write(Data);
    End();
  }

  // The central directory, then the file is closed; throws when any write
  // failed.
  void Finish() {
    const std::uint64_t start = FOffset;
    std::string c;
    for (const TEntry& e : FEntries) {
      const bool zip64 = e.Zip64 || e.Offset >= gZip64From;
      Put32(c, 0x02014b50);
      Put16(c, zip64 ? 45 : 20);    // made by (MS-DOS attributes)
      Put16(c, e.Zip64 ? 45 : 20);  // needed: as the local header says
      Put16(c, 0x0808);
      Put16(c, 8);
      Put16(c, 0);
      Put16(c, (1 << 5) | 1);
      Put32(c, e.Crc);
      Put32(c, zip64 ? kZipMax32 : static_cast<std::uint32_t>(e.Packed));
      Put32(c, zip64 ? kZipMax32 : static_cast<std::uint32_t>(e.Size));
      Put16(c, static_cast<std::uint32_t>(e.Name.size()));
      Put16(c, zip64 ? 28 : 0);
      Put16(c, 0);  // comment
      Put16(c, 0);  // disk
      Put16(c, 0);  // internal attributes
      Put32(c, 0);  // external attributes
      Put32(c, zip64 ? kZipMax32 : static_cast<std::uint32_t>(e.Offset));
      c += e.Name;
      if (zip64) {
        Put16(c, 1);
        Put16(c, 24);
        Put64(c, e.Size);
        Put64(c, e.Packed);
        Put64(c, e.Offset);
      }
    }
    Out(c);
    const std::uint64_t size = FOffset - start;
    const auto count = static_cast<std::uint32_t>(FEntries.size());
    std::string end;
    const bool zip64 = start >= gZip64From || FOffset >= gZip64From;
    if (zip64) {
      const std::uint64_t record = FOffset;
      Put32(end, 0x06064b50);
      Put64(end, 44);
      Put16(end, 45);
      Put16(end, 45);
      Put32(end, 0);
      Put32(end, 0);
      Put64(end, count);
      Put64(end, count);
      Put64(end, size);
      Put64(end, start);
      Put32(end, 0x07064b50);
      Put32(end, 0);
      Put64(end, record);
      Put32(end, 1);
    }
    Put32(end, 0x06054b50);
    Put16(end, 0);
    Put16(end, 0);
    Put16(end, count);
    Put16(end, count);
    Put32(end, zip64 ? kZipMax32 : static_cast<std::uint32_t>(size));
    Put32(end, zip64 ? kZipMax32 : static_cast<std::uint32_t>(start));
    Put16(end, 0);
    Out(end);
    errno = 0;
    const bool flushed = std::fflush(FFile) == 0 && !std::ferror(FFile);
    int system = errno;
    const bool closed = std::fclose(FFile) == 0;
    if (system == 0) system = errno;
    FFile = nullptr;
    if (!flushed || !closed) Raise("Cannot write the workbook", system != 0 ? system : EIO);
  }

 private:
  struct TEntry {
    std::string Name;
    std::uint32_t Crc = 0;
    std::uint64_t Packed = 0, Size = 0, Offset = 0;
    bool Zip64 = false;
  };

  void Deflate(int Flush) {
    unsigned char buf[1 << 16];
    do {
      FZ.next_out = buf;
      FZ.avail_out = sizeof buf;
      const int rc = deflate(&FZ, Flush);
      if (rc == Z_STREAM_ERROR) Raise("Cannot compress the workbook", 0);
      const std::size_t n = sizeof buf - FZ.avail_out;
      Out(std::string_view(reinterpret_cast<const char*>(buf), n));
      FEntries.back().Packed += n;
    } while (FZ.avail_out == 0 || (Flush == Z_FINISH && FZ.avail_in > 0));
  }

  void Out(std::string_view Data) {
    if (Data.empty()) return;
    errno = 0;
    if (std::fwrite(Data.data(), 1, Data.size(), FFile) != Data.size())
      Raise("Cannot write the workbook", errno != 0 ? errno : EIO);
    FOffset += Data.size();
  }

  [[noreturn]] void Raise(const std::string& What, int Errno) const {
    const std::string what = What + " \"" + FName + "\"";
    if (Errno != 0) throw std::system_error(Errno, std::generic_category(), what);
    throw std::runtime_error(what);
  }

  std::string FName;  // the target, for messages
  std::FILE* FFile = nullptr;
  z_stream FZ{};
  bool FOpen = false;
  std::uint64_t FOffset = 0;
  std::vector<TEntry> FEntries;
};

constexpr std::string_view kXmlHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n";
constexpr std::string_view kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
constexpr std::string_view kRelNs =
    "http://schemas.openxmlformats.org/officeDocument/2006/relationships";

std::string ContentTypes() {
  std::string s(kXmlHead);
  s +=
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"rels\" "
      "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
      "<Override PartName=\"/xl/workbook.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
      "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
      "ContentType=\"application/"
      "vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
      "<Override PartName=\"/xl/styles.xml\" "
      "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
      "</Types>";
  return s;
}

std::string Relationships(std::string_view Items) {
  std::string s(kXmlHead);
  s += "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
  s += Items;
  s += "</Relationships>";
  return s;
}

std::string Workbook() {
  std::string s(kXmlHead);
  s += "<workbook xmlns=\"";
  s += kMainNs;
  s += "\" xmlns:r=\"";
  s += kRelNs;
  s += "\"><sheets><sheet name=\"Data\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  return s;
}

// The column's letters: A .. Z, AA .. XFD.
std::string ColumnLetters(std::size_t Col) {
  std::string s;
  for (std::size_t n = Col + 1; n > 0; n = (n - 1) / 26)
    s.insert(s.begin(), static_cast<char>('A' + (n - 1) % 26));
  return s;
}

// Everything that can refuse the table before a file exists.
const TExportSource& CheckedSource(const TExportSource& S) {
  CheckSheetLimits(S, kXlsxMaxRows, kXlsxMaxCols, ".xlsx");
  for (std::size_t i = 0; i < S.Names.size(); ++i)
    CheckExcelCellLength(S.Names[i], 0, static_cast<std::int32_t>(i), ".xlsx");
  return S;
}

// The most bytes the sheet's XML can take, whatever the rows hold: each
// cell as its column's longest text with every byte in its longest escape
// (7 bytes, "_x000B_"), inside the longest cell and row tags. Numbers are
// shorter than that.
std::uint64_t SheetBound(const TExportSource& S) {
  std::uint64_t row = 64;
  for (std::size_t i = 0; i < S.Names.size(); ++i) {
    std::uint64_t longest = S.Names[i].size();
    if (S.DD && i < S.DD->FP().size()) {
      const auto& values = S.DD->FP()[i]->Values;
      for (std::int32_t j = 0; j < values.Count(); ++j)
        longest =
            std::max<std::uint64_t>(longest, values.data.Text(static_cast<std::size_t>(j)).size());
    } else {
      longest = 4 * kExcelMaxCellChars;
    }
    row += 128 + 7 * longest;
  }
  return 4096 + static_cast<std::uint64_t>(std::max<std::int64_t>(0, S.RowCount) + 1) * row;
}

class TXlsxSink final : public TExportSink {
 public:
  // The limits are checked before anything is created; from then on every
  // member frees what it holds, so an error at any point leaks nothing.
  explicit TXlsxSink(const TExportSource& S)
      : FS(CheckedSource(S)), FFile(S.FileName), FZip(FFile.TempName(), S.FileName) {
    FFile.KeepBackup(S.BackupStamp);
    for (std::size_t i = 0; i < S.Names.size(); ++i) FColumns.push_back(ColumnLetters(i));
    FZip.Add("[Content_Types].xml", ContentTypes());
    FZip.Add("_rels/.rels",
             Relationships("<Relationship Id=\"rId1\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/officeDocument\" Target=\"xl/workbook.xml\"/>"));
    FZip.Add("xl/workbook.xml", Workbook());
    FZip.Add("xl/_rels/workbook.xml.rels",
             Relationships("<Relationship Id=\"rId1\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/>"
                           "<Relationship Id=\"rId2\" "
                           "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
                           "relationships/styles\" Target=\"styles.xml\"/>"));
    FZip.Begin("xl/worksheets/sheet1.xml", SheetBound(S));
    FBuf = kXmlHead;
    FBuf += "<worksheet xmlns=\"";
    FBuf += kMainNs;
    FBuf += "\" xmlns:r=\"";
    FBuf += kRelNs;
    FBuf += "\"><dimension ref=\"A1";
    if (!S.Names.empty()) {
      FBuf += ':';
      FBuf += FColumns.back();
      FBuf += std::to_string(S.RowCount + 1);
    }
    FBuf += "\"/><sheetData>";
    BeginRow();
    for (std::size_t i = 0; i < S.Names.size(); ++i)
      PutText(static_cast<std::int32_t>(i), S.Names[i]);
    EndRow();
    if (S.DD) {
      FValues = ScanColumns(*S.DD, S.RowCount);
      FKinds = WorkbookColumns(*S.DD, FValues);
      for (const TWorkbookColumn& c : FKinds)
        FStyles.push_back(c.Format.empty() ? 0 : StyleOf(c.Format));
    }
  }

  void WriteRow(const TDataRecord& D) override {
    BeginRow();
    const auto n = static_cast<std::int32_t>(FS.Names.size());
    for (std::int32_t i = 0; i < n; ++i) {
      const auto col = static_cast<std::size_t>(i);
      const std::uint32_t id = col < D.size() ? D[col] : kQvdNull;
      const TWorkbookColumn& c = FKinds[col];
      const std::uint8_t kind =
          id < c.Kind.size() ? c.Kind[id] : std::uint8_t{TWorkbookColumn::kText};
      if (kind != TWorkbookColumn::kText) {
        PutNumber(i, FValues[col].Number[id], kind == TWorkbookColumn::kNumber ? 0 : FStyles[col]);
        continue;
      }
      const std::string_view t = FS.DD->SymbolText(i, id);
      if (!t.empty()) PutText(i, t);
    }
    EndRow();
  }

  void WriteTypedRow(const std::vector<TTypedCell>& Cells) override {
    BeginRow();
    for (std::size_t i = 0; i < Cells.size() && i < FS.Names.size(); ++i) {
      const TTypedCell& c = Cells[i];
      const auto col = static_cast<std::int32_t>(i);
      switch (c.Kind) {
        case TTypedCell::TKind::Empty:
          break;
        case TTypedCell::TKind::Text:
          if (!c.Text.empty()) PutText(col, c.Text);
          break;
        case TTypedCell::TKind::Number:
          if (std::isfinite(c.Number))
            PutNumber(col, c.Number, c.Format.empty() ? 0 : StyleOf(c.Format));
          else
            PutText(col, FloatToStrGeneral(c.Number));
          break;
        case TTypedCell::TKind::Date:
          PutNumber(col, c.Number, StyleOf(c.Format.empty() ? "dd/mm/yyyy" : c.Format));
          break;
      }
    }
    EndRow();
  }

  void Close() override {
    FBuf += "</sheetData></worksheet>";
    FZip.Write(FBuf);
    FZip.End();
    FZip.Add("xl/styles.xml", Styles());
    FZip.Finish();
    FFile.Commit();
  }

 private:
  void BeginRow() {
    FRowText = std::to_string(++FRow);
    FBuf += "<row r=\"";
    FBuf += FRowText;
    FBuf += "\">";
  }
  void EndRow() {
    FBuf += "</row>";
    if (FBuf.size() >= (1u << 18)) {
      FZip.Write(FBuf);
      FBuf.clear();
    }
  }

  void CellHead(std::int32_t Col) {
    FBuf += "<c r=\"";
    FBuf += FColumns[static_cast<std::size_t>(Col)];
    FBuf += FRowText;
    FBuf += '"';
  }

  void PutText(std::int32_t Col, std::string_view Text) {
    // A UTF-8 text is never shorter than its UTF-16 count.
    if (Text.size() > kExcelMaxCellChars)
      CheckExcelCellLength(std::string(Text), FRow - 1, Col, ".xlsx");
    CellHead(Col);
    // A text's leading or trailing white space is kept only when asked for.
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    FBuf += !Text.empty() && (space(Text.front()) || space(Text.back()))
                ? " t=\"inlineStr\"><is><t xml:space=\"preserve\">"
                : " t=\"inlineStr\"><is><t>";
    AppendMarkupText(FBuf, Text, kXmlCellText);
    FBuf += "</t></is></c>";
  }

  void PutNumber(std::int32_t Col, double V, std::size_t Style) {
    CellHead(Col);
    if (Style) {
      FBuf += " s=\"";
      FBuf += std::to_string(Style);
      FBuf += '"';
    }
    FBuf += "><v>";
    // The shortest text that reads back as V.
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, V);
    FBuf.append(buf, r.ptr);
    FBuf += "</v></c>";
  }

  // The cell style (index into cellXfs; 0 is General) of a number format.
  std::size_t StyleOf(const std::string& Code) {
    auto it = FByCode.find(Code);
    if (it != FByCode.end()) return it->second;
    FCodes.push_back(Code);
    return FByCode.emplace(Code, FCodes.size()).first->second;
  }

  std::string Styles() const {
    std::string s(kXmlHead);
    s += "<styleSheet xmlns=\"";
    s += kMainNs;
    s += "\">";
    if (!FCodes.empty()) {
      s += "<numFmts count=\"" + std::to_string(FCodes.size()) + "\">";
      for (std::size_t i = 0; i < FCodes.size(); ++i) {
        s += "<numFmt numFmtId=\"" + std::to_string(164 + i) + "\" formatCode=\"";
        AppendMarkupText(s, FCodes[i], kXmlCellText);
        s += "\"/>";
      }
      s += "</numFmts>";
    }
    s += "<fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/><family val=\"2\"/>"
         "<scheme val=\"minor\"/></font></fonts>"
         "<fills count=\"2\"><fill><patternFill patternType=\"none\"/></fill>"
         "<fill><patternFill patternType=\"gray125\"/></fill></fills>"
         "<borders count=\"1\"><border><left/><right/><top/><bottom/><diagonal/></border></borders>"
         "<cellStyleXfs count=\"1\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" "
         "borderId=\"0\"/></cellStyleXfs>";
    s += "<cellXfs count=\"" + std::to_string(FCodes.size() + 1) +
         "\"><xf numFmtId=\"0\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\"/>";
    for (std::size_t i = 0; i < FCodes.size(); ++i)
      s += "<xf numFmtId=\"" + std::to_string(164 + i) +
           "\" fontId=\"0\" fillId=\"0\" borderId=\"0\" xfId=\"0\" applyNumberFormat=\"1\"/>";
    s += "</cellXfs><cellStyles count=\"1\"><cellStyle name=\"Normal\" xfId=\"0\" "
         "builtinId=\"0\"/></cellStyles></styleSheet>";
    return s;
  }

  const TExportSource& FS;
  TReplacementFile FFile;
  TZipWriter FZip;                    // after FFile: closed before FFile's temporary file goes
  std::vector<std::string> FColumns;  // letters
  std::string FBuf;                   // sheet XML not yet deflated
  std::string FRowText;
  std::int64_t FRow = 0;  // the sheet's row being written, from 1
  std::map<std::string, std::size_t> FByCode;
  std::vector<std::string> FCodes;      // number formats in style order
  std::vector<TColumnValues> FValues;   // a document's columns
  std::vector<TWorkbookColumn> FKinds;  // how each column's values go in
  std::vector<std::size_t> FStyles;     // per column, of its formatted cells
};

}  // namespace

void SetXlsxZip64From(std::uint64_t Bytes) { gZip64From = Bytes; }

std::unique_ptr<TExportSink> OpenXlsxExport(const TExportSource& S) {
  return std::make_unique<TXlsxSink>(S);
}

}  // namespace vyro
