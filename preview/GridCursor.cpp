/*
 * Moves the current cell by key or click and keeps it inside the data cells, 1 to FCols - 1 and 1
 * to FRows - 1. The anchor stays put while a range is extended and otherwise follows the current
 * cell, so the two corners describe the selection. Reset has to supply more than one column and
 * row before Move or Click changes anything.
 */
#include "GridCursor.h"

#include <algorithm>

namespace vyro::preview {

void TGridCursor::Reset(int Cols, int Rows) {
  FCols = std::max(Cols, 0);
  FRows = std::max(Rows, 0);
  FCol = FAnchorCol = 1;
  FRow = FAnchorRow = 1;
}

bool TGridCursor::Move(TMove How, bool Extend, int PageRows) {
  if (!Valid()) return false;
  const int lastCol = FCols - 1, lastRow = FRows - 1;
  const int page = std::max(PageRows, 1);
  int c = FCol, r = FRow;
  switch (How) {
    case TMove::Left:
      c = std::max(c - 1, 1);
      break;
    case TMove::Right:
      c = std::min(c + 1, lastCol);
      break;
    case TMove::Up:
      r = std::max(r - 1, 1);
      break;
    case TMove::Down:
      r = std::min(r + 1, lastRow);
      break;
    case TMove::PageUp:
      r = std::max(r - page, 1);
      break;
    case TMove::PageDown:
      r = std::min(r + page, lastRow);
      break;
    case TMove::Home:
      c = 1;
      break;
    case TMove::End:
      c = lastCol;
      break;
    case TMove::First:
      c = 1, r = 1;
      break;
    case TMove::Last:
      c = lastCol, r = lastRow;
      break;
    case TMove::Tab:
      Extend = false;
      if (c < lastCol)
        ++c;
      else if (r < lastRow)
        c = 1, ++r;
      break;
    case TMove::BackTab:
      Extend = false;
      if (c > 1)
        --c;
      else if (r > 1)
        c = lastCol, --r;
      break;
  }
  const bool moved = c != FCol || r != FRow;
  // A plain move can leave the cell where it is and still shrink a range: at column 1 with the
  // anchor at column 3, Left returns true.
  const bool collapsed = !Extend && (FAnchorCol != c || FAnchorRow != r);
  FCol = c, FRow = r;
  if (!Extend) FAnchorCol = c, FAnchorRow = r;
  return moved || collapsed;
}

void TGridCursor::Click(int Col, int Row, bool Extend) {
  if (!Valid()) return;
  // Valid() has ensured upper bounds of at least 1, which std::clamp needs.
  FCol = std::clamp(Col, 1, FCols - 1);
  FRow = std::clamp(Row, 1, FRows - 1);
  if (!Extend) FAnchorCol = FCol, FAnchorRow = FRow;
}

}  // namespace vyro::preview
