/*
 * Stores the grid's texts sparsely: the two counts set the bounds, while FCells grows only as far
 * as SetCell writes. Cell therefore checks the bounds and the stored size, and gives an empty text
 * for the rest.
 */
#include "PreviewTable.h"

#include <algorithm>

namespace vyro::preview {

namespace {
// Cell returns a reference, so its empty answer needs an object that outlives the call.
const std::string kEmpty;
}

void TPreviewTable::SetColCount(int n) { FColCount = std::max(n, 0); }

void TPreviewTable::SetRowCount(int n) {
  FRowCount = std::max(n, 0);
  // Rows cut off lose their texts, so a later larger count does not bring them back.
  if (FCells.size() > static_cast<std::size_t>(FRowCount)) FCells.resize(FRowCount);
}

void TPreviewTable::Clear() { FCells.clear(); }

const std::string& TPreviewTable::Cell(int col, int row) const {
  if (row < 0 || col < 0 || col >= FColCount || static_cast<std::size_t>(row) >= FCells.size())
    return kEmpty;
  const auto& r = FCells[row];
  return static_cast<std::size_t>(col) < r.size() ? r[col] : kEmpty;
}

void TPreviewTable::SetCell(int col, int row, std::string text) {
  if (row < 0 || col < 0 || row >= FRowCount || col >= FColCount) return;
  if (FCells.size() <= static_cast<std::size_t>(row)) FCells.resize(row + 1);
  auto& r = FCells[row];
  if (r.size() <= static_cast<std::size_t>(col)) r.resize(col + 1);
  r[col] = std::move(text);
}

std::string UpperExtension(const std::string& FName) {
  // The extension belongs to the last path element only.
  std::size_t start = FName.find_last_of("\\/:");
  start = start == std::string::npos ? 0 : start + 1;
  std::size_t dot = FName.rfind('.');
  // In "C:\a.b\file" the last dot is at 4 and the last element starts at 7, so the result is
  // empty.
  if (dot == std::string::npos || dot < start) return {};
  std::string ext = FName.substr(dot);
  for (char& c : ext)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return ext;
}

}  // namespace vyro::preview
