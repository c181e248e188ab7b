// What the field metadata dialog shows for one cell: the cell's value and
// how it is made up, and the statistics and descriptor of its column.
#pragma once

#include <cstdint>
#include <string>

#include "QvDocument.h"

namespace vyro {

struct TFieldProps {
  std::string FieldName;
  std::string SelectedValue;
  std::string Length;
  std::string LeadingSpaces;
  std::string TrailingSpaces;
  std::string SelectedValueCount;
  std::string DataType;
  std::string UniqueValues;
  std::string NullValues;
  std::string Uniqness;
  std::string Bitwidth;
  std::string SizeBytes;
  std::string XMLType;
  std::string Tags;
  std::string Comments;
};

// Characters of a UTF-8 text as the grid counts them (UTF-16 code units),
// and the blanks (U+0020) at its start and end; a text of blanks only has
// both equal to its length.
std::int64_t TextLength(const std::string& Text);
std::int64_t LeadingBlanks(const std::string& Text);
std::int64_t TrailingBlanks(const std::string& Text);
// Unique / Rows * 100 rounded to hundredths (a half to the even one), in
// its shortest decimal form with the decimal separator, and "%".
std::string UniqnessText(std::int64_t Unique, std::int64_t Rows, char DecimalSeparator);

// The properties of the cell at grid row GridRow and grid column GridCol
// (row 0 is the header, column 0 the row numbers; Row maps a grid row to
// the model row). False, with nothing filled, for a load or save running,
// an empty table, the header, the row numbers or a cell outside the table.
bool FieldProps(TQvDocument& Doc, std::int64_t GridRow, std::int32_t GridCol, TFieldProps& Out,
                std::int64_t ModelRow = -1);

}  // namespace vyro
