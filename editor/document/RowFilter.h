// The column filter: which rows of the table the grid shows. Each filtered
// column has a check list over its dictionary entries (and NULL) or a
// condition on the cell text; a row is shown when every filtered column
// lets it through. The result is the row map between the grid and the
// model: the model rows shown, in table order.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "DatArray.h"
#include "QvDocument.h"

namespace vyro {

enum class TFilterKind {
  None,  // the check list decides
  StartsWith,
  EndsWith,
  Contains,
  NotContains,
  Equal,
  NotEqual,
  LargerThan,
  SmallerThan,
};
// The drop-down's names of the kinds ("Starts with", ...), None excluded.
const char* FilterKindName(TFilterKind Kind);

struct TColumnFilter {
  TFilterKind Kind = TFilterKind::None;
  std::string Text;  // the condition's operand
  // The check list: one flag per dictionary entry (entries past the end,
  // added by later edits, pass) and one for NULL.
  std::vector<std::uint8_t> Checked;
  bool NullChecked = true;
};

// A condition on one cell text. Letter case is ignored (a to z); Larger and
// Smaller compare as numbers when both sides are numbers, else as texts.
// NULL is the empty text.
bool FilterAccepts(TFilterKind Kind, const std::string& Operand, const std::string& Text);

// One dictionary entry in the value list: its text and the cells using it.
struct TFilterValue {
  std::int32_t Entry;  // -1: NULL
  std::int64_t Count;
};
// The column's values sorted by text (NULL first when the column has any),
// with their counts; entries no cell uses are left out.
std::vector<TFilterValue> FilterValues(TDatArray& DD, std::int32_t Col);

class TRowFilter {
 public:
  bool Active() const { return !FColumns.empty(); }
  // Filters by field position in the QVD object, so that moving a column
  // keeps its filter.
  const std::map<std::int32_t, TColumnFilter>& Columns() const { return FColumns; }
  void Set(std::int32_t FieldPos, TColumnFilter Filter) { FColumns[FieldPos] = std::move(Filter); }
  void Clear(std::int32_t FieldPos) { FColumns.erase(FieldPos); }
  void ClearAll() { FColumns.clear(); }
  // The model rows that every filter lets through, in order. Columns no
  // longer shown are ignored. Cancel is polled; a cancelled run returns an
  // empty list. Chunks of rows run on the executor when there is one.
  std::vector<std::int64_t> Apply(const TDatArray& DD, const TExecutor& Executor = {},
                                  const std::atomic<bool>* Cancel = nullptr) const;

 private:
  std::map<std::int32_t, TColumnFilter> FColumns;
};

// The commands on a filtered view, over the model rows the grid shows
// (Rows, in grid order): Copy copies the visible rows of the columns;
// Delete Rows deletes the given rows as one step of the history; Paste
// puts its lines into the visible rows from grid row Top on, and the lines
// past the last visible row below the table's last row.
std::string CopyVisible(const TQvDocument& Doc, const std::vector<std::int64_t>& Rows,
                        std::int32_t Left, std::int32_t Right, bool WithNames = false);
bool DeleteVisibleRows(TQvDocument& Doc, std::vector<std::int64_t> Rows);
void PasteVisible(TQvDocument& Doc, const std::vector<std::int64_t>& Rows, std::int64_t Top,
                  std::int32_t Left, const std::string& Text);

}  // namespace vyro
