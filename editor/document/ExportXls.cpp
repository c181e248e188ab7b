// Excel 97-2003 workbooks: BIFF8 records in the "Workbook" stream of an OLE2
// compound file written by libgsf. The shared string table has to precede
// the sheet, so the sheet's cell records wait in a work file beside the
// target while the rows are written and the table grows; closing writes the
// workbook globals, the table and then the sheet.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-stdio.h>
#include <gsf/gsf-output.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "ExportSink.h"
#include "ExportValues.h"
#include "FileSys.h"
#include "SaveJournal.h"
#include "keltools.h"

namespace vyro {

namespace {

constexpr std::int64_t kXlsMaxRows = 65536;
constexpr std::int64_t kXlsMaxCols = 256;
constexpr std::size_t kMaxRecordData = 8224;
constexpr std::uint16_t kCellXf = 15;         // the cell XF after the 15 style XFs
constexpr std::uint16_t kFirstFormatXf = 16;  // then one cell XF per number format
constexpr std::uint16_t kFirstFormat = 164;   // the first number format a workbook may define
constexpr std::size_t kMaxFormats = 3000;     // well within a workbook's 4,000 XFs

enum : std::uint16_t {
  kBOF = 0x0809,
  kEOF = 0x000A,
  kCodePage = 0x0042,
  kWindow1 = 0x003D,
  kFont = 0x0031,
  kXF = 0x00E0,
  kStyle = 0x0293,
  kBoundSheet = 0x0085,
  kSST = 0x00FC,
  kContinue = 0x003C,
  kDimensions = 0x0200,
  kLabelSST = 0x00FD,
  kNumber = 0x0203,
  kFormat = 0x041E,
  kWindow2 = 0x023E,
};

void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

// Where records go: the stream itself, or a counter that sizes the globals
// before they are written (the sheet's offset is part of them).
class TByteSink {
 public:
  explicit TByteSink(GsfOutput* Out) : FOut(Out) {}
  void Put(const void* p, std::size_t n) {
    FCount += n;
    if (!FOut) return;
    const auto* b = static_cast<const std::uint8_t*>(p);
    if (FBuf.size() + n > kBufSize) Flush();
    if (n > kBufSize) {
      Write(b, n);
      return;
    }
    FBuf.insert(FBuf.end(), b, b + n);
  }
  void Record(std::uint16_t Type, const std::vector<std::uint8_t>& Data) {
    std::vector<std::uint8_t> h;
    Put16(h, Type);
    Put16(h, static_cast<std::uint32_t>(Data.size()));
    Put(h.data(), h.size());
    if (!Data.empty()) Put(Data.data(), Data.size());
  }
  void Flush() {
    if (!FBuf.empty()) Write(FBuf.data(), FBuf.size());
    FBuf.clear();
  }
  std::uint64_t Count() const { return FCount; }

