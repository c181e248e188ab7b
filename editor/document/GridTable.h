// A small table as a read-only grid shows it (the metadata dialog's lists),
// and the files it can be exported to: delimited text, rich text, HTML and
// typed workbooks. Each cell carries the text the grid shows and the value a
// workbook stores.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ExportSink.h"

namespace vyro {

struct TGridCell {
  std::string Text;                                   // as displayed; empty for a null
  TTypedCell::TKind Kind = TTypedCell::TKind::Empty;  // Empty: a null
  double Number = 0;                                  // a Number's value, a Date's day serial

  static TGridCell Null() { return {}; }
  static TGridCell Str(std::string Text);
  static TGridCell Num(double Value, std::string Shown);
  static TGridCell Date(double DaySerial, std::string Shown);
};

struct TGridTable {
  std::vector<std::string> Names;  // the columns' display names
  std::vector<std::vector<TGridCell>> Rows;
  // Text columns shown right-aligned like numbers (percentages); numbers
  // and dates are right-aligned anyway.
  std::vector<bool> RightAligned;

  bool AlignRight(std::size_t Row, std::size_t Col) const;
};

// The grid export's formats, in the order of its save dialog's filters.
enum class TGridExportFormat { Csv = 1, Tab = 2, Xls = 3, Xlsx = 4, Rtf = 5, Html = 6 };

// The save dialog's filter of the grid export, in that order.
const std::vector<std::string>& GridExportFilters();

// Delimited text: the display names, then one line per row; every value in
// double quotes with a quote inside doubled, a null as nothing at all, lines
// ended by CR LF. UTF-8 without a byte-order mark.
std::string GridToDelimited(const TGridTable& T, char Separator);
// A rich-text table: the names in bold, one table row per row.
std::string GridToRtf(const TGridTable& T);
// An HTML page holding one table: the names as header cells; numbers and
// dates right-aligned.
std::string GridToHtml(const TGridTable& T, const std::string& Title);

// Writes the table to FileName in the format (a workbook's sheet "Data",
// numbers as numbers, dates as dates shown "dd/mm/yyyy", texts as texts),
// replacing the file only once the new one is complete.
void ExportGridTable(const TGridTable& T, const std::string& FileName, TGridExportFormat Format,
                     const std::string& Title = {});

// The workbook cell of a grid cell: a number only where the number shows as
// the grid's text (its own number text, grouped "#,##0", or a blank), else
// the text; a date a date cell shown "dd/mm/yyyy".
TTypedCell WorkbookCellOf(const TGridCell& C);

// The typed rows of a workbook: row 1 the names, then one per table row.
void WriteTypedWorkbook(const TGridTable& T, const std::string& FileName, bool Xlsx);

}  // namespace vyro
