// The document's grid: a table view with the grid behaviours the document
// relies on (auto-added row, Enter to the next cell, header-cell rename,
// column moves reported to the model instead of kept in the header).
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

class QLineEdit;
class QScrollBar;

namespace vyro {

class TQvTableModel;

class TQvCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
};

// Grid rows below are rows of the whole grid (the table's, or the filter's
// row map), counted from 0; the model shows a window of them. While the
// grid has more rows than the window, the view's own vertical scroll bar is
// hidden and RowBar, over every row, takes its place: scrolling, keys, Go to
// Row and the search walk move the window, and the current cell and the
// selection follow it as far as they stay inside.
class TQvGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TQvGrid(QWidget* Parent = nullptr);
  void SetModel(TQvTableModel* Model);
  // An open cell editor writes its text to its cell and closes.
  void CommitEditor();
  bool Editing() const { return state() == QAbstractItemView::EditingState; }
  // The scroll bar over every row; its owner puts it beside the grid.
  QScrollBar* RowBar() const { return FRowBar; }
  // The grid row at the top of the viewport.
  std::int64_t TopGridRow() const;
  // The current cell's grid row (also while the window has moved away
  // from it), or -1.
  std::int64_t CurrentGridRow() const;
  int CurrentColumn() const;
  // Makes the cell current and shows it, moving the window when needed.
  void ShowCell(std::int64_t GridRow, int Col,
                QAbstractItemView::ScrollHint Hint = QAbstractItemView::EnsureVisible);
  // The selection's bounding block in grid rows (the current cell when
  // nothing is selected); false when there is no cell.
  bool SelectedBlock(std::int64_t& Top, int& Left, std::int64_t& Bottom, int& Right) const;
  // Selects the block of grid rows, with its top-left cell current.
  void SelectGridBlock(std::int64_t Top, int Left, std::int64_t Bottom, int Right);
  // Puts the grid row at the top of the viewport.
  void ScrollToGridRow(std::int64_t Row);
  void selectAll() override;
  // Starts the rename editor of a header cell (a double-click does the same).
  void EditHeader(int Section);
  QLineEdit* HeaderEditor() const { return FHeaderEditor; }
  // The keys of the grid's own commands (its context menu, clipboard,
  // editing) and of its cell editor: while the grid has the focus they are
  // the grid's, ahead of any shortcut of the window.
  bool OwnsKey(QKeyCombination Key) const;
  // Whether a key is a command's that the grid runs (the view's actions).
  std::function<bool(QKeyCombination)> IsCommandKey;
  // Runs the command of one of those keys; false when the key has none.
  std::function<bool(QKeyCombination)> CommandKey;
  // Ctrl and the wheel: steps up (positive) or down.
  std::function<void(int)> Zoom;
  // The cells' font size in points; rows and titles follow.
  void SetFontSize(int Points);
  int FontSize() const { return font().pointSize(); }
  // After an edit closed with Enter, the cell below becomes current.
  bool EnterMovesDown = false;
  // Whether pressing a column's title selects the column (off while the
  // titles hold the filter's drop-downs).
  void SetTitlesSelect(bool On);

 protected:
  bool event(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void wheelEvent(QWheelEvent* Event) override;
  void closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) override;
  void setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Flags) override;
  void currentChanged(const QModelIndex& Current, const QModelIndex& Previous) override;

 private:
  // After the rows or the viewport changed: the scroll bars and the width
  // of the row numbers.
  void SyncRows();
  bool Windowed() const;
  int PageRows() const;
  // Moves the window; the current cell and the selection keep their grid
  // rows where those stay inside it.
  void MoveWindow(std::int64_t Top);
  // A window that the view has scrolled close to its edge is moved so the
  // rows in sight sit in its middle (after the event that scrolled).
  void ViewScrolled(int Value);
  // With TopRow (a grid row) at the top of the view, the rows in sight
  // would be near an edge of the window that has rows beyond it.
  bool NearEdge(std::int64_t TopRow) const;
  void Recentre();
  void RowBarMoved(int Value);
  // A block of grid rows and columns.
  struct TBlock {
    std::int64_t Top, Bottom;
    int Left, Right;
  };
  // Selects the blocks: the window's part in the view, the rest kept aside.
  void SelectBlocks(const std::vector<TBlock>& Blocks);
  // Makes the cell current and selects from the anchor to it.
  void ExtendTo(const QModelIndex& Cell);
  void SectionMoved(int Logical, int OldVisual, int NewVisual);
  void FinishHeaderEdit();

  TQvTableModel* FModel = nullptr;
  QLineEdit* FHeaderEditor = nullptr;
  int FHeaderSection = -1;
  bool FUndoingMove = false;
  QScrollBar* FRowBar = nullptr;
  bool FSyncing = false;
  bool FShifting = false;
  bool FRecentrePending = false;
  // The parts of the selection outside the window, in grid rows.
  std::vector<TBlock> FAwayBlocks;
  // The current cell once the window has moved away from it.
  struct TCell {
    std::int64_t Row;
    int Col;
  };
  std::optional<TCell> FAway;
  // Where a selection made with Shift starts: the last current cell set
  // without Shift, in grid rows (the view's own anchor is a row of the
  // window and goes wrong when the window moves).
  std::optional<TCell> FAnchor;
  // Where a plain drag of the mouse started, in grid rows, while the button
  // is down (the view keeps it as a point of the window, which names
  // another row once the window has moved).
  std::optional<TCell> FDrag;
  int FWheel = 0;
  bool FTitlesSelect = true;
};

}  // namespace vyro