 private:
  static constexpr std::size_t kBufSize = 1 << 16;
  void Write(const std::uint8_t* p, std::size_t n) {
    if (!gsf_output_write(FOut, n, p)) {
      const GError* e = gsf_output_error(FOut);
      throw std::runtime_error(e && e->message ? e->message : "write error");
    }
  }
  GsfOutput* FOut;
  std::vector<std::uint8_t> FBuf;
  std::uint64_t FCount = 0;
};

// One string of the shared string table in the form it is stored: 8-bit
// when every code unit fits, UTF-16 otherwise.
struct TXlsString {
  std::u16string Units;
  bool Wide = false;
};

TXlsString ToXlsString(std::string_view utf8) {
  TXlsString s;
  s.Units = Utf8ToUtf16(utf8);
  for (char16_t u : s.Units)
    if (u > 0xFF) s.Wide = true;
  return s;
}

// The shared string table split into CONTINUE records: a string's 3-byte
// header never straddles two records, a continued string repeats its option
// byte, and a surrogate pair stays in one record.
template <class NextString>
void WriteSST(TByteSink& Out, std::uint32_t Total, std::uint32_t Unique, NextString Next) {
  std::vector<std::uint8_t> rec;
  std::uint16_t type = kSST;
  Put32(rec, Total);
  Put32(rec, Unique);
  auto flush = [&] {
    Out.Record(type, rec);
    rec.clear();
    type = kContinue;
  };
  for (std::uint32_t k = 0; k < Unique; ++k) {
    const TXlsString s = Next(k);
    const std::size_t unit = s.Wide ? 2 : 1;
    const std::uint8_t flags = s.Wide ? 1 : 0;
    const std::size_t n = s.Units.size();
    if (kMaxRecordData - rec.size() < 3 + (n ? 2 * unit : 0)) flush();
    Put16(rec, static_cast<std::uint32_t>(n));
    rec.push_back(flags);
    std::size_t done = 0;
    while (done < n) {
      std::size_t fit = std::min((kMaxRecordData - rec.size()) / unit, n - done);
      if (fit > 0 && done + fit < n && s.Units[done + fit - 1] >= 0xD800 &&
          s.Units[done + fit - 1] <= 0xDBFF)
        --fit;
      for (std::size_t i = done; i < done + fit; ++i) {
        rec.push_back(static_cast<std::uint8_t>(s.Units[i]));
        if (s.Wide) rec.push_back(static_cast<std::uint8_t>(s.Units[i] >> 8));
      }
      done += fit;
      if (done < n) {
        flush();
        rec.push_back(flags);
      }
    }
  }
  flush();
}

// Everything that can refuse the table before a file exists.
const TExportSource& CheckedSource(const TExportSource& S) {
  CheckSheetLimits(S, kXlsMaxRows, kXlsMaxCols, ".xls");
  for (std::size_t i = 0; i < S.Names.size(); ++i)
    CheckExcelCellLength(S.Names[i], 0, static_cast<std::int32_t>(i), ".xls");
  return S;
}

class TXlsSink final : public TExportSink {
 public:
  // The limits are checked before anything is created; the work files are
  // members, so an error at any later point leaves none of them behind.
  explicit TXlsSink(const TExportSource& S)
      : FS(CheckedSource(S)),
        FFile(S.FileName),
        FCells(FFile.Journal(), FFile.Target() + ".vyrotmp.cells") {
    FFile.KeepBackup(S.BackupStamp);
    if (S.DD) {
      const TFP& fp = S.DD->FP();
      FColumnSst.resize(fp.size());
      for (std::size_t i = 0; i < fp.size(); ++i)
        FColumnSst[i].assign(static_cast<std::size_t>(std::max(0, fp[i]->Values.Count())),
                             kNoIndex);
      FValues = ScanColumns(*S.DD, S.RowCount);
      FColumns = WorkbookColumns(*S.DD, FValues);
      for (const TWorkbookColumn& c : FColumns)
        FColumnXf.push_back(c.Format.empty() ? kCellXf : XfOf(c.Format));
    }
    for (std::size_t i = 0; i < S.Names.size(); ++i) {
      if (S.Names[i].empty()) continue;
      FStrings.push_back({-1, static_cast<std::uint32_t>(i)});
      Cell(0, static_cast<std::uint32_t>(i), static_cast<std::uint32_t>(FStrings.size() - 1));
    }
  }

  void WriteRow(const TDataRecord& D) override {
    ++FRowID;
    const TFP& fp = FS.DD->FP();
    const std::size_t n = std::min(fp.size(), D.size());
    for (std::size_t i = 0; i < n; ++i) {
      const std::uint32_t id = D[i];
      std::vector<std::uint32_t>& map = FColumnSst[i];
      if (id >= map.size()) continue;  // NULL
      const std::uint8_t kind = FColumns[i].Kind[id];
      if (kind != TWorkbookColumn::kText) {
        NumberCell(static_cast<std::uint32_t>(FRowID - 1), static_cast<std::uint32_t>(i),
                   kind == TWorkbookColumn::kNumber ? kCellXf : FColumnXf[i],
                   FValues[i].Number[id]);
        continue;
      }
      if (map[id] == kNoIndex) {
        const std::string t(fp[i]->Values.data.Text(id));
        if (t.empty()) continue;
        CheckExcelCellLength(t, FRowID - 1, static_cast<std::int32_t>(i), ".xls");
        FStrings.push_back({static_cast<std::int32_t>(i), id});
        map[id] = static_cast<std::uint32_t>(FStrings.size() - 1);
      }
      Cell(static_cast<std::uint32_t>(FRowID - 1), static_cast<std::uint32_t>(i), map[id]);
    }
  }

