// The document's grid: a table view with the grid behaviours the document
// relies on (auto-added row, Enter to the next cell, header-cell rename,
// column moves reported to the model instead of kept in the header).
#pragma once

#include <QStyledItemDelegate>
#include <QTableView>

#include <functional>

class QLineEdit;

namespace vyro {

class TQvTableModel;

class TQvCellDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  void initStyleOption(QStyleOptionViewItem* Option, const QModelIndex& Index) const override;
  void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
             const QModelIndex& Index) const override;
};

class TQvGrid : public QTableView {
  Q_OBJECT
 public:
  explicit TQvGrid(QWidget* Parent = nullptr);
  void SetModel(TQvTableModel* Model);
  // Starts the rename editor of a header cell (a double-click does the same).
  void EditHeader(int Section);
  QLineEdit* HeaderEditor() const { return FHeaderEditor; }
  // The keys of the grid's own commands (its context menu, clipboard,
  // editing): while the grid has the focus they are the grid's, ahead of any
  // shortcut of the window.
  static bool OwnsKey(QKeyCombination Key);
  // Runs the command of one of those keys; false when the key has none.
  std::function<bool(QKeyCombination)> CommandKey;

 protected:
  bool event(QEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;

 private:
  void SectionMoved(int Logical, int OldVisual, int NewVisual);
  void FinishHeaderEdit();

  TQvTableModel* FModel = nullptr;
  QLineEdit* FHeaderEditor = nullptr;
  int FHeaderSection = -1;
  bool FUndoingMove = false;
};

}  // namespace vyro
