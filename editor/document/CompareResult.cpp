/*
 * Collects the differences a comparison reports and presents them as one list of rows: the first
 * table's rows, followed by the rows found only in the second. Changed, Added and Removed fill
 * three lists while the comparison runs, and Finish then supplies the row counts and matches that
 * the queries depend on. Lookups and the walk from stop to stop use binary search, so changed
 * cells must arrive in order of row and pair, and removed rows in ascending order. A separate
 * function guesses a key field for comparing two tables.
 */
#include "CompareResult.h"

#include <algorithm>
#include <tuple>

namespace vyro {

void TCompareResult::Changed(std::int64_t RowA, std::int64_t /*RowB*/,
                             const std::vector<TCellChange>& Cells) {
  // RowB is not kept, since TableRow can work it out from RowA after Finish.
  for (const TCellChange& c : Cells) FCells.push_back({RowA, c.Pair, c.What});
}

void TCompareResult::Added(std::int64_t RowB) { FAdded.push_back(RowB); }

void TCompareResult::Removed(std::int64_t RowA) { FRemoved.push_back(RowA); }

void TCompareResult::Finish(std::int64_t RowsA, std::int64_t RowsB, const TCompareCounts& Counts,
                            std::vector<std::int32_t> Matches, bool ByKey) {
  FRowsA = RowsA;
  FRowsB = RowsB;
  FCounts = Counts;
  FMatches = std::move(Matches);
  FByKey = ByKey;
  // Rows in order: the rows past the shorter table come after the pairs,
  // and the sink hears them in the tables' order already.
}

// Turns a row of the combined list into a row of one table, or -1 when that table has none. With
// FRowsA 5 and FAdded {2, 7}, row 6 is FAdded[1]: row 7 of the second table and -1 for the first.
// Below FRowsA the second table's row comes from FMatches when comparing by key, else it has the
// same number if that table is long enough.
std::int64_t TCompareResult::TableRow(int Side, std::int64_t Row) const {
  if (Row < 0 || Row >= RowCount()) return -1;
  if (Row >= FRowsA) return Side == 0 ? -1 : FAdded[static_cast<std::size_t>(Row - FRowsA)];
  if (Side == 0) return Row;
  if (FByKey) return FMatches[static_cast<std::size_t>(Row)];
  return Row < FRowsB ? Row : -1;
}

std::vector<TCompareResult::TChangedCell>::const_iterator TCompareResult::CellsFrom(
    std::int64_t RowA) const {
  // Gives the first changed cell of RowA or, if it has none, of the next row that has one, so
  // callers must check the row they get.
  return std::lower_bound(FCells.begin(), FCells.end(), RowA,
                          [](const TChangedCell& c, std::int64_t r) { return c.RowA < r; });
}

TRowState TCompareResult::State(std::int64_t Row) const {
  // Must be tested first: an added row has a valid row in the second table and would otherwise
  // pass for one of the first table's rows. Row is not checked against the end of the list, so it
  // has to be in range.
  if (Row >= FRowsA) return TRowState::Added;
  if (TableRow(1, Row) < 0) return TRowState::Removed;
  const auto it = CellsFrom(Row);
  return it != FCells.end() && it->RowA == Row ? TRowState::Changed : TRowState::Same;
}

std::optional<TCellDifference> TCompareResult::Cell(std::int64_t Row, std::int32_t Pair) const {
  // Added rows have no cell entries; only State tells that they differ.
  if (Row < 0 || Row >= FRowsA) return std::nullopt;
  for (auto it = CellsFrom(Row); it != FCells.end() && it->RowA == Row; ++it)
    if (it->Pair == Pair) return it->What;
  return std::nullopt;
}

// Moves At to the nearest stop strictly after it, ordered by row and then pair, with pair -1 for a
// whole row. Each list offers its first candidate and the smallest wins: from {3, 1}, a changed
// cell {3, 2} beats a removed row 4. At stays unchanged when there is no further stop. To start
// before everything, give a negative row, because a removed row 0 is not found from row 0.
bool TCompareResult::NextStop(TDiffStop& At) const {
  // A whole row's stop comes before any cell of a later row; a row is
  // either changed or added or removed, so the three lists never tie.
  const auto after = [&](std::int64_t r, std::int32_t p) {
    return std::tie(r, p) > std::tie(At.Row, At.Pair);
  };
  std::optional<TDiffStop> best;
  const auto take = [&](TDiffStop s) {
    if (!best || std::tie(s.Row, s.Pair) < std::tie(best->Row, best->Pair)) best = s;
  };
  // Starts at the current row's own cells, as a later pair in that row may be the next stop. The
  // max lets a negative start row begin at row 0.
  for (auto it = CellsFrom(std::max<std::int64_t>(At.Row, 0)); it != FCells.end(); ++it)
    if (after(it->RowA, it->Pair)) {
      take({it->RowA, it->Pair});
      break;
    }
  const auto removed = std::upper_bound(FRemoved.begin(), FRemoved.end(), At.Row);
  if (removed != FRemoved.end()) take({*removed, -1});
  // Every row from FRowsA on is a stop, so no search is needed: with FRowsA 10, row 4 leads to 10
  // and row 11 to 12.
  const std::int64_t firstAdded = std::max(FRowsA, At.Row + 1);
  if (firstAdded < RowCount()) take({firstAdded, -1});
  if (!best) return false;
  At = *best;
  return true;
}

// The mirror of NextStop: each list offers its last candidate before At and the largest wins.
bool TCompareResult::PreviousStop(TDiffStop& At) const {
  const auto before = [&](std::int64_t r, std::int32_t p) {
    return std::tie(r, p) < std::tie(At.Row, At.Pair);
  };
  std::optional<TDiffStop> best;
  const auto take = [&](TDiffStop s) {
    if (!best || std::tie(s.Row, s.Pair) > std::tie(best->Row, best->Pair)) best = s;
  };
  // Starts just past the current row's cells and steps back, so earlier pairs of that row are seen
  // first. Limiting the row to FRowsA before adding 1 keeps a very large At.Row from overflowing.
  for (auto it = CellsFrom(std::min(At.Row, FRowsA) + 1); it != FCells.begin();) {
    --it;
    if (before(it->RowA, it->Pair)) {
      take({it->RowA, it->Pair});
      break;
    }
  }
  const auto removed = std::lower_bound(FRemoved.begin(), FRemoved.end(), At.Row);
  // The search found the first removed row not below At.Row, so the one before it is the nearest
  // earlier one.
  if (removed != FRemoved.begin()) take({*std::prev(removed), -1});
  // With FRowsA 10 and 13 rows in all, row 12 leads back to 11; row 10 gives 9, which is no added
  // row and is dropped by the next test.
  const std::int64_t lastAdded = std::min(RowCount(), At.Row) - 1;
  if (lastAdded >= FRowsA) take({lastAdded, -1});
  if (!best) return false;
  At = *best;
  return true;
}

// Makes one line per changed cell, and for a removed or added row one line per field pair with the
// absent side null. Compare must be the comparison that filled this result, because the stored
// rows and pair numbers index into it.
TGridTable TCompareResult::DifferenceTable(const TTableCompare& Compare) const {
  TGridTable t;
  t.Names = {"Key", "Field", "Old", "New", "Kind"};
  const auto cell = [&](int Side, std::int64_t Row, const TTableCompare::TPair& P) {
    return Compare.IsNull(Side, Row, P) ? TGridCell::Null()
                                        : TGridCell::Str(std::string(Compare.Text(Side, Row, P)));
  };
  const auto key = [&](int Side, std::int64_t Row) {
    // Without key fields a row is named by its number counted from 1. With them the values are
    // joined, so 7 and a null give "7, NULL".
    if (Compare.KeyPairs().empty()) return TGridCell::Str("row " + std::to_string(Row + 1));
    std::string k;
    for (const TTableCompare::TPair& p : Compare.KeyPairs()) {
      if (!k.empty()) k += ", ";
      k += Compare.IsNull(Side, Row, p) ? std::string("NULL")
                                        : std::string(Compare.Text(Side, Row, p));
    }
    return TGridCell::Str(k);
  };
  const auto& pairs = Compare.Pairs();
  std::size_t removed = 0;
  // In the tab's order: the first table's rows (changed or removed), then
  // the added ones.
  for (auto it = FCells.begin(); it != FCells.end() || removed < FRemoved.size();) {
    // Merges two ascending lists: with changed cells in rows 1 and 3 and row 2 removed, the lines
    // come out as 1, 2, 3. Once the cells run out, the remaining removed rows follow.
    if (removed < FRemoved.size() && (it == FCells.end() || FRemoved[removed] < it->RowA)) {
      const std::int64_t r = FRemoved[removed++];
      for (const auto& p : pairs)
        t.Rows.push_back({key(0, r), TGridCell::Str(p.Name), cell(0, r, p), TGridCell::Null(),
                          TGridCell::Str("removed")});
      continue;
    }
    // When comparing by key the matching row can have another number, so each side's text is read
    // with its own row.
    const std::int64_t rowB = TableRow(1, it->RowA);
    const auto& p = pairs[static_cast<std::size_t>(it->Pair)];
    t.Rows.push_back({key(0, it->RowA), TGridCell::Str(p.Name), cell(0, it->RowA, p),
                      cell(1, rowB, p),
                      TGridCell::Str(it->What == TCellDifference::Kind ? "kind" : "changed")});
    ++it;
  }
  for (const std::int64_t r : FAdded)
    for (const auto& p : pairs)
      t.Rows.push_back({key(1, r), TGridCell::Str(p.Name), TGridCell::Null(), cell(1, r, p),
                        TGridCell::Str("added")});
  return t;
}

// Returns the first field, in A's order, that B also has by name and whose values are unique in
// both tables. The result holds one name at most and is empty when no field qualifies.
std::vector<std::string> DefaultCompareKey(const TDatArray& A, const TDatArray& B) {
  // Unique values need at least as many dictionary entries as rows, which
  // rules out nearly every field before any row is read.
  const auto unique = [](const TDatArray& d, std::int32_t col) {
    const TQvdField& f = *d.FP()[static_cast<std::size_t>(col)];
    const std::int64_t rows = d.RowCount(), entries = f.Values.Count();
    // With 3 entries for 4 rows, some value must repeat.
    if (entries < rows) return false;
    std::vector<bool> seen(static_cast<std::size_t>(entries));
    const std::vector<std::int32_t> cols{col};
    constexpr std::int64_t kBlock = 4096;
    std::vector<std::uint32_t> block(kBlock);
    for (std::int64_t first = 0; first < rows; first += kBlock) {
      // The last block may be shorter: 10000 rows are read as 4096, 4096 and 1808.
      const std::int64_t n = std::min(kBlock, rows - first);
      d.GetRows(first, n, block.data(), &cols);
      for (std::int64_t k = 0; k < n; ++k) {
        const std::uint32_t s = block[static_cast<std::size_t>(k)];
        // The bounds test comes first because seen has one flag per entry; a number outside the
        // dictionary rules the field out, as a repeat does.
        if (s >= static_cast<std::uint64_t>(entries) || seen[s]) return false;
        seen[s] = true;
      }
    }
    // A table without rows ends up here too, so its fields count as unique.
    return true;
  };
  // An entry repeated in B's dictionary (a number and a text of one text)
  // would still make two rows of one key text, which the comparison refuses
  // with its own message: the guess does not need to rule that out.
  for (std::size_t a = 0; a < A.FP().size(); ++a) {
    const std::string& name = A.FP()[a]->FieldName;
    for (std::size_t b = 0; b < B.FP().size(); ++b)
      if (B.FP()[b]->FieldName == name) {
        if (unique(A, static_cast<std::int32_t>(a)) && unique(B, static_cast<std::int32_t>(b)))
          return {name};
        // Only B's first field of that name is tried; after that the search goes on with A's next
        // field.
        break;
      }
  }
  return {};
}

}  // namespace vyro