  void WriteTypedRow(const std::vector<TTypedCell>& Cells) override {
    ++FRowID;
    const auto row = static_cast<std::uint32_t>(FRowID - 1);
    for (std::size_t i = 0; i < Cells.size() && i < FS.Names.size(); ++i) {
      const TTypedCell& c = Cells[i];
      const auto col = static_cast<std::uint32_t>(i);
      switch (c.Kind) {
        case TTypedCell::TKind::Empty:
          break;
        case TTypedCell::TKind::Text:
          if (c.Text.empty()) break;
          CheckExcelCellLength(c.Text, FRowID - 1, static_cast<std::int32_t>(i), ".xls");
          FOwned.push_back(c.Text);
          FStrings.push_back({kOwned, static_cast<std::uint32_t>(FOwned.size() - 1)});
          Cell(row, col, static_cast<std::uint32_t>(FStrings.size() - 1));
          break;
        case TTypedCell::TKind::Number:
          NumberCell(row, col, c.Format.empty() ? kCellXf : XfOf(c.Format), c.Number);
          break;
        case TTypedCell::TKind::Date:
          NumberCell(row, col, XfOf(c.Format.empty() ? "dd/mm/yyyy" : c.Format), c.Number);
          break;
      }
    }
  }

  void Close() override {
    FlushCells();
    FCells.Handle().Seek(0);

    TByteSink counter(nullptr);
    WriteGlobals(counter, 0);
    const std::uint64_t sheetOffset = counter.Count();
    if (sheetOffset > 0xFFFFFFFFull)
      throw std::runtime_error("the workbook's string table is too large");

    // Handed an open file: given a name, libgsf would write a file of its
    // own beside it first (".gsf-save-XXXXXX"), which a killed save leaves
    // behind with no journal naming it.
    std::FILE* fp = std::fopen(FFile.TempName().c_str(), "wb");
    if (!fp) throw std::runtime_error(FFile.TempName() + ": " + std::strerror(errno));
    GsfOutput* file = gsf_output_stdio_new_FILE(FFile.TempName().c_str(), fp, FALSE);
    if (!file) {
      std::fclose(fp);
      throw std::runtime_error("cannot create the file");
    }
    GsfOutfile* ole = gsf_outfile_msole_new(file);
    GsfOutput* stream = ole ? gsf_outfile_new_child(ole, "Workbook", FALSE) : nullptr;
    bool ok = stream != nullptr;
    std::string why = "cannot create the workbook stream";
    if (ok) {
      try {
        TByteSink out(stream);
        WriteGlobals(out, static_cast<std::uint32_t>(sheetOffset));
        WriteSheet(out);
        out.Flush();
      } catch (const std::exception& e) {
        ok = false;
        why = e.what();
      }
    }
    // An error on the file makes libgsf drop what it wrote instead of
    // putting it in place.
    if (!ok) gsf_output_set_error(file, 0, "%s", why.c_str());
    if (stream) {
      ok = gsf_output_close(stream) && ok;
      g_object_unref(stream);
    }
    if (ole) {
      ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
      g_object_unref(ole);
    }
    if (!gsf_output_is_closed(file)) ok = gsf_output_close(file) && ok;
    if (!ok && why == "cannot create the workbook stream") {
      const GError* e = gsf_output_error(file);
      if (e && e->message) why = e->message;
    }
    g_object_unref(file);
    if (!ok) throw std::runtime_error(why);
    FFile.Commit();
  }

 private:
  static constexpr std::uint32_t kNoIndex = 0xFFFFFFFFu;
  static constexpr std::int32_t kOwned = -2;  // a string of a typed row, in FOwned

  // The cell XF of a number format, added at its first use.
  std::uint16_t XfOf(const std::string& Code) {
    for (std::size_t k = 0; k < FFormatCodes.size(); ++k)
      if (FFormatCodes[k] == Code) return static_cast<std::uint16_t>(kFirstFormatXf + k);
    if (FFormatCodes.size() >= kMaxFormats)
      throw std::runtime_error("the workbook needs more than " + std::to_string(kMaxFormats) +
                               " number formats");
    FFormatCodes.push_back(Code);
    return static_cast<std::uint16_t>(kFirstFormatXf + FFormatCodes.size() - 1);
  }

