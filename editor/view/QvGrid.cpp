#include "QvGrid.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <iterator>
#include <limits>

#include "QvTableModel.h"

namespace vyro {

namespace {
const QColor kCurrentCell(182, 202, 234);
// The current row's other cells, a lighter shade of the current cell's colour.
const QColor kCurrentRow(228, 236, 248);
// Around the current cell, with or without the focus: it stays in sight
// among marked (green) cells.
const QColor kCurrentFrame(20, 50, 110);
}  // namespace

void TQvCellDelegate::initStyleOption(QStyleOptionViewItem* Option,
                                      const QModelIndex& Index) const {
  QStyledItemDelegate::initStyleOption(Option, Index);
  if (Option->state & QStyle::State_HasFocus) Option->font.setBold(true);
  // The painter lays out the whole text before it elides it: a cell of
  // megabytes would hold the window for seconds at every paint. No column
  // shows more than this much of a text.
  constexpr int kPaintedChars = 2000;
  if (Option->text.size() > kPaintedChars) {
    Option->text.truncate(Option->text[kPaintedChars - 1].isHighSurrogate() ? kPaintedChars - 1
                                                                            : kPaintedChars);
    Option->text += QChar(0x2026);
  }
}

void TQvCellDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                            const QModelIndex& Index) const {
  const auto* view = qobject_cast<const QAbstractItemView*>(Option.widget);
  const QModelIndex current = view ? view->currentIndex() : QModelIndex();
  const auto frame = [&] {
    if (current != Index) return;
    Painter->save();
    Painter->setPen(QPen(kCurrentFrame, 2));
    Painter->setBrush(Qt::NoBrush);
    Painter->drawRect(QRectF(Option.rect).adjusted(1, 1, -1, -1));
    Painter->restore();
  };
  if (Option.state & QStyle::State_HasFocus) {
    QStyleOptionViewItem o = Option;
    Painter->fillRect(o.rect, kCurrentCell);
    o.state &= ~QStyle::State_Selected;
    o.state &= ~QStyle::State_HasFocus;
    o.palette.setColor(QPalette::Text, Qt::black);
    QStyledItemDelegate::paint(Painter, o, Index);
    frame();
    return;
  }
  // The rest of the current row is tinted, unless selected or marked.
  if (current.isValid() && current.row() == Index.row() && current != Index &&
      !(Option.state & QStyle::State_Selected) && !Index.data(Qt::BackgroundRole).isValid())
    Painter->fillRect(Option.rect, kCurrentRow);
  QStyledItemDelegate::paint(Painter, Option, Index);
  frame();
}

TQvGrid::TQvGrid(QWidget* Parent) : QTableView(Parent) {
  QFont f(QStringLiteral("Tahoma"));
  f.setPointSize(8);
  setFont(f);
  QFont bold = f;
  bold.setBold(true);
  horizontalHeader()->setFont(bold);
  verticalHeader()->setFont(bold);
  verticalHeader()->setDefaultSectionSize(18);
  verticalHeader()->setMinimumSectionSize(18);
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  horizontalHeader()->setFixedHeight(18);
  horizontalHeader()->setSectionsMovable(true);
  horizontalHeader()->setHighlightSections(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectItems);
  setEditTriggers(QAbstractItemView::AnyKeyPressed | QAbstractItemView::EditKeyPressed);
  setShowGrid(true);
  setWordWrap(false);
  setItemDelegate(new TQvCellDelegate(this));
  setMouseTracking(true);
  connect(horizontalHeader(), &QHeaderView::sectionMoved, this, &TQvGrid::SectionMoved);
  connect(horizontalHeader(), &QHeaderView::sectionDoubleClicked, this, &TQvGrid::EditHeader);
  // The window arithmetic counts the view's scroll position in rows.
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  FRowBar = new QScrollBar(Qt::Vertical, Parent ? Parent : this);
  FRowBar->setObjectName(QStringLiteral("RowBar"));
  FRowBar->hide();
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &TQvGrid::ViewScrolled);
  connect(FRowBar, &QScrollBar::valueChanged, this, &TQvGrid::RowBarMoved);
}

