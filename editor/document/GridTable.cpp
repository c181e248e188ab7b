/*
 * Builds small tables of typed cells and writes them out as delimited text, RTF, HTML or
 * workbooks. ExportGridTable picks the path: the text formats are first built whole in memory and
 * then written through a replacement file, while workbooks go row by row into an export sink. In
 * the text formats the column names fix the width, so short rows are filled up and surplus cells
 * are left out. Each cell carries both its value and its shown text, and WorkbookCellOf decides
 * which of them a workbook gets.
 */
#include "GridTable.h"

#include <cmath>
#include <cstdio>

#include "FileSys.h"
#include "keltools.h"

namespace vyro {

TGridCell TGridCell::Str(std::string Text) {
  TGridCell c;
  c.Kind = TTypedCell::TKind::Text;
  c.Text = std::move(Text);
  return c;
}

// Value and Shown are kept side by side without a check that they agree; WorkbookCellOf compares
// them later.
TGridCell TGridCell::Num(double Value, std::string Shown) {
  TGridCell c;
  c.Kind = TTypedCell::TKind::Number;
  c.Number = Value;
  c.Text = std::move(Shown);
  return c;
}

// The day serial shares the Number field with plain numbers, so Kind has to be looked at before
// Number is read.
TGridCell TGridCell::Date(double DaySerial, std::string Shown) {
  TGridCell c;
  c.Kind = TTypedCell::TKind::Date;
  c.Number = DaySerial;
  c.Text = std::move(Shown);
  return c;
}

bool TGridTable::AlignRight(std::size_t Row, std::size_t Col) const {
  // RightAligned may be shorter than the column list; columns past its end fall through to the
  // test by cell kind.
  if (Col < RightAligned.size() && RightAligned[Col]) return true;
  if (Row >= Rows.size() || Col >= Rows[Row].size()) return false;
  const auto k = Rows[Row][Col].Kind;
  return k == TTypedCell::TKind::Number || k == TTypedCell::TKind::Date;
}

const std::vector<std::string>& GridExportFilters() {
  // A filter's position plus one is its TGridExportFormat value, for example the fourth entry and
  // Xlsx = 4, so the two lists have to change together.
  static const std::vector<std::string> filters{
      "Comma delimited (*.csv)",  "Tab delimited (*.tab)",    "Microsoft Excel (*.xls)",
      "Microsoft Excel (*.xlsx)", "Rich Text Format (*.rtf)", "Html (*.html)"};
  return filters;
}

namespace {

void AppendQuoted(std::string& out, const std::string& t) {
  out += '"';
  for (char c : t) {
    // The text a"b comes out as "a""b".
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// RTF is 7-bit: braces and backslashes are escaped, tabs and line breaks
// become their control words, every other character past ASCII its UTF-16
// units as \uN with "?" for readers that cannot show it.
void AppendRtfText(std::string& out, const std::string& t) {
  for (char16_t u : Utf8ToUtf16(t)) {
    switch (u) {
      case u'\\':
        out += "\\\\";
        break;
      case u'{':
        out += "\\{";
        break;
      case u'}':
        out += "\\}";
        break;
      case u'\t':
        out += "\\tab ";
        break;
      case u'\n':
        out += "\\line ";
        break;
      // Dropped because the line feed already yields the break; CR LF would otherwise count twice.
      case u'\r':
        break;
      default:
        if (u < 0x80) {
          out += static_cast<char>(u);
        } else {
          out += "\\u" + std::to_string(static_cast<std::int16_t>(u)) + "?";
        }
    }
  }
}

void WriteWholeFile(const std::string& FileName, const std::string& Bytes) {
  TReplacementFile target(FileName);
  {
    // The inner block ends the file object's life before Commit, so the replacement happens with
    // the file closed. An exception in here skips Commit.
    fs::File f(target.TempName(), fs::OpenMode::CreateTruncate);
    f.Write(Bytes.data(), Bytes.size());
    f.Close();
  }
  target.Commit();
}

}  // namespace

std::string GridToDelimited(const TGridTable& T, char Separator) {
  std::string out;
  for (std::size_t i = 0; i < T.Names.size(); ++i) {
    if (i) out += Separator;
    AppendQuoted(out, T.Names[i]);
  }
  out += "\r\n";
  for (const auto& row : T.Rows) {
    for (std::size_t i = 0; i < T.Names.size(); ++i) {
      if (i) out += Separator;
      // A null leaves nothing between the separators, whereas an empty text still gets its pair of
      // quotes, so the two stay distinguishable.
      if (i < row.size() && row[i].Kind != TTypedCell::TKind::Empty) AppendQuoted(out, row[i].Text);
    }
    out += "\r\n";
  }
  return out;
}

std::string GridToRtf(const TGridTable& T) {
  // Columns of 1.25 inches (1800 twips): the reader widens none by itself.
  std::string row;
  row += "\\trowd\\trgaph70";
  // Each \cellx gives a cell's right edge measured from the table's left, not its width: 1800,
  // 3600, 5400 and so on.
  for (std::size_t i = 0; i < T.Names.size(); ++i)
    row += "\\cellx" + std::to_string(1800 * (i + 1));
  row += "\r\n";
  // \fs counts half points, so 16 is an 8-point font.
  std::string out = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Tahoma;}}\\f0\\fs16\r\n";
  out += row;
  for (const std::string& name : T.Names) {
    out += "\\pard\\intbl\\b ";
    AppendRtfText(out, name);
    out += "\\b0\\cell\r\n";
  }
  out += "\\row\r\n";
  for (std::size_t r = 0; r < T.Rows.size(); ++r) {
    const auto& cells = T.Rows[r];
    // RTF has no table object, only rows, so the column definition is repeated in front of every
    // one.
    out += row;
    for (std::size_t i = 0; i < T.Names.size(); ++i) {
      const bool right = T.AlignRight(r, i);
      // \pard resets the paragraph, which keeps \qr of one cell from carrying over into the next.
      out += right ? "\\pard\\intbl\\qr " : "\\pard\\intbl ";
      // A missing cell still gets its \cell below, since the number of cells has to match the
      // \cellx edges.
      if (i < cells.size()) AppendRtfText(out, cells[i].Text);
      out += "\\cell\r\n";
    }
    out += "\\row\r\n";
  }
  out += "\\pard\r\n}\r\n";
  return out;
}

std::string GridToHtml(const TGridTable& T, const std::string& Title) {
  std::string out = "<!DOCTYPE html>\r\n<html>\r\n<head>\r\n<meta charset=\"utf-8\">\r\n<title>";
  AppendMarkupText(out, Title, kHtmlText);
  out +=
      "</title>\r\n</head>\r\n<body>\r\n<table border=\"1\" cellspacing=\"0\" "
      "cellpadding=\"2\">\r\n<tr>";
  for (const std::string& name : T.Names) {
    out += "<th>";
    AppendMarkupText(out, name, kHtmlText);
    out += "</th>";
  }
  out += "</tr>\r\n";
  for (std::size_t r = 0; r < T.Rows.size(); ++r) {
    const auto& cells = T.Rows[r];
    out += "<tr>";
    for (std::size_t i = 0; i < T.Names.size(); ++i) {
      const bool right = T.AlignRight(r, i);
      out += right ? "<td align=\"right\">" : "<td>";
      if (i < cells.size()) AppendMarkupText(out, cells[i].Text, kHtmlText);
      out += "</td>";
    }
    out += "</tr>\r\n";
  }
  out += "</table>\r\n</body>\r\n</html>\r\n";
  return out;
}

TTypedCell WorkbookCellOf(const TGridCell& C) {
  TTypedCell out;
  out.Kind = C.Kind;
  out.Number = C.Number;
  if (C.Kind == TTypedCell::TKind::Number) {
    // A number cell shows what the grid shows, or the cell keeps the text; a
    // count the grid leaves blank is still a count.
    const double v = C.Number;
    // An empty text passes here too, so a count of 0 shown as a blank is stored as the number 0.
    if (std::isfinite(v) && (C.Text.empty() || C.Text == FloatToStrGeneral(v))) return out;
    // The order of the tests matters: the value is known to be finite, whole and below 9e15 before
    // the cast to 64 bits. That bound also lies under 2^53, up to which a double holds every whole
    // number exactly.
    if (std::isfinite(v) && v == std::trunc(v) && std::fabs(v) < 9e15 &&
        C.Text == FormatCount(static_cast<std::int64_t>(v))) {
      out.Format = "#,##0";
      return out;
    }
    // A value of 3.14159 shown as "3.14" ends here and is stored as the text "3.14".
    out.Kind = TTypedCell::TKind::Text;
  }
  if (out.Kind == TTypedCell::TKind::Text) out.Text = C.Text;
  return out;
}

void WriteTypedWorkbook(const TGridTable& T, const std::string& FileName, bool Xlsx) {
  TExportSource s;
  s.FileName = FileName;
  s.Names = T.Names;
  s.RowCount = static_cast<std::int64_t>(T.Rows.size());
  std::unique_ptr<TExportSink> sink = Xlsx ? OpenXlsxExport(s) : OpenXlsExport(s);
  std::vector<TTypedCell> cells;
  for (const auto& row : T.Rows) {
    // The buffer is reused between rows. Each element is assigned a whole new cell, so no format
    // or text survives from the row before. Rows keep their own length here and are not fitted to
    // the names.
    cells.resize(row.size());
    for (std::size_t i = 0; i < row.size(); ++i) cells[i] = WorkbookCellOf(row[i]);
    sink->WriteTypedRow(cells);
  }
  sink->Close();
}

void ExportGridTable(const TGridTable& T, const std::string& FileName, TGridExportFormat Format,
                     const std::string& Title) {
  switch (Format) {
    case TGridExportFormat::Csv:
      WriteWholeFile(FileName, GridToDelimited(T, ','));
      break;
    case TGridExportFormat::Tab:
      WriteWholeFile(FileName, GridToDelimited(T, '\t'));
      break;
    case TGridExportFormat::Xls:
      WriteTypedWorkbook(T, FileName, false);
      break;
    case TGridExportFormat::Xlsx:
      WriteTypedWorkbook(T, FileName, true);
      break;
    case TGridExportFormat::Rtf:
      WriteWholeFile(FileName, GridToRtf(T));
      break;
    case TGridExportFormat::Html:
      // Only the HTML page uses Title; the other formats ignore it.
      WriteWholeFile(FileName, GridToHtml(T, Title));
      break;
  }
}

}  // namespace vyro
