// The cells of the preview grid: row 0 holds the field names, column 0 the
// record numbers. Standard C++ only; the Win32 frame draws from it and asks
// it for every text, so nothing is copied into the list view.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace vyro::preview {

class TPreviewTable {
 public:
  // The frame's design: five columns, one header row.
  TPreviewTable() : FColCount(5), FRowCount(1) {}

  int ColCount() const { return FColCount; }
  int RowCount() const { return FRowCount; }
  // Resizing keeps the texts of the cells that remain.
  void SetColCount(int n);
  void SetRowCount(int n);
  // Empties every cell; the sizes stay.
  void Clear();

  // Cells outside the grid read as empty and are not stored.
  const std::string& Cell(int col, int row) const;
  void SetCell(int col, int row, std::string text);

 private:
  int FColCount;
  int FRowCount;
  std::vector<std::vector<std::string>> FCells;  // [row][col], grown on demand
};

// Most records a preview shows.
constexpr int MaxPreviewRecords = 1000;

// Fills the table from the file as the preview shows it: clears it, sets
// MaxPreviewRecords + 1 rows, reads the field names and at most
// MaxPreviewRecords records, then sets the row count to the rows filled.
// A read error propagates with the rows read so far kept and the row count
// left at MaxPreviewRecords + 1. Any extension but .qvd/.qvx (any case)
// reads nothing.
void LoadPreviewTable(TPreviewTable& table, const std::string& FName);

// ".QVD" for "C:\x\a.Qvd"; "" when the last path element has no dot.
std::string UpperExtension(const std::string& FName);

}  // namespace vyro::preview
