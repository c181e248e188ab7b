// The preview grid's current cell and selected range of cells. Row 0 (the
// field names) and column 0 (the record numbers) are fixed: never current,
// never selected. Standard C++ only, so that its moves are tested natively;
// the Win32 frame turns keys and clicks into these calls and paints from it.
#pragma once

namespace vyro::preview {

class TGridCursor {
 public:
  enum class TMove {
    Left,
    Right,
    Up,
    Down,
    Tab,
    BackTab,
    Home,
    End,
    First,
    Last,
    PageUp,
    PageDown
  };

  // A grid of Cols x Rows cells counting the fixed row and column; the
  // current cell becomes the first data cell, when there is one.
  void Reset(int Cols, int Rows);
  bool Valid() const { return FCols > 1 && FRows > 1; }
  int Col() const { return FCol; }
  int Row() const { return FRow; }
  // The range from the anchor to the current cell, both corners included.
  int Left() const { return FCol < FAnchorCol ? FCol : FAnchorCol; }
  int Right() const { return FCol > FAnchorCol ? FCol : FAnchorCol; }
  int Top() const { return FRow < FAnchorRow ? FRow : FAnchorRow; }
  int Bottom() const { return FRow > FAnchorRow ? FRow : FAnchorRow; }
  bool Selected(int Col, int Row) const {
    return Valid() && Col >= Left() && Col <= Right() && Row >= Top() && Row <= Bottom();
  }

  // A key's move. Extend (Shift with an arrow, Home, End, Page keys) keeps
  // the anchor and so grows the range; every other move selects the one
  // cell it reaches. Tab goes right and on to the next row's first cell,
  // Shift+Tab back; neither leaves the data cells. PageRows: rows in sight.
  // False when the key moves nothing (the host may use it).
  bool Move(TMove How, bool Extend, int PageRows = 1);
  // A click, or a drag with the button held (Extend): cells of the fixed
  // row or column are taken as the nearest data cell.
  void Click(int Col, int Row, bool Extend);

 private:
  int FCols = 0, FRows = 0;
  int FCol = 0, FRow = 0, FAnchorCol = 0, FAnchorRow = 0;
};

}  // namespace vyro::preview
