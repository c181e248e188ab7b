// Helpers of the document tests: a small QVD table written to a temporary
// folder and loaded as a document, and the whole grid of a model as texts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../formats/QvdFixture.h"
#include "QvDocument.h"
#include "TestSupport.h"

namespace vyro::test {

using Grid = std::vector<std::vector<std::string>>;

inline Grid AllTexts(const TDatArray& dd) {
  Grid g;
  for (std::int64_t r = 0; r < dd.RowCount(); ++r) {
    std::vector<std::string> row;
    for (std::int32_t c = 0; c < static_cast<std::int32_t>(dd.FP().size()); ++c)
      row.push_back(dd.GetCellValue(r, c));
    g.push_back(row);
  }
  return g;
}

// The statistics invariants: null counts, entry counts and unused counts match
// the cells.
inline void ExpectCountsMatchCells(TDatArray& dd) {
  for (int c = 0; c < static_cast<int>(dd.FP().size()); ++c) {
    TQvdField& f = *dd.FP()[static_cast<std::size_t>(c)];
    std::vector<std::int32_t> counts(static_cast<std::size_t>(f.Values.Count()), 0);
    std::int32_t nulls = 0;
    for (std::int64_t r = 0; r < dd.RowCount(); ++r) {
      const std::uint32_t id = dd.GetCellID(r, c);
      if (id == kQvdNull)
        ++nulls;
      else
        ++counts.at(id);
    }
    EXPECT_EQ(f.NumberOfNulls, nulls) << f.FieldName;
    std::int32_t unused = 0;
    for (std::size_t i = 0; i < counts.size(); ++i) {
      EXPECT_EQ(f.Values.data[i]->Count, counts[i]) << f.FieldName << " entry " << i;
      unused += counts[i] == 0;
    }
    EXPECT_EQ(f.NumberOfUnusedValues, unused) << f.FieldName;
  }
}

// One record of one byte per entry of `bytes`.
inline std::string Rec(std::initializer_list<int> bytes) {
  std::string s;
  for (int b : bytes) s += static_cast<char>(b);
  return s;
}

// Five rows, one byte per record:
//   A  bits 0-1, bias 0:  x y z           rows: x y z x y
//   N  bits 2-3, bias -2: int 10, int 20  rows: - 10 20 - 10   (stored 0 = NULL)
//   C  width 0:           k               every row
//   E  width 0, bias -2, no symbols       every row NULL
//   D  bit 4:             dual 42 "42x", dual 1.5 "1.5"   rows: 42x 1.5 42x 1.5 42x
//   O  bits 5-6, bias -2: p q             stored 2 3 0 1 2 -> p q - - p
inline std::string SmallTable() {
  std::vector<FixtureField> f{
      {"A", 0, 2, 0, {SymText("x"), SymText("y"), SymText("z")}},
      {"N", 2, 2, -2, {SymInt(10), SymInt(20)}},
      {"C", 0, 0, 0, {SymText("k")}},
      {"E", 0, 0, -2, {}},
      {"D", 4, 1, 0, {SymDualInt(42, "42x"), SymDualDouble(1.5, "1.5")}},
      {"O", 5, 2, -2, {SymText("p"), SymText("q")}},
  };
  const int a[] = {0, 1, 2, 0, 1}, n[] = {0, 2, 3, 0, 2}, d[] = {0, 1, 0, 1, 0},
            o[] = {2, 3, 0, 1, 2};
  std::vector<std::string> recs;
  for (int r = 0; r < 5; ++r) {
    std::string rec(1, '\0');
    PutBits(rec, 0, 2, static_cast<std::uint64_t>(a[r]));
    PutBits(rec, 2, 2, static_cast<std::uint64_t>(n[r]));
    PutBits(rec, 4, 1, static_cast<std::uint64_t>(d[r]));
    PutBits(rec, 5, 2, static_cast<std::uint64_t>(o[r]));
    recs.push_back(rec);
  }
  return BuildQvd("Small", f, 1, recs);
}

inline const Grid& SmallTableTexts() {
  static const Grid g{
      {"x", "", "k", "", "42x", "p"},   {"y", "10", "k", "", "1.5", "q"},
      {"z", "20", "k", "", "42x", ""},  {"x", "", "k", "", "1.5", ""},
      {"y", "10", "k", "", "42x", "p"},
  };
  return g;
}

// A one-field text table of `rows` records (values "v0", "v1", ...).
inline std::string RowsTable(int rows) {
  std::vector<std::string> syms;
  std::vector<std::string> recs;
  for (int r = 0; r < rows; ++r) {
    syms.push_back(SymText("v" + std::to_string(r)));
    std::string rec(2, '\0');
    PutBits(rec, 0, 16, static_cast<std::uint64_t>(r));
    recs.push_back(rec);
  }
  return BuildQvd("Rows", {{"V", 0, 16, 0, syms}}, 2, recs);
}

// Writes `bytes` as `name` in `dir` and loads it into a document whose
// statistics are computed at once.
struct LoadedDoc {
  TempDir dir;
  TQvDocument doc;
  std::string path;
  explicit LoadedDoc(const std::string& bytes, const std::string& name = "t.qvd") {
    path = (dir / name).string();
    WriteFileBytes(path, bytes);
    doc.LoadData(path);
  }
  TDatArray& dd() { return doc.DD(); }
  TQvdField& field(int col) { return *dd().FP()[static_cast<std::size_t>(col)]; }
};

}  // namespace vyro::test