  void NumberCell(std::uint32_t Row, std::uint32_t Col, std::uint16_t Xf, double Value) {
    std::uint8_t r[18] = {static_cast<std::uint8_t>(kNumber),
                          static_cast<std::uint8_t>(kNumber >> 8),
                          14,
                          0,
                          static_cast<std::uint8_t>(Row),
                          static_cast<std::uint8_t>(Row >> 8),
                          static_cast<std::uint8_t>(Col),
                          static_cast<std::uint8_t>(Col >> 8),
                          static_cast<std::uint8_t>(Xf),
                          static_cast<std::uint8_t>(Xf >> 8)};
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof Value);
    std::memcpy(&bits, &Value, sizeof bits);
    for (int k = 0; k < 8; ++k) r[10 + k] = static_cast<std::uint8_t>(bits >> (8 * k));
    PutCell(r, sizeof r);
  }

  void PutCell(const std::uint8_t* Record, std::size_t Size) {
    if (FCellUsed + Size > FCellBuf.size()) FlushCells();
    std::memcpy(FCellBuf.data() + FCellUsed, Record, Size);
    FCellUsed += Size;
  }

  void Cell(std::uint32_t Row, std::uint32_t Col, std::uint32_t Sst) {
    const std::uint8_t r[14] = {static_cast<std::uint8_t>(kLabelSST),
                                static_cast<std::uint8_t>(kLabelSST >> 8),
                                10,
                                0,
                                static_cast<std::uint8_t>(Row),
                                static_cast<std::uint8_t>(Row >> 8),
                                static_cast<std::uint8_t>(Col),
                                static_cast<std::uint8_t>(Col >> 8),
                                static_cast<std::uint8_t>(kCellXf),
                                0,
                                static_cast<std::uint8_t>(Sst),
                                static_cast<std::uint8_t>(Sst >> 8),
                                static_cast<std::uint8_t>(Sst >> 16),
                                static_cast<std::uint8_t>(Sst >> 24)};
    PutCell(r, sizeof r);
    ++FTotal;
  }

  void FlushCells() {
    if (FCellUsed) FCells.Handle().Write(FCellBuf.data(), FCellUsed);
    FCellUsed = 0;
  }

  std::string_view Text(std::uint32_t k) const {
    const auto& s = FStrings[k];
    if (s.Col == kOwned) return FOwned[s.Id];
    if (s.Col < 0) return FS.Names[s.Id];
    return FS.DD->FP()[static_cast<std::size_t>(s.Col)]->Values.data[s.Id]->StrValue;
  }

