#include "QvGrid.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPainter>

#include <algorithm>
#include <iterator>

#include "QvTableModel.h"

namespace vyro {

namespace {
const QColor kCurrentCell(182, 202, 234);
}

void TQvCellDelegate::initStyleOption(QStyleOptionViewItem* Option,
                                      const QModelIndex& Index) const {
  QStyledItemDelegate::initStyleOption(Option, Index);
  if (Option->state & QStyle::State_HasFocus) Option->font.setBold(true);
}

void TQvCellDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                            const QModelIndex& Index) const {
  if (Option.state & QStyle::State_HasFocus) {
    QStyleOptionViewItem o = Option;
    Painter->fillRect(o.rect, kCurrentCell);
    o.state &= ~QStyle::State_Selected;
    o.state &= ~QStyle::State_HasFocus;
    o.palette.setColor(QPalette::Text, Qt::black);
    QStyledItemDelegate::paint(Painter, o, Index);
    return;
  }
  QStyledItemDelegate::paint(Painter, Option, Index);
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
}

void TQvGrid::SetModel(TQvTableModel* Model) {
  FModel = Model;
  setModel(Model);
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
  FModel->setHeaderData(section, Qt::Horizontal, FHeaderEditor->text(), Qt::EditRole);
  setFocus();
}

bool TQvGrid::OwnsKey(QKeyCombination Key) {
  static const QKeyCombination kKeys[] = {Qt::CTRL | Qt::Key_A,
                                          Qt::CTRL | Qt::Key_C,
                                          Qt::CTRL | Qt::Key_V,
                                          Qt::CTRL | Qt::Key_X,
                                          Qt::CTRL | Qt::Key_Z,
                                          Qt::CTRL | Qt::Key_Y,
                                          Qt::CTRL | Qt::SHIFT | Qt::Key_Z,
                                          Qt::CTRL | Qt::Key_G,
                                          Qt::CTRL | Qt::Key_F,
                                          Qt::CTRL | Qt::Key_R,
                                          QKeyCombination(Qt::Key_F2),
                                          QKeyCombination(Qt::Key_F3),
                                          QKeyCombination(Qt::Key_F4),
                                          QKeyCombination(Qt::Key_F5),
                                          QKeyCombination(Qt::Key_F6),
                                          QKeyCombination(Qt::Key_Delete),
                                          QKeyCombination(Qt::Key_Insert),
                                          Qt::CTRL | Qt::Key_Insert,
                                          Qt::SHIFT | Qt::Key_Insert,
                                          Qt::CTRL | Qt::Key_Delete,
                                          Qt::SHIFT | Qt::Key_Delete};
  // Insert and Delete on the keypad are the same commands.
  const QKeyCombination key(Key.keyboardModifiers() & ~Qt::KeypadModifier, Key.key());
  return std::find(std::begin(kKeys), std::end(kKeys), key) != std::end(kKeys);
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
    const QKeyCombination key = Event->keyCombination();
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
  if (FModel && state() != QAbstractItemView::EditingState &&
      Event->modifiers() == Qt::NoModifier) {
    const QModelIndex cur = currentIndex();
    if (Event->key() == Qt::Key_Down && cur.isValid() && cur.row() == FModel->rowCount() - 1) {
      FModel->AppendRow();
      setCurrentIndex(FModel->index(cur.row() + 1, cur.column()));
      return;
    }
    if ((Event->key() == Qt::Key_Return || Event->key() == Qt::Key_Enter) && cur.isValid()) {
      int r = cur.row(), c = cur.column() + 1;
      if (c >= FModel->columnCount()) {
        c = 0;
        r = std::min(r + 1, FModel->rowCount() - 1);
      }
      setCurrentIndex(FModel->index(r, c));
      return;
    }
  }
  QTableView::keyPressEvent(Event);
}

}  // namespace vyro
