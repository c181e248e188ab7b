// What the typed exports (QVX, workbooks, SQL) know of each displayed
// column before its first row is written: which dictionary entries the rows
// use, whether a row holds NULL, and the number behind each used entry.
// Types are chosen from these once per distinct value, never per cell.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "DatArray.h"

namespace vyro {

struct TColumnValues {
  std::vector<std::uint8_t> Used;  // per dictionary entry: a row holds it
  std::vector<std::uint8_t> HasNumber;
  std::vector<double> Number;  // where HasNumber
  bool Null = false;

  std::optional<double> NumberOf(std::uint32_t Id) const {
    if (Id >= HasNumber.size() || !HasNumber[Id]) return std::nullopt;
    return Number[Id];
  }
  // Asks memory for what NumberOf(Id) reads.
  void Prefetch(std::uint32_t Id) const {
    if (Id >= HasNumber.size()) return;
    __builtin_prefetch(&HasNumber[Id]);
    __builtin_prefetch(&Number[Id]);
  }
};

// One pass over rows 0 .. Rows - 1 of every displayed column.
std::vector<TColumnValues> ScanColumns(const TDatArray& DD, std::int64_t Rows);

// The field shows its values as dates and times.
bool IsDateField(const TQvdField& f);

// What number v shows as in field f's number format: the one place the
// workbook rule asks it.
std::string ShownInFieldFormat(double v, const TQvdField& f);

// The workbook number format (Excel's codes) that shows numbers as field f's
// number format does; "" for General. Dates and times get their mask,
// "yyyy-mm-dd hh:mm:ss" when the field has none.
std::string ExcelFormatOf(const TQvdField& f);
// A Qlik mask or number pattern in Excel's codes.
std::string ExcelDateMask(std::string_view QlikMask, bool Interval);
std::string ExcelNumberPattern(std::string_view QlikPattern, std::string_view Dec,
                               std::string_view Thou);

// How a workbook holds each value of a column: a number cell where the
// value's text is what its number shows (its own number text, or the text
// of the field's format, which the cell's format then shows), a date cell
// for such a value of a date field, a text cell for everything else.
struct TWorkbookColumn {
  enum : std::uint8_t { kText = 0, kNumber = 1, kNumberFormatted = 2, kDate = 3 };
  std::vector<std::uint8_t> Kind;  // per dictionary entry
  std::string Format;              // of kNumberFormatted and kDate cells
};
std::vector<TWorkbookColumn> WorkbookColumns(const TDatArray& DD,
                                             const std::vector<TColumnValues>& Values);

// What a column's values are in a typed target (SQL, SQLite, JSON,
// Parquet), chosen from the distinct values its rows hold: a kind holds the
// column while every value's text is what that kind writes back (an integer
// its digits, a real its own text, a date its ISO text), else it is text.
enum class TValueKind { Integer, BigInt, Double, Date, Timestamp, Text };

struct TValueColumn {
  TValueKind Kind = TValueKind::Text;
  std::size_t Width = 1;  // of a text column, in characters
  bool Long = false;      // SQL: a text column too wide for a VARCHAR in MySQL's row
};
TValueColumn ChooseValueColumn(const TQvdField& f, const TColumnValues& v);

// "YYYY-MM-DD", or with WithTime "YYYY-MM-DD hh:mm:ss.fff", of a day serial.
std::string IsoDateText(double Serial, bool WithTime);

struct TExportSource;
// The table's name, or the target file's base name when it has none: a
// database table needs one.
std::string TableNameOf(const TExportSource& S);

// Refuses, before anything is written, a table without fields for a format
// whose rows or tables need at least one (`Holder` says what: "a SQLite
// table").
void RefuseTableWithoutFields(const TExportSource& S, const char* Holder);

// An SQL identifier in standard double quotes (a quote inside doubled), as
// SQLite, PostgreSQL and MySQL with ANSI_QUOTES read it.
std::string SqlName(std::string_view Name);

}  // namespace vyro
