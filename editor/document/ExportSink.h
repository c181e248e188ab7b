// The writers a save drives, one per format: each is opened on its target
// (its header already written), takes the rows in display order and is
// closed once. Releasing a writer that was not closed discards what it wrote,
// so a failed save leaves the target as it was.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "DatArray.h"
#include "keltools.h"  // TReplacementFile

namespace vyro {

// A save error whose text is complete as it is (it names the file); other
// errors reach the user as "Cannot write " + file + ": " + reason.
class ESaveError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A workbook cell of a typed table: numbers and dates go in as numbers
// (a date as its day serial) shown in Format (Excel's codes; "" is General
// for a number, "dd/mm/yyyy" for a date), texts as texts.
struct TTypedCell {
  enum class TKind : std::uint8_t { Empty, Text, Number, Date };
  TKind Kind = TKind::Empty;
  std::string Text;
  double Number = 0;
  std::string Format;
};

class TExportSink {
 public:
  virtual ~TExportSink() = default;
  virtual void WriteRow(const TDataRecord& D) = 0;
  // Rows First .. First + Count - 1 of a document, the rows before them
  // already written; a writer that can take them in bulk overrides this.
  virtual void WriteRows(const TDatArray& DD, std::int64_t First, std::int64_t Count) {
    for (std::int64_t r = First; r < First + Count; ++r) WriteRow(DD.GetData(r));
  }
  // A row of a table that is not a document's (TExportSource::DD is null);
  // only the workbook writers take one.
  virtual void WriteTypedRow(const std::vector<TTypedCell>& /*Cells*/) {
    throw std::logic_error("this export takes no typed rows");
  }
  virtual void Close() = 0;
};

// What every export writer needs of the document.
struct TExportSource {
  std::string FileName;  // the target
  std::string TableName;
  const TDatArray* DD = nullptr;   // null: the rows come as typed rows
  std::vector<std::string> Names;  // displayed field names, display order
  std::int64_t RowCount = 0;
  // The tab-delimited text shows numbers without texts of their own in
  // their field's format (TDatArray::FormattedCellTextD), as the grid does.
  bool NumbersInFieldFormat = false;
  // Progress of a writer's own passes after the rows (step, done, total); it
  // raises when the user cancels.
  TCallBackProc Progress;
  // Parquet: pages compressed with ZSTD, else stored as they are.
  bool Compress = true;
  // Parquet: rows in a row group.
  std::int64_t RowGroupRows = 1 << 20;
  // Not empty: the old target is kept as its name + "." + this + ".bak"
  // once the new file is complete (TReplacementFile::KeepBackup).
  std::string BackupStamp;
};

// Format of a save, by extension (upper case compared).
enum class TSaveFormat {
  Text = 0,
  Xml = 1,
  Sql = 2,
  Qvx = 3,
  Qvd = 4,
  Excel = 5,
  Csv = 6,
  Tsv = 7,
  JsonLines = 8,
  Sqlite = 9,
  Parquet = 10
};
TSaveFormat SaveFormatOf(const std::string& FileName);
bool IsXlsxName(const std::string& FileName);
// The extensions of every format a save writes (".qvd", ".qvx", ...), in the
// order the help lists them; a name with none of them saves as QVD.
const std::vector<std::string>& WrittenFormatExtensions();
// FileName ends in one of them, in any case.
bool NamesWrittenFormat(const std::string& FileName);

// Refuses a table that a sheet of the format cannot hold (rows counted with
// the field-name row), naming the target and the format (".xls", ".xlsx").
void CheckSheetLimits(const TExportSource& S, std::int64_t MaxRows, std::int64_t MaxCols,
                      const std::string& Format);

// QVX with each field in the storage its values fit.
std::unique_ptr<TExportSink> OpenQvxExport(const TExportSource& S);
std::unique_ptr<TExportSink> OpenTextExport(const TExportSource& S, TSaveFormat Format);
std::unique_ptr<TExportSink> OpenXlsxExport(const TExportSource& S);
// Sizes and offsets in a workbook's ZIP package from this many bytes on are
// written in the ZIP64 form (4 GB less one byte unless a test lowers it to
// reach that form with a small table).
void SetXlsxZip64From(std::uint64_t Bytes);
std::unique_ptr<TExportSink> OpenXlsExport(const TExportSource& S);
// RFC 4180 values separated by Delimiter (',' or '\t'), each value its own text.
std::unique_ptr<TExportSink> OpenDelimitedExport(const TExportSource& S, char Delimiter);
// One JSON object a row, numbers as JSON numbers, dates as ISO texts.
std::unique_ptr<TExportSink> OpenJsonLinesExport(const TExportSource& S);
// The table added to a new or existing SQLite database.
std::unique_ptr<TExportSink> OpenSqliteExport(const TExportSource& S);
std::unique_ptr<TExportSink> OpenParquetExport(const TExportSource& S);
// "" when this build writes the format of FileName; else the reason it does
// not, e.g. ".xlsx is not available in the Windows build" (the workbook
// libraries have no Windows build here).
#ifdef VYRO_NO_WORKBOOKS
std::string FormatUnavailable(const std::string& FileName);
#else
inline std::string FormatUnavailable(const std::string&) { return {}; }
#endif

// Length limits of workbook cells, in UTF-16 code units as the workbook
// formats count them.
inline constexpr std::size_t kExcelMaxCellChars = 32767;
// Raises when a cell text (or a field name, row 0) exceeds the limit.
void CheckExcelCellLength(const std::string& Text, std::int64_t SheetRow, std::int32_t Col,
                          const char* Format);

}  // namespace vyro
