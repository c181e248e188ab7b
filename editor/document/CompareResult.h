// TCompareResult: what the compare tab shows of a comparison, kept as row
// pairs and marks of the changed cells, never as copies of the tables: the
// cells themselves are read from the two documents. The tab's rows are the
// first table's rows in their order, each beside its match in the second
// (none: removed), then the second table's rows that match none (added).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "GridTable.h"
#include "TableCompare.h"

namespace vyro {

enum class TRowState : std::uint8_t { Same, Changed, Removed, Added };

// A place the walk over the differences stops at: a changed cell (Pair: the
// compared field), or a whole added or removed row (Pair -1).
struct TDiffStop {
  std::int64_t Row = -1;
  std::int32_t Pair = -1;
  bool operator==(const TDiffStop&) const = default;
};

class TCompareResult : public TCompareSink {
 public:
  void Changed(std::int64_t RowA, std::int64_t RowB,
               const std::vector<TCellChange>& Cells) override;
  void Added(std::int64_t RowB) override;
  void Removed(std::int64_t RowA) override;
  // After TTableCompare::Run: the tables' sizes, the counts and, with key
  // fields, the second table's row of each of the first's (TCompareOptions::
  // Matches); without them rows pair by their place.
  void Finish(std::int64_t RowsA, std::int64_t RowsB, const TCompareCounts& Counts,
              std::vector<std::int32_t> Matches, bool ByKey);

  const TCompareCounts& Counts() const { return FCounts; }
  std::int64_t RowCount() const { return FRowsA + static_cast<std::int64_t>(FAdded.size()); }
  // The table's row shown in a row of the tab (Side 0: the first table),
  // or -1 where that table has none.
  std::int64_t TableRow(int Side, std::int64_t Row) const;
  TRowState State(std::int64_t Row) const;
  // How the cell of a changed row differs; nothing for an equal cell.
  std::optional<TCellDifference> Cell(std::int64_t Row, std::int32_t Pair) const;
  // The difference after (before) At in the tab's order: the rows from top
  // to bottom, a changed row's cells from left to right. {-1, -1} is before
  // the first, {RowCount(), 0} after the last. False when there is none.
  bool NextStop(TDiffStop& At) const;
  bool PreviousStop(TDiffStop& At) const;

  // The differences as a table (key, field, old, new, kind): a line per
  // changed cell, and per compared field of an added or removed row. The
  // key is the key fields' texts, or the row's number without a key.
  TGridTable DifferenceTable(const TTableCompare& Compare) const;

 private:
  struct TChangedCell {
    std::int64_t RowA;
    std::int32_t Pair;
    TCellDifference What;
  };
  std::vector<TChangedCell> FCells;  // by row of A, then field
  std::vector<std::int64_t> FRemoved;
  std::vector<std::int64_t> FAdded;
  std::vector<std::int32_t> FMatches;  // with a key
  std::int64_t FRowsA = 0, FRowsB = 0;
  bool FByKey = false;
  TCompareCounts FCounts;

  std::vector<TChangedCell>::const_iterator CellsFrom(std::int64_t RowA) const;
};

// The default key of a comparison: the first field of the first table (in
// its order) that the second table has too and whose values are unique and
// never NULL in both; empty when no field is.
std::vector<std::string> DefaultCompareKey(const TDatArray& A, const TDatArray& B);

}  // namespace vyro