void TQvGrid::SetTitlesSelect(bool On) {
  if (On == FTitlesSelect) return;
  FTitlesSelect = On;
  // The table view ties a title's press (and a drag over titles) to selecting columns.
  QHeaderView* h = horizontalHeader();
  if (On) {
    connect(h, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    connect(h, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
  } else {
    disconnect(h, SIGNAL(sectionPressed(int)), this, SLOT(selectColumn(int)));
    disconnect(h, SIGNAL(sectionEntered(int)), this, SLOT(_q_selectColumn(int)));
  }
}

void TQvGrid::currentChanged(const QModelIndex& Current, const QModelIndex& Previous) {
  QTableView::currentChanged(Current, Previous);
  // The whole row's tint moves with the current cell, not just two cells.
  if (Current.row() != Previous.row()) viewport()->update();
}

void TQvGrid::SetModel(TQvTableModel* Model) {
  FModel = Model;
  FAway.reset();
  FAnchor.reset();
  FAwayBlocks.clear();
  setModel(Model);
  if (Model) {
    connect(Model, &QAbstractItemModel::modelReset, this, [this] {
      // A reset has taken the selection in the view; the rest goes with it.
      FAwayBlocks.clear();
      FAnchor.reset();
      SyncRows();
    });
    connect(Model, &QAbstractItemModel::rowsInserted, this, &TQvGrid::SyncRows,
            Qt::UniqueConnection);
    connect(Model, &QAbstractItemModel::rowsRemoved, this, &TQvGrid::SyncRows,
            Qt::UniqueConnection);
    connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
      // A new selection replaces the parts outside the window; Ctrl adds.
      if (!FShifting && !(QGuiApplication::keyboardModifiers() & Qt::ControlModifier))
        FAwayBlocks.clear();
    });
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& Cell) {
              if (FShifting || !Cell.isValid()) return;
              FAway.reset();
              // A drag moves the current cell along; a later Shift+click
              // still goes from where the drag started.
              FAnchor = FDrag ? *FDrag : TCell{FModel->GridRow(Cell.row()), Cell.column()};
            });
  }
  SyncRows();
}

void TQvGrid::resizeEvent(QResizeEvent* Event) {
  QTableView::resizeEvent(Event);
  SyncRows();
}

void TQvGrid::SectionMoved(int /*Logical*/, int OldVisual, int NewVisual) {
  if (FUndoingMove || !FModel) return;
  // The header keeps no order of its own: the document's display order
  // changes and the header goes back to showing it as it is.
  FUndoingMove = true;
  horizontalHeader()->moveSection(NewVisual, OldVisual);
  FUndoingMove = false;
  // The widths belong to the columns, not to the places: they move along.
  QList<int> widths;
  for (int c = 0; c < FModel->columnCount(); ++c) widths << columnWidth(c);
  if (!FModel->MoveColumn(OldVisual, NewVisual)) return;
  if (OldVisual < widths.size() && NewVisual < widths.size()) {
    widths.move(OldVisual, NewVisual);
    for (int c = 0; c < widths.size() && c < FModel->columnCount(); ++c)
      setColumnWidth(c, widths[c]);
  }
  setCurrentIndex(FModel->index(std::max(currentIndex().row(), 0), NewVisual));
}

void TQvGrid::EditHeader(int Section) {
  if (!FModel || !FModel->Editable() || Section < 0 || Section >= FModel->columnCount()) return;
  if (!FHeaderEditor) {
    FHeaderEditor = new QLineEdit(horizontalHeader()->viewport());
    FHeaderEditor->setObjectName(QStringLiteral("HeaderEditor"));
    connect(FHeaderEditor, &QLineEdit::editingFinished, this, &TQvGrid::FinishHeaderEdit);
  }
  FHeaderSection = Section;
  QHeaderView* h = horizontalHeader();
  FHeaderEditor->setGeometry(h->sectionViewportPosition(Section), 0, h->sectionSize(Section),
                             h->height());
  FHeaderEditor->setText(FModel->headerData(Section, Qt::Horizontal, Qt::EditRole).toString());
  FHeaderEditor->selectAll();
  FHeaderEditor->show();
  FHeaderEditor->setFocus();
}

