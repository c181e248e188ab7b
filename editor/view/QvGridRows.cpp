// The grid's row window: which rows of a longer table the view shows, the
// scroll bar over every row, and the current cell and the selection kept
// in grid rows while the window moves under them.
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScrollBar>

#include <algorithm>
#include <iterator>
#include <limits>

#include "QvGrid.h"
#include "QvTableModel.h"

namespace vyro {

bool TQvGrid::Windowed() const { return FModel && FModel->Rows() > FModel->rowCount(); }

int TQvGrid::PageRows() const {
  return std::max(viewport()->height() / std::max(verticalHeader()->defaultSectionSize(), 1), 1);
}

void TQvGrid::SyncRows() {
  if (!FModel) {
    FRowBar->hide();
    return;
  }
  // Rows may have gone: a current cell the window moved away from may be
  // beyond the end now.
  if (FAway && FAway->Row >= FModel->Rows()) FAway.reset();
  const bool windowed = Windowed();
  setVerticalScrollBarPolicy(windowed ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
  FRowBar->setVisible(windowed);
  const std::int64_t rows = FModel->Rows();
  const int page = PageRows();
  FSyncing = true;
  FRowBar->setRange(0, static_cast<int>(std::clamp<std::int64_t>(rows - page, 0,
                                                                 std::numeric_limits<int>::max())));
  FRowBar->setPageStep(page);
  FRowBar->setSingleStep(1);
  FRowBar->setValue(
      static_cast<int>(std::min<std::int64_t>(TopGridRow(), std::numeric_limits<int>::max())));
  FSyncing = false;
  // The header sizes itself by the numbers of its first and last rows; a
  // moving window shows wider ones further down.
  int width = 0;
  if (windowed) {
    const QFontMetrics fm(verticalHeader()->font());
    const int margin = style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, verticalHeader());
    width = fm.horizontalAdvance(FormatThousands(FModel->TableRow(rows - 1) + 1)) + 2 * margin + 4;
  }
  if (verticalHeader()->minimumWidth() != width) verticalHeader()->setMinimumWidth(width);
}

std::int64_t TQvGrid::TopGridRow() const {
  return FModel ? FModel->WindowTop() + verticalScrollBar()->value() : 0;
}

std::int64_t TQvGrid::CurrentGridRow() const {
  if (!FModel) return -1;
  if (FAway) return FAway->Row;
  const QModelIndex cur = currentIndex();
  return cur.isValid() ? FModel->GridRow(cur.row()) : -1;
}

int TQvGrid::CurrentColumn() const {
  if (FAway) return FAway->Col;
  return currentIndex().column();
}

void TQvGrid::CommitEditor() {
  if (state() != QAbstractItemView::EditingState) return;
  if (QWidget* editor = indexWidget(currentIndex())) {
    commitData(editor);
    closeEditor(editor, QAbstractItemDelegate::NoHint);
  }
}

void TQvGrid::MoveWindow(std::int64_t Top) {
  if (!FModel || FModel->Frozen()) return;
  const std::int64_t was = FModel->WindowTop();
  const std::int64_t rows = FModel->rowCount();
  Top = std::clamp<std::int64_t>(Top, 0, std::max<std::int64_t>(FModel->Rows() - rows, 0));
  if (Top == was) return;
  // An open editor writes its text to the row it was opened on.
  CommitEditor();
  const std::int64_t cur = CurrentGridRow();
  const int col = CurrentColumn();
  // The selection in grid rows: the view's ranges and the parts kept aside.
  std::vector<TBlock> blocks = FAwayBlocks;
  for (const QItemSelectionRange& r : selectionModel()->selection())
    blocks.push_back({was + r.top(), was + r.bottom(), r.left(), r.right()});
  const bool autoScroll = hasAutoScroll();
  setAutoScroll(false);
  FShifting = true;
  // No current cell while the rows change under it: whatever reads the
  // current cell on a change of data would read another row.
  selectionModel()->clearCurrentIndex();
  const int first = std::max(rowAt(0), 0);
  FModel->SetWindowTop(Top, first, std::max(rowAt(viewport()->height() - 1), first));
  verticalHeader()->viewport()->update();
  const std::int64_t top = FModel->WindowTop();
  if (cur >= top && cur < top + rows) {
    selectionModel()->setCurrentIndex(FModel->index(static_cast<int>(cur - top), std::max(col, 0)),
                                      QItemSelectionModel::NoUpdate);
    FAway.reset();
  } else if (cur >= 0) {
    FAway = TCell{cur, col};
  }
  SelectBlocks(blocks);
  FShifting = false;
  setAutoScroll(autoScroll);
}

void TQvGrid::SelectBlocks(const std::vector<TBlock>& Blocks) {
  // A few blocks, whatever their size: the window's part goes to the view
  // as ranges, the rest waits for the window to come by.
  const std::int64_t top = FModel->WindowTop(), end = top + FModel->rowCount();
  QItemSelection in;
  std::vector<TBlock> away;
  for (const TBlock& b : Blocks) {
    if (b.Top < top) away.push_back({b.Top, std::min(b.Bottom, top - 1), b.Left, b.Right});
    if (b.Bottom >= end) away.push_back({std::max(b.Top, end), b.Bottom, b.Left, b.Right});
    const std::int64_t t = std::max(b.Top, top), u = std::min(b.Bottom, end - 1);
    if (t <= u)
      in.select(FModel->index(static_cast<int>(t - top), b.Left),
                FModel->index(static_cast<int>(u - top), b.Right));
  }
  const bool was = FShifting;
  FShifting = true;
  selectionModel()->select(in, QItemSelectionModel::ClearAndSelect);
  FShifting = was;
  FAwayBlocks = std::move(away);
}

void TQvGrid::ViewScrolled(int Value) {
  if (!FModel) return;
  {
    const bool was = FSyncing;
    FSyncing = true;
    FRowBar->setValue(static_cast<int>(
        std::min<std::int64_t>(FModel->WindowTop() + Value, std::numeric_limits<int>::max())));
    FSyncing = was;
  }
  if (!Windowed() || FRecentrePending || FModel->Frozen()) return;
  if (!NearEdge(FModel->WindowTop() + Value)) return;
  // Not now: the view may be in the middle of moving its current cell.
  FRecentrePending = true;
  QMetaObject::invokeMethod(this, &TQvGrid::Recentre, Qt::QueuedConnection);
}

bool TQvGrid::NearEdge(std::int64_t TopRow) const {
  // A quarter of the window (a page at least) from an edge with rows beyond it.
  const std::int64_t rows = FModel->rowCount(), page = PageRows();
  const std::int64_t top = FModel->WindowTop(), margin = std::max(page, rows / 4);
  return (TopRow < top + margin && top > 0) ||
         (TopRow + page + margin > top + rows && top + rows < FModel->Rows());
}

void TQvGrid::Recentre() {
  FRecentrePending = false;
  if (!Windowed()) return;
  ScrollToGridRow(TopGridRow());
}

void TQvGrid::ScrollToGridRow(std::int64_t Row) {
  if (!FModel) return;
  Row = std::clamp<std::int64_t>(Row, 0, std::max<std::int64_t>(FModel->Rows() - 1, 0));
  if (Windowed() && NearEdge(Row)) MoveWindow(Row - (FModel->rowCount() - PageRows()) / 2);
  executeDelayedItemsLayout();
  verticalScrollBar()->setValue(static_cast<int>(Row - FModel->WindowTop()));
}

void TQvGrid::RowBarMoved(int Value) {
  if (FSyncing || !FModel) return;
  if (FModel->Frozen()) {
    // A still picture of the rows in sight: it does not scroll away.
    FSyncing = true;
    FRowBar->setValue(static_cast<int>(TopGridRow()));
    FSyncing = false;
    return;
  }
  ScrollToGridRow(Value);
}

void TQvGrid::ShowCell(std::int64_t GridRow, int Col, QAbstractItemView::ScrollHint Hint) {
  if (!FModel) return;
  const std::int64_t n = FModel->Rows();
  const int cols = FModel->columnCount();
  if (n == 0 || cols == 0) return;
  GridRow = std::clamp<std::int64_t>(GridRow, 0, n - 1);
  Col = std::clamp(Col, 0, cols - 1);
  const std::int64_t rows = FModel->rowCount();
  if (GridRow < FModel->WindowTop() || GridRow >= FModel->WindowTop() + rows)
    MoveWindow(GridRow - rows / 2);
  const QModelIndex i = FModel->index(static_cast<int>(GridRow - FModel->WindowTop()), Col);
  setCurrentIndex(i);
  scrollTo(i, Hint);
}

bool TQvGrid::SelectedBlock(std::int64_t& Top, int& Left, std::int64_t& Bottom, int& Right) const {
  if (!FModel) return false;
  // Ranges only: a whole selected table is a few ranges but millions of
  // cells. The bounding block of the view's ranges and the parts outside
  // the window: commands read the selection as one block.
  std::int64_t top = std::numeric_limits<std::int64_t>::max(), bottom = -1;
  int left = std::numeric_limits<int>::max(), right = -1;
  const auto take = [&](std::int64_t T, std::int64_t B, int L, int R) {
    top = std::min(top, T);
    bottom = std::max(bottom, B);
    left = std::min(left, L);
    right = std::max(right, R);
  };
  for (const QItemSelectionRange& r : selectionModel()->selection())
    take(FModel->GridRow(r.top()), FModel->GridRow(r.bottom()), r.left(), r.right());
  for (const TBlock& b : FAwayBlocks) take(b.Top, b.Bottom, b.Left, b.Right);
  if (bottom < 0) {
    const std::int64_t row = CurrentGridRow();
    if (row < 0) return false;
    Top = Bottom = row;
    Left = Right = CurrentColumn();
    return true;
  }
  Top = top;
  Bottom = bottom;
  Left = left;
  Right = right;
  return true;
}

void TQvGrid::SelectGridBlock(std::int64_t Top, int Left, std::int64_t Bottom, int Right) {
  if (!FModel) return;
  const std::int64_t n = FModel->Rows();
  const int cols = FModel->columnCount();
  if (n == 0 || cols == 0) return;
  Top = std::clamp<std::int64_t>(Top, 0, n - 1);
  Bottom = std::clamp<std::int64_t>(Bottom, Top, n - 1);
  const int l = std::clamp(Left, 0, cols - 1);
  const int r = std::clamp(Right, l, cols - 1);
  const std::int64_t rows = FModel->rowCount();
  if (Top < FModel->WindowTop() || Top >= FModel->WindowTop() + rows) MoveWindow(Top - rows / 4);
  selectionModel()->setCurrentIndex(FModel->index(static_cast<int>(Top - FModel->WindowTop()), l),
                                    QItemSelectionModel::NoUpdate);
  SelectBlocks({{Top, Bottom, l, r}});
}

void TQvGrid::selectAll() {
  if (!FModel || !Windowed()) {
    QTableView::selectAll();
    return;
  }
  // Every row, not only the window's.
  if (FModel->columnCount() > 0)
    SelectBlocks({{0, FModel->Rows() - 1, 0, FModel->columnCount() - 1}});
}

void TQvGrid::mousePressEvent(QMouseEvent* Event) {
  // Shift+click selects from the anchor to the clicked cell, however many
  // windows apart.
  const QModelIndex at = indexAt(Event->position().toPoint());
  if (FModel && Windowed() && FAnchor && at.isValid() && Event->button() == Qt::LeftButton &&
      (Event->modifiers() & Qt::ShiftModifier)) {
    ExtendTo(at);
    Event->accept();
    return;
  }
  FDrag.reset();
  QTableView::mousePressEvent(Event);
  if (FModel && at.isValid() && Event->button() == Qt::LeftButton &&
      !(Event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier)))
    FDrag = TCell{FModel->GridRow(at.row()), at.column()};
}

