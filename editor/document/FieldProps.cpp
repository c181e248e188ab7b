/*
 * Turns one grid cell and its column into the strings a dialog shows. FieldProps checks the
 * position, waits for the statistics, then fills a local record from the cell's text and the
 * column's descriptor, with the small text functions supplying lengths, blank counts and the
 * percentage. The record reaches the caller only in the last step, so a refused call leaves Out as
 * it was.
 */
#include "FieldProps.h"

#include <cfenv>
#include <cmath>
#include <cstdio>

#include "keltools.h"

namespace vyro {

std::int64_t TextLength(const std::string& Text) {
  std::int64_t n = 0;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    const auto b = static_cast<unsigned char>(Text[i]);
    // Continuation bytes add nothing, so a character is counted once, at its lead byte: "é" is two
    // bytes but one unit.
    if ((b & 0xC0) == 0x80) continue;
    // Four-byte sequences lie beyond the basic plane: two UTF-16 units.
    n += b >= 0xF0 ? 2 : 1;
  }
  return n;
}

std::int64_t LeadingBlanks(const std::string& Text) {
  const std::size_t i = Text.find_first_not_of(' ');
  return i == std::string::npos ? static_cast<std::int64_t>(Text.size())
                                : static_cast<std::int64_t>(i);
}

std::int64_t TrailingBlanks(const std::string& Text) {
  const std::size_t i = Text.find_last_not_of(' ');
  // For "ab" and two blanks the last other character is at 1, so 4 - 1 - 1 = 2.
  return i == std::string::npos ? static_cast<std::int64_t>(Text.size())
                                : static_cast<std::int64_t>(Text.size() - 1 - i);
}

std::string UniqnessText(std::int64_t Unique, std::int64_t Rows, char DecimalSeparator) {
  // Without rows the division is skipped and the result is "0%".
  const double q = Rows > 0 ? static_cast<double>(Unique) / static_cast<double>(Rows) * 100 : 0;
  // Hundredths, a half going to the even neighbour.
  const int mode = std::fegetround();
  // nearbyint follows the thread's rounding mode, so the mode is set for this one call and then
  // put back for the caller.
  std::fesetround(FE_TONEAREST);
  const double hundredths = std::nearbyint(q * 100);
  std::fesetround(mode);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", hundredths / 100);
  std::string s = buf;
  while (!s.empty() && s.back() == '0') s.pop_back();
  // The zeros stop at the point, so "100.00" shrinks to "100" and not to "1".
  if (!s.empty() && s.back() == '.') s.pop_back();
  const std::size_t dot = s.find('.');
  if (dot != std::string::npos) s[dot] = DecimalSeparator;
  return s + "%";
}

bool FieldProps(TQvDocument& Doc, std::int64_t GridRow, std::int32_t GridCol, TFieldProps& Out,
                std::int64_t ModelRow) {
  TDatArray& dd = Doc.DD();
  if (Doc.Busy() || dd.RowCount() == 0 || GridRow < 1 || GridCol < 1 || GridRow > dd.RowCount() ||
      GridCol > dd.FieldsCount())
    return false;
  // A negative ModelRow means an unmapped grid, where grid row 1 is model row 0. A mapped row has
  // not been checked yet, hence the second bound test.
  const std::int64_t row = ModelRow >= 0 ? ModelRow : GridRow - 1;
  if (row >= dd.RowCount()) return false;
  const std::int32_t col = GridCol - 1;
  // The use and null counts read below come from the statistics, so this wait has to precede them.
  Doc.WaitForStatistics();
  const TQvdField& f = *dd.FP()[static_cast<std::size_t>(col)];
  const std::string value = dd.GetCellValue(row, col);
  TFieldProps p;
  p.FieldName = f.FieldName;
  p.SelectedValue = value;
  p.Length = std::to_string(TextLength(value));
  p.LeadingSpaces = std::to_string(LeadingBlanks(value));
  p.TrailingSpaces = std::to_string(TrailingBlanks(value));
  p.SelectedValueCount = std::to_string(dd.GetCellValuesCount(row, col));
  p.DataType = dd.GetDataType(row, col);
  const std::int64_t unique = static_cast<std::int64_t>(f.Values.Count()) - f.NumberOfUnusedValues;
  p.UniqueValues = std::to_string(unique);
  p.NullValues = std::to_string(f.NumberOfNulls);
  p.Uniqness = UniqnessText(unique, dd.RowCount(), FormatSettings().DecimalSeparator);
  p.Bitwidth = std::to_string(f.BitWidth);
  p.SizeBytes = std::to_string(f.FieldLength);
  p.XMLType = f.FTypeName;
  p.Tags = f.Tags;
  p.Comments = f.Comment;
  Out = std::move(p);
  return true;
}

}  // namespace vyro