void TQvGrid::FinishHeaderEdit() {
  if (!FHeaderEditor || FHeaderSection < 0) return;
  const int section = FHeaderSection;
  FHeaderSection = -1;
  FHeaderEditor->hide();
  // A grid that has lost its model (its view is going) drops the edit.
  if (!FModel) return;
  FModel->setHeaderData(section, Qt::Horizontal, FHeaderEditor->text(), Qt::EditRole);
  setFocus();
}

bool TQvGrid::OwnsKey(QKeyCombination Key) const {
  // The cell editor's keys; Delete and Insert stay the grid's whatever
  // command they run, so that no window shortcut takes them from a cell.
  static const QKeyCombination kKeys[] = {QKeyCombination(Qt::Key_F2), QKeyCombination(Qt::Key_F4),
                                          QKeyCombination(Qt::Key_Delete),
                                          QKeyCombination(Qt::Key_Insert)};
  // Insert and Delete on the keypad are the same commands.
  const QKeyCombination key(Key.keyboardModifiers() & ~Qt::KeypadModifier, Key.key());
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys) ||
         (IsCommandKey && IsCommandKey(key));
}

void TQvGrid::SetFontSize(int Points) {
  QFont f = font();
  f.setPointSize(Points);
  setFont(f);
  QFont bold = f;
  bold.setBold(true);
  horizontalHeader()->setFont(bold);
  verticalHeader()->setFont(bold);
  // 18 pixels at the 8 points the grid starts with, as ever, and as much
  // more as the text grows.
  const int row = std::max(18, (18 * Points + 4) / 8);
  verticalHeader()->setDefaultSectionSize(row);
  horizontalHeader()->setFixedHeight(row);
  SyncRows();
}

void TQvGrid::wheelEvent(QWheelEvent* Event) {
  if ((Event->modifiers() & Qt::ControlModifier) && Zoom) {
    // A wheel of fine steps adds them up to whole notches.
    FWheel += Event->angleDelta().y();
    const int steps = FWheel / 120;
    FWheel -= steps * 120;
    if (steps != 0) Zoom(steps);
    Event->accept();
    return;
  }
  QTableView::wheelEvent(Event);
}

void TQvGrid::closeEditor(QWidget* Editor, QAbstractItemDelegate::EndEditHint Hint) {
  const bool down = EnterMovesDown && Hint == QAbstractItemDelegate::SubmitModelCache;
  QTableView::closeEditor(Editor, Hint);
  if (!down || !FModel) return;
  const std::int64_t row = CurrentGridRow();
  const int col = CurrentColumn();
  if (row >= 0 && row + 1 < FModel->Rows()) ShowCell(row + 1, col);
}

bool TQvGrid::event(QEvent* Event) {
  // Accepting the override keeps the window's shortcuts (Exit on Ctrl+X)
  // from taking the key; it then arrives as a key press below.
  if (Event->type() == QEvent::ShortcutOverride &&
      OwnsKey(static_cast<QKeyEvent*>(Event)->keyCombination())) {
    Event->accept();
    return true;
  }
  return QTableView::event(Event);
}

