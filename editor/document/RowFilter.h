// The column filter: which rows of the table the grid shows. Each filtered
// column has a check list over its dictionary entries (and NULL) or a
// condition on the cell text; a row is shown when every filtered column
// lets it through. The result is the row map between the grid and the
// model: the model rows shown, in table order.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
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

// How a cell stands to the operand a filter compares it with.
enum class TCompareOp { Equal, NotEqual, Less, LessOrEqual, Greater, GreaterOrEqual };
// The one comparison of every filter of the program (the table's column
// filters and the filter rows of the read-only grids): numbers compare as
// numbers when both sides are numbers (the locale's decimal separator or a
// point), texts without letter case (a to z as A to Z). An empty cell is
// neither larger nor smaller than anything, and a text neither above nor
// below a number (nor equal to one). CellNumber: the cell's number when the
// caller knows it (a grid cell shown as "1,000"); else the text is read.
bool CompareAccepts(TCompareOp Op, const std::string& Operand, const std::string& Text,
                    std::optional<double> CellNumber = std::nullopt);

// A condition on one cell text. Letter case is ignored (a to z); Equal,
// Not equal, Larger and Smaller are CompareAccepts. NULL is the empty text.
bool FilterAccepts(TFilterKind Kind, const std::string& Operand, const std::string& Text);

// One dictionary entry in the value list: its text and the cells using it.
struct TFilterValue {
  std::int32_t Entry;  // -1: NULL
  std::int64_t Count;
};
// The column's values sorted by text (NULL first when the column has any),
// with their counts; entries no cell uses are left out.
std::vector<TFilterValue> FilterValues(TDatArray& DD, std::int32_t Col);
// The entries From .. To - 1 of a dictionary in the order of their texts'
// bytes, equal texts by entry. Empty when Stop was set meanwhile.
std::vector<std::int32_t> SortedEntries(const TKelBinaryTree& Values, std::int32_t From,
                                        std::int32_t To, const std::atomic<bool>* Stop = nullptr);
// FilterValues from entries already in text order, with the counts of now
// (the statistics must be settled).
std::vector<TFilterValue> FilterValuesInOrder(const TDatArray& DD, std::int32_t Col,
                                              const std::vector<std::int32_t>& Order);
// Two lists of entries in text order as one.
std::vector<std::int32_t> MergeEntries(const TKelBinaryTree& Values,
                                       const std::vector<std::int32_t>& A,
                                       const std::vector<std::int32_t>& B);

// The fields' values in text order for the filter's value lists. Ordering
// a dictionary of millions of texts takes a second or more, and the list
// must open at once: the large fields are ordered on the document's
// executor ahead of time, one after another, and whatever edits add to a
// dictionary is merged in when the list is asked for. The counts are the
// table's at that moment. Owner thread only.
class TValueOrders {
 public:
  // Smaller dictionaries are ordered when their list is asked for.
  static constexpr std::int32_t kAtOnce = 1 << 16;
  explicit TValueOrders(TQvDocument& Doc, std::int32_t AtOnce = kAtOnce);
  ~TValueOrders();
  TValueOrders(const TValueOrders&) = delete;
  TValueOrders& operator=(const TValueOrders&) = delete;
  // A new table: the old orders go, and the large fields' are started.
  void Reset();
  // A new table: the old orders go; none are started.
  void Drop();
  // Starts ordering the large fields that have no order or one far behind
  // their dictionary (a change to the table stops a job under way; this
  // starts it again). Nothing while the document is busy. True while a job
  // is under way.
  bool Prepare();
  // The column's values as FilterValues gives them; null while its order
  // is still being made, or the counts of a load are.
  std::shared_ptr<const std::vector<TFilterValue>> List(std::int32_t Col);

 private:
  struct TState;
  TQvDocument& FDoc;
  std::size_t FAtOnce;
  // Shared with the job, which may finish after a new table came.
  std::shared_ptr<TState> FState;
};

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
