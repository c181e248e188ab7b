// Office Open XML workbooks through libxlsxwriter in constant-memory mode:
// each row goes to a temporary file as soon as the next one starts, so a
// large table needs no memory in proportion to its size.
#include <fcntl.h>
#include <locale.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cerrno>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "ExportSink.h"
#include "ExportValues.h"
#include "FileSys.h"

namespace vyro {

namespace {

constexpr std::int64_t kXlsxMaxRows = LXW_ROW_MAX;
constexpr std::int64_t kXlsxMaxCols = LXW_COL_MAX;
// Past about this many cells the sheet's XML may outgrow 4 GB, which only
// the ZIP64 extensions can hold.
constexpr std::int64_t kZip64Cells = 40'000'000;

struct TWorkbookFree {
  void operator()(lxw_workbook* Wb) const { lxw_workbook_free(Wb); }
};
using TWorkbookPtr = std::unique_ptr<lxw_workbook, TWorkbookFree>;

// The library prints numbers with the C library under the thread's locale;
// a workbook's XML needs the point whatever the user's locale says.
class TCNumericLocale {
 public:
  TCNumericLocale() : FC(newlocale(LC_NUMERIC_MASK, "C", nullptr)) {
    if (FC) FOld = uselocale(FC);
  }
  ~TCNumericLocale() {
    if (!FC) return;
    uselocale(FOld);
    freelocale(FC);
  }
  TCNumericLocale(const TCNumericLocale&) = delete;
  TCNumericLocale& operator=(const TCNumericLocale&) = delete;

 private:
  locale_t FC;
  locale_t FOld = nullptr;
};

// The library reports a failure on standard error in its own terms ("[ERROR]
// workbook_close(): Zip ZIP_ERRNO error ...") before it returns its code; the
// user is told by our exception instead. Its lines go to /dev/null for the
// length of the calls that touch the disk (not of each cell: those only
// fill memory and a temporary file the close reads back).
class TLibraryQuiet {
 public:
  TLibraryQuiet() : FLock(Mutex()) {
    std::fflush(stderr);
    FSaved = ::dup(2);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (FSaved >= 0 && null >= 0) ::dup2(null, 2);
    if (null >= 0) ::close(null);
  }
  ~TLibraryQuiet() {
    std::fflush(stderr);
    if (FSaved < 0) return;
    ::dup2(FSaved, 2);
    ::close(FSaved);
  }
  TLibraryQuiet(const TLibraryQuiet&) = delete;
  TLibraryQuiet& operator=(const TLibraryQuiet&) = delete;

 private:
  static std::mutex& Mutex() {
    static std::mutex m;
    return m;
  }
  std::lock_guard<std::mutex> FLock;
  int FSaved = -1;
};

// The system's reason when the library failed on a file (it leaves errno
// set), else the library's own text.
[[noreturn]] void RaiseWorkbookError(const std::string& What, int Errno, lxw_error Err) {
  if (Errno != 0) throw std::system_error(Errno, std::generic_category(), What);
  throw std::runtime_error(What + ": " + lxw_strerror(Err));
}

// Everything that can refuse the table before a file or workbook exists.
const TExportSource& CheckedSource(const TExportSource& S) {
  CheckSheetLimits(S, kXlsxMaxRows, kXlsxMaxCols, ".xlsx");
  for (std::size_t i = 0; i < S.Names.size(); ++i)
    CheckExcelCellLength(S.Names[i], 0, static_cast<std::int32_t>(i), ".xlsx");
  return S;
}

class TXlsxSink final : public TExportSink {
 public:
  // The limits are checked before anything is created; from then on every
  // member frees what it holds, so an error at any point leaks nothing.
  explicit TXlsxSink(const TExportSource& S)
      : FS(CheckedSource(S)), FFile(S.FileName), FTmpDir(fs::DirName(FFile.Target())) {
    FFile.KeepBackup(S.BackupStamp);
    if (FTmpDir.empty()) FTmpDir = ".";
    lxw_workbook_options opt{};
    opt.constant_memory = LXW_TRUE;
    opt.tmpdir = FTmpDir.data();
    opt.use_zip64 =
        S.RowCount * static_cast<std::int64_t>(S.Names.size()) > kZip64Cells ? LXW_TRUE : LXW_FALSE;
    {
      // In constant-memory mode the sheet gets its temporary file here.
      TLibraryQuiet quiet;
      errno = 0;
      FWb.reset(workbook_new_opt(FFile.TempName().c_str(), &opt));
      if (FWb) FWs = workbook_add_worksheet(FWb.get(), "Data");
    }
    if (!FWb || !FWs) {
      if (errno != 0)
        throw std::system_error(errno, std::generic_category(),
                                "Cannot create the workbook \"" + S.FileName + "\"");
      throw std::runtime_error(!FWb ? "Cannot create the workbook " + S.FileName
                                    : "Cannot add the sheet \"Data\" to " + S.FileName);
    }
    for (std::size_t i = 0; i < S.Names.size(); ++i)
      Put(0, static_cast<std::int32_t>(i), S.Names[i]);
    if (S.DD) {
      FValues = ScanColumns(*S.DD, S.RowCount);
      FColumns = WorkbookColumns(*S.DD, FValues);
      for (const TWorkbookColumn& c : FColumns)
        FFormats.push_back(c.Format.empty() ? nullptr : NumberFormat(c.Format));
    }
  }