void TQvGrid::keyPressEvent(QKeyEvent* Event) {
  if (OwnsKey(Event->keyCombination())) {
    const QKeyCombination key(Event->modifiers() & ~Qt::KeypadModifier, Qt::Key(Event->key()));
    if (CommandKey && CommandKey(key)) {
      Event->accept();
      return;
    }
    // Select all and the cell editor are the table view's own; keys of
    // commands not built yet do nothing meanwhile.
    const bool viewHandles = key == (Qt::CTRL | Qt::Key_A) || key == QKeyCombination(Qt::Key_F2);
    if (!viewHandles) {
      Event->accept();
      return;
    }
  }
  if (FModel && state() != QAbstractItemView::EditingState && Windowed()) {
    const int key = Event->key();
    static const int kMoves[] = {Qt::Key_Up,     Qt::Key_Down,     Qt::Key_Left, Qt::Key_Right,
                                 Qt::Key_PageUp, Qt::Key_PageDown, Qt::Key_Home, Qt::Key_End,
                                 Qt::Key_Return, Qt::Key_Enter,    Qt::Key_Tab,  Qt::Key_Backtab};
    // Keys move from the current cell, also when the window has moved away
    // from it; the first and last rows of the table lie beyond the window.
    if (FAway && std::find(std::begin(kMoves), std::end(kMoves), key) != std::end(kMoves))
      MoveWindow(FAway->Row - FModel->rowCount() / 2);
    // A current cell within a page of the window's edge: the window moves
    // before the key does, so that no key waits for the deferred move.
    const QModelIndex cur = currentIndex();
    const int rows = FModel->rowCount(), page = PageRows();
    const std::int64_t top = FModel->WindowTop();
    if (cur.isValid() && ((cur.row() <= page && top > 0) ||
                          (cur.row() >= rows - 1 - page && top + rows < FModel->Rows()))) {
      const std::int64_t viewTop = TopGridRow();
      MoveWindow(FModel->GridRow(cur.row()) - rows / 2);
      executeDelayedItemsLayout();
      verticalScrollBar()->setValue(static_cast<int>(viewTop - FModel->WindowTop()));
    }
    if ((Event->modifiers() & Qt::ControlModifier) && (key == Qt::Key_End || key == Qt::Key_Home)) {
      MoveWindow(key == Qt::Key_End ? FModel->Rows() : 0);
      // The view moves from a current cell inside its rows.
      if (FAway) {
        const std::int64_t row =
            std::clamp<std::int64_t>(FAway->Row - FModel->WindowTop(), 0, FModel->rowCount() - 1);
        const int col = std::clamp(FAway->Col, 0, std::max(FModel->columnCount() - 1, 0));
        FShifting = true;
        selectionModel()->setCurrentIndex(FModel->index(static_cast<int>(row), col),
                                          QItemSelectionModel::NoUpdate);
        FShifting = false;
        FAway.reset();
      }
    }
    // Shift and a movement key: the block from the anchor, in grid rows.
    static const std::pair<int, QAbstractItemView::CursorAction> kCursor[] = {
        {Qt::Key_Up, MoveUp},       {Qt::Key_Down, MoveDown},     {Qt::Key_Left, MoveLeft},
        {Qt::Key_Right, MoveRight}, {Qt::Key_PageUp, MovePageUp}, {Qt::Key_PageDown, MovePageDown},
        {Qt::Key_Home, MoveHome},   {Qt::Key_End, MoveEnd}};
    if ((Event->modifiers() & Qt::ShiftModifier) && FAnchor && currentIndex().isValid()) {
      for (const auto& [k, action] : kCursor) {
        if (k != key) continue;
        const QModelIndex next = moveCursor(action, Event->modifiers());
        if (!next.isValid()) break;
        ExtendTo(next);
        scrollTo(next);
        Event->accept();
        return;
      }
    }
  }
  if (FModel && state() != QAbstractItemView::EditingState &&
      Event->modifiers() == Qt::NoModifier) {
    const QModelIndex cur = currentIndex();
    const std::int64_t row = cur.isValid() ? FModel->GridRow(cur.row()) : -1;
    if (Event->key() == Qt::Key_Down && cur.isValid() && row == FModel->Rows() - 1) {
      FModel->AppendRow();
      ShowCell(row + 1, cur.column());
      return;
    }
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && cur.isValid()) {
      std::int64_t r = row;
      int c = cur.column() + 1;
      if (c >= FModel->columnCount()) {
        c = 0;
        r = std::min(r + 1, FModel->Rows() - 1);
      }
      ShowCell(r, c);
      return;
    }
  }
  QTableView::keyPressEvent(Event);
}

}  // namespace vyro
