// TTableCompare: the differences between two loaded tables - fields only in
// one of them, rows changed (cell by cell), added and removed - for
// `vyro-cli diff` and the editor's compare tab. Cells are equal when their
// texts are; a number and a text with the same text differ in kind; NULL
// differs from the empty text. Rows pair up by their place, or with key
// fields by the key's texts. The comparison reads symbols, never copies of
// the tables' texts: each compared field gets a map from the first table's
// dictionary entries to the second's, so that a cell costs one lookup.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "DatArray.h"

namespace vyro {

struct TCompareOptions {
  // Key fields; none: row i of one table against row i of the other.
  std::vector<std::string> Key;
  // The fields compared; none: every field.
  std::vector<std::string> Fields;
  // The tables' names in error messages.
  std::string NameA = "A", NameB = "B";
  // (done, total) between blocks of rows; may raise to stop the comparison.
  std::function<void(std::int64_t, std::int64_t)> Progress;
  // With key fields, when set: receives the second table's row of each row
  // of the first (-1: none), which the compare tab aligns the rows by.
  std::vector<std::int32_t>* Matches = nullptr;
};

struct TCompareCounts {
  std::int64_t Same = 0, Changed = 0, Added = 0, Removed = 0;
};

enum class TCellDifference : std::uint8_t { Value, Kind };

struct TCellChange {
  std::int32_t Pair;  // index into TTableCompare::Pairs()
  TCellDifference What;
};

// Where the differences go, in this order: every changed row (in the first
// table's order, its cells in field order), every added row (the second
// table's order), every removed row (the first table's order).
class TCompareSink {
 public:
  virtual ~TCompareSink() = default;
  virtual void Changed(std::int64_t RowA, std::int64_t RowB,
                       const std::vector<TCellChange>& Cells) = 0;
  virtual void Added(std::int64_t RowB) = 0;
  virtual void Removed(std::int64_t RowA) = 0;
};

class TTableCompare {
 public:
  // A field compared: its column in each table.
  struct TPair {
    std::string Name;
    std::int32_t A = 0, B = 0;
  };

  // Raises, with the user's text, for a key field missing from a table or
  // a named field in neither. Both tables must stay unchanged until the
  // object goes.
  TTableCompare(const TDatArray& A, const TDatArray& B, TCompareOptions Options);
  ~TTableCompare();
  TTableCompare(const TTableCompare&) = delete;
  TTableCompare& operator=(const TTableCompare&) = delete;

  const std::vector<std::string>& OnlyInA() const { return FOnlyA; }
  const std::vector<std::string>& OnlyInB() const { return FOnlyB; }
  const std::vector<TPair>& Pairs() const { return FPairs; }
  // The key fields as pairs; empty without a key.
  const std::vector<TPair>& KeyPairs() const { return FKey; }

  // Compares every row. A key repeated in either table raises, naming the
  // first repeated key, before the sink hears of any row.
  TCompareCounts Run(TCompareSink& Sink);

  // A cell of either table (Side 0: A, 1: B) of a compared or key field:
  // nothing for NULL, else its text.
  bool IsNull(int Side, std::int64_t Row, const TPair& P) const;
  std::string_view Text(int Side, std::int64_t Row, const TPair& P) const;
  // The cell's value is a number (with or without a text of its own).
  bool IsNumber(int Side, std::int64_t Row, const TPair& P) const;

 private:
  struct TFieldMap;
  const TDatArray& FA;
  const TDatArray& FB;
  TCompareOptions FOptions;
  std::vector<std::string> FOnlyA, FOnlyB;
  std::vector<TPair> FPairs, FKey;
  std::vector<TFieldMap> FMaps;     // one per pair
  std::vector<TFieldMap> FKeyMaps;  // one per key pair

  void Report(std::int64_t Done, std::int64_t Total) const;
  // The pairs of the row that differ; Sym* are the rows' symbols by pair.
  void CellChanges(const std::uint32_t* SymA, std::int64_t RowA, std::int64_t RowB,
                   std::vector<TCellChange>& Out) const;
  bool RowsDiffer(const std::uint32_t* SymA, const std::uint32_t* SymB, std::int64_t RowA,
                  std::int64_t RowB) const;
  TCompareCounts RunInOrder(TCompareSink& Sink);
  TCompareCounts RunByKey(TCompareSink& Sink);
  std::string KeyDescription(int Side, std::int64_t Row) const;
};

}  // namespace vyro