  void WriteRow(const TDataRecord& D) override {
    ++FRowID;
    const auto n = static_cast<std::int32_t>(FS.Names.size());
    const auto row = static_cast<lxw_row_t>(FRowID - 1);
    for (std::int32_t i = 0; i < n; ++i) {
      const auto col = static_cast<std::size_t>(i);
      const std::uint32_t id = col < D.size() ? D[col] : kQvdNull;
      const TWorkbookColumn& c = FColumns[col];
      const std::uint8_t kind =
          id < c.Kind.size() ? c.Kind[id] : std::uint8_t{TWorkbookColumn::kText};
      if (kind != TWorkbookColumn::kText) {
        const lxw_error err =
            worksheet_write_number(FWs, row, static_cast<lxw_col_t>(i), FValues[col].Number[id],
                                   kind == TWorkbookColumn::kNumber ? nullptr : FFormats[col]);
        if (err != LXW_NO_ERROR) Fail(FRowID - 1, i, err);
        continue;
      }
      const std::string t = FS.DD->GetCellValueD(D, i);
      if (!t.empty()) Put(FRowID - 1, i, t);
    }
  }

  void WriteTypedRow(const std::vector<TTypedCell>& Cells) override {
    ++FRowID;
    const auto row = static_cast<lxw_row_t>(FRowID - 1);
    for (std::size_t i = 0; i < Cells.size() && i < FS.Names.size(); ++i) {
      const TTypedCell& c = Cells[i];
      const auto col = static_cast<std::int32_t>(i);
      lxw_error err = LXW_NO_ERROR;
      switch (c.Kind) {
        case TTypedCell::TKind::Empty:
          break;
        case TTypedCell::TKind::Text:
          if (!c.Text.empty()) Put(FRowID - 1, col, c.Text);
          break;
        case TTypedCell::TKind::Number:
          err = worksheet_write_number(FWs, row, static_cast<lxw_col_t>(col), c.Number,
                                       c.Format.empty() ? nullptr : NumberFormat(c.Format));
          break;
        case TTypedCell::TKind::Date:
          err = worksheet_write_number(FWs, row, static_cast<lxw_col_t>(col), c.Number,
                                       NumberFormat(c.Format.empty() ? "dd/mm/yyyy" : c.Format));
          break;
      }
      if (err != LXW_NO_ERROR) Fail(FRowID - 1, col, err);
    }
  }

  void Close() override {
    // In constant-memory mode each row went to the sheet's temporary file
    // without a check: a full disk there would leave a workbook cut short
    // that the close packs without a word.
    if (FILE* rows = FWs->optimize_tmpfile) {
      errno = 0;
      const bool flushed = std::fflush(rows) == 0;
      const int system = errno;
      if (!flushed || std::ferror(rows)) {
        RaiseWorkbookError("Cannot write the workbook \"" + FS.FileName + "\"",
                           system != 0 ? system : EIO, LXW_ERROR_CREATING_TMPFILE);
      }
    }
    // Closing frees the workbook whatever the outcome.
    lxw_error err = LXW_NO_ERROR;
    int system = 0;
    {
      TLibraryQuiet quiet;
      errno = 0;
      err = workbook_close(FWb.release());
      system = errno;
    }
    if (err != LXW_NO_ERROR)
      RaiseWorkbookError("Cannot write the workbook \"" + FS.FileName + "\"", system, err);
    FFile.Commit();
  }

 private:
  void Put(std::int64_t Row, std::int32_t Col, const std::string& Text) {
    CheckExcelCellLength(Text, Row, Col, ".xlsx");
    const lxw_error err = worksheet_write_string(
        FWs, static_cast<lxw_row_t>(Row), static_cast<lxw_col_t>(Col), Text.c_str(), nullptr);
    if (err != LXW_NO_ERROR) Fail(Row, Col, err);
  }

  [[noreturn]] void Fail(std::int64_t Row, std::int32_t Col, lxw_error Err) const {
    throw std::runtime_error("Cannot write row " + std::to_string(Row + 1) + ", column " +
                             std::to_string(Col + 1) + " of " + FS.FileName + ": " +
                             lxw_strerror(Err));
  }

  // One format object per number format, owned by the workbook.
  lxw_format* NumberFormat(const std::string& Code) {
    auto it = FByCode.find(Code);
    if (it != FByCode.end()) return it->second;
    lxw_format* f = workbook_add_format(FWb.get());
    if (!f) throw std::runtime_error("Cannot add a number format to " + FS.FileName);
    format_set_num_format(f, Code.c_str());
    FByCode.emplace(Code, f);
    return f;
  }

  TCNumericLocale FLocale;
  const TExportSource& FS;
  TReplacementFile FFile;
  std::string FTmpDir;
  TWorkbookPtr FWb;  // after FFile: freed first, its files closed before FFile's goes
  lxw_worksheet* FWs = nullptr;
  std::map<std::string, lxw_format*> FByCode;  // owned by the workbook
  std::vector<TColumnValues> FValues;          // a document's columns
  std::vector<TWorkbookColumn> FColumns;
  std::vector<lxw_format*> FFormats;  // per column, of its formatted cells
  std::int64_t FRowID = 1;
};

}  // namespace

std::unique_ptr<TExportSink> OpenXlsxExport(const TExportSource& S) {
  return std::make_unique<TXlsxSink>(S);
}

}  // namespace vyro