void TQvGrid::mouseReleaseEvent(QMouseEvent* Event) {
  QTableView::mouseReleaseEvent(Event);
  if (Event->button() == Qt::LeftButton) FDrag.reset();
}

void TQvGrid::setSelection(const QRect& Rect, QItemSelectionModel::SelectionFlags Flags) {
  // A drag while windowed: from the cell it started on to the cell under
  // the mouse (the rectangle's far corner; beyond the viewport while the
  // view scrolls on its own, so the nearest cell inside).
  if (FDrag && Windowed() && FModel->columnCount() > 0 &&
      state() == QAbstractItemView::DragSelectingState) {
    const QPoint p = Rect.bottomRight();
    const int y = std::clamp(p.y(), 0, std::max(viewport()->height() - 1, 0));
    const int x = std::clamp(p.x(), 0, std::max(viewport()->width() - 1, 0));
    int row = rowAt(y), col = columnAt(x);
    if (row < 0) row = FModel->rowCount() - 1;
    if (col < 0) col = FModel->columnCount() - 1;
    const std::int64_t at = FModel->GridRow(row);
    const std::int64_t start = std::min(FDrag->Row, FModel->Rows() - 1);
    SelectBlocks({{std::min(at, start), std::max(at, start), std::min(col, FDrag->Col),
                   std::max(col, FDrag->Col)}});
    return;
  }
  QTableView::setSelection(Rect, Flags);
}

void TQvGrid::ExtendTo(const QModelIndex& Cell) {
  const std::int64_t row = FModel->GridRow(Cell.row());
  const std::int64_t anchor = std::min(FAnchor->Row, FModel->Rows() - 1);
  const TBlock b{std::min(row, anchor), std::max(row, anchor),
                 std::min(Cell.column(), FAnchor->Col), std::max(Cell.column(), FAnchor->Col)};
  FShifting = true;
  selectionModel()->setCurrentIndex(Cell, QItemSelectionModel::NoUpdate);
  FShifting = false;
  FAway.reset();
  SelectBlocks({b});
}

}  // namespace vyro