  void WriteGlobals(TByteSink& Out, std::uint32_t SheetOffset) const {
    std::vector<std::uint8_t> d;
    auto rec = [&](std::uint16_t type, std::initializer_list<std::uint32_t> words16) {
      d.clear();
      for (std::uint32_t w : words16) Put16(d, w);
      Out.Record(type, d);
    };
    rec(kBOF, {0x0600, 0x0005, 0x0DBB, 0x07CC, 0, 0, 0x0006, 0});
    rec(kCodePage, {1200});
    rec(kWindow1, {0, 0, 0x4000, 0x2000, 0x0038, 0, 0, 1, 0x0258});
    for (int i = 0; i < 4; ++i) {
      d.clear();
      for (std::uint32_t w : {200u, 0u, 0x7FFFu, 400u, 0u}) Put16(d, w);
      for (std::uint8_t b : {0, 0, 0, 0, 5, 0}) d.push_back(b);
      for (char c : std::string("Arial")) d.push_back(static_cast<std::uint8_t>(c));
      Out.Record(kFont, d);
    }
    for (std::size_t k = 0; k < FFormatCodes.size(); ++k) {
      d.clear();
      Put16(d, static_cast<std::uint32_t>(kFirstFormat + k));
      const TXlsString code = ToXlsString(FFormatCodes[k]);
      Put16(d, static_cast<std::uint32_t>(code.Units.size()));
      d.push_back(code.Wide ? 1 : 0);
      for (char16_t u : code.Units) {
        d.push_back(static_cast<std::uint8_t>(u));
        if (code.Wide) d.push_back(static_cast<std::uint8_t>(u >> 8));
      }
      Out.Record(kFormat, d);
    }
    const std::size_t xfs = kFirstFormatXf + FFormatCodes.size();
    for (std::size_t i = 0; i < xfs; ++i) {
      const bool style = i < 15;
      const bool formatted = i >= kFirstFormatXf;
      const std::uint32_t font = (i == 1 || i == 2) ? 1 : (i == 3 || i == 4) ? 2 : 0;
      d.clear();
      Put16(d, style ? font : 0);
      Put16(d, formatted ? static_cast<std::uint32_t>(kFirstFormat + i - kFirstFormatXf) : 0);
      Put16(d, style ? 0xFFF5 : 0x0001);
      d.push_back(0x20);
      d.push_back(0);
      d.push_back(0);
      // A cell XF names the attributes it sets itself: a formatted one its number format.
      d.push_back(style && i > 0 ? 0xF4 : formatted ? 0x04 : 0);
      Put32(d, 0);
      Put32(d, 0);
      Put16(d, 0x20C0);
      Out.Record(kXF, d);
    }
    rec(kStyle, {0x8000, 0xFF00});
    d.clear();
    Put32(d, SheetOffset);
    for (std::uint8_t b : {0, 0, 4, 0}) d.push_back(b);
    for (char c : std::string("Data")) d.push_back(static_cast<std::uint8_t>(c));
    Out.Record(kBoundSheet, d);
    WriteSST(Out, FTotal, static_cast<std::uint32_t>(FStrings.size()),
             [this](std::uint32_t k) { return ToXlsString(Text(k)); });
    Out.Record(kEOF, {});
  }

  void WriteSheet(TByteSink& Out) {
    std::vector<std::uint8_t> d;
    auto rec = [&](std::uint16_t type, std::initializer_list<std::uint32_t> words16) {
      d.clear();
      for (std::uint32_t w : words16) Put16(d, w);
      Out.Record(type, d);
    };
    rec(kBOF, {0x0600, 0x0010, 0x0DBB, 0x07CC, 0, 0, 0x0006, 0});
    const auto cols = static_cast<std::uint32_t>(FS.Names.size());
    const auto rows = cols ? static_cast<std::uint32_t>(FRowID) : 0u;
    d.clear();
    Put32(d, 0);
    Put32(d, rows);
    Put16(d, 0);
    Put16(d, cols);
    Put16(d, 0);
    Out.Record(kDimensions, d);
    std::vector<std::uint8_t> buf(1 << 16);
    for (;;) {
      const std::size_t got = FCells.Handle().Read(buf.data(), buf.size());
      if (got) Out.Put(buf.data(), got);
      if (got < buf.size()) break;
    }
    rec(kWindow2, {0x06B6, 0, 0, 0x40, 0, 0, 0, 0, 0});
    Out.Record(kEOF, {});
  }

  struct TStringRef {
    std::int32_t Col;  // -1: a field name; kOwned: a typed row's text
    std::uint32_t Id;  // symbol index, the column of the name, or the index in FOwned
  };

  const TExportSource& FS;
  TReplacementFile FFile;
  TWorkFile FCells;  // the sheet's cell records until Close
  std::vector<std::uint8_t> FCellBuf = std::vector<std::uint8_t>(1 << 16);
  std::size_t FCellUsed = 0;
  std::vector<std::vector<std::uint32_t>> FColumnSst;  // per column: symbol -> string table index
  std::vector<TStringRef> FStrings;
  std::vector<std::string> FOwned;     // texts of typed rows
  std::vector<TColumnValues> FValues;  // a document's columns
  std::vector<TWorkbookColumn> FColumns;
  std::vector<std::uint16_t> FColumnXf;  // per column, of its formatted cells
  std::vector<std::string> FFormatCodes;
  std::uint32_t FTotal = 0;
  std::int64_t FRowID = 1;
};

}  // namespace

std::unique_ptr<TExportSink> OpenXlsExport(const TExportSource& S) {
  return std::make_unique<TXlsSink>(S);
}

}  // namespace vyro
