// The preview frame: a read-only grid over a TPreviewTable (header row of
// field names, a record-number column), built on an owner-drawn virtual
// report-view list view. The list view only lays out rows and columns and
// scrolls; the current cell and the selected range of cells are a
// TGridCursor, moved by the arrows, Tab and the mouse, and painted by the
// frame. The list view's focused item is the current cell's row and its
// selected column the current cell's column, so that a host reads them.
#pragma once

#include <windows.h>

#include <string>

#include "GridCursor.h"
#include "PreviewTable.h"

namespace vyro::preview {

class TQPFrame {
 public:
  // Row height, fonts and initial column widths of the grid.
  static constexpr int RowHeight = 15;
  static constexpr int InitialColWidths[5] = {40, 64, 103, 118, 150};
  static constexpr int DefaultColWidth = 64;
  static constexpr int GridLineWidth = 1;

  // A child window of AParentWnd that fills it.
  explicit TQPFrame(HWND AParentWnd);
  ~TQPFrame();
  TQPFrame(const TQPFrame&) = delete;
  TQPFrame& operator=(const TQPFrame&) = delete;

  HWND Handle() const { return FHandle; }
  HWND DataGrid() const { return FGrid; }
  const TPreviewTable& Table() const { return FTable; }
  const TGridCursor& Cursor() const { return FCursor; }

  // Shows the first records of the file; a read error propagates after the
  // grid shows what was read before it (column widths not fitted then).
  void LoadData(const std::string& FName);

  static void UnregisterWindowClass();

 private:
  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT CALLBACK GridProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  // Keys and mouse of the grid; true when the frame took the message.
  bool GridKey(WPARAM Key);
  void GridMouse(LPARAM Where, bool Extend);
  // The table cell under a point of the list view's client area.
  bool CellAt(POINT P, int& Col, int& Row) const;
  // After a move: the current cell in sight, the list view told, repainted.
  void CursorMoved();
  LRESULT HandleNotify(NMHDR* hdr);
  void DrawRow(const DRAWITEMSTRUCT& dis);
  // Makes the list view's columns, header texts and item count match FTable.
  void SyncGrid();
  void FitColumns();

  HWND FHandle = nullptr;
  HWND FGrid = nullptr;
  HFONT FCellFont = nullptr;
  HFONT FHeaderFont = nullptr;
  int FGridColumns = 0;
  TPreviewTable FTable;
  TGridCursor FCursor;
  WNDPROC FListProc = nullptr;
  bool FDragging = false;
};

}  // namespace vyro::preview
