// The preview frame: a read-only, virtual report-view list view showing a
// TPreviewTable (header row of field names, a record-number column).
#pragma once

#include <windows.h>

#include <string>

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

  // Shows the first records of the file; a read error propagates after the
  // grid shows what was read before it (column widths not fitted then).
  void LoadData(const std::string& FName);

  static void UnregisterWindowClass();

 private:
  static LRESULT CALLBACK FrameProc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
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
};

}  // namespace vyro::preview
