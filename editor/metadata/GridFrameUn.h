// TGridFrame: a read-only grid over a small table held in memory, with a
// toolbar (print, preview, export, the spreadsheet, fitting, incremental
// search) and a context menu. Titles sort on a click (numbers as numbers,
// texts case-sensitively); the search panel keeps the rows that hold its
// text while it is typed.
#pragma once

#include <QAbstractTableModel>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QWidget>

#include "GridTable.h"

class QAction;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;

namespace vyro {

class TGridTableModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // Sorting goes by this role: a number for numbers and dates, else the text.
  static constexpr int SortRole = Qt::UserRole + 1;

  using QAbstractTableModel::QAbstractTableModel;
  void SetTable(TGridTable Table);
  const TGridTable& Table() const { return FTable; }

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

 private:
  TGridTable FTable;
};

class TGridSortProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  // Rows that hold the text in any cell (case-insensitive); "" shows all.
  void SetSearchText(const QString& Text);

 protected:
  bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override;
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override;

 private:
  QString FSearch;
};

// The grid: "<No Records>" over an empty table.
class TReadOnlyGrid : public QTableView {
  Q_OBJECT
 public:
  using QTableView::QTableView;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

class TGridFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TGridFrame(QWidget* Parent = nullptr);

  void SetTable(TGridTable Table);
  // The rows in the grid's order and filter, as printed and exported.
  TGridTable DisplayedTable() const;
  TGridTableModel* Model() const { return FModel; }
  TGridSortProxy* Proxy() const { return FProxy; }
  QTableView* TmpGrid() const { return FGrid; }
  QLineEdit* SearchEdit() const { return FSearch; }
  QWidget* SearchPanel() const { return FSearchPanel; }
  QToolBar* ToolBar() const { return FBar; }
  QMenu* ContextMenu() const { return FMenu; }
  // The title of prints and previews.
  void SetPrintTitle(const QString& Title) { FTitle = Title; }

  QAction* actPrint;
  QAction* actPreview;
  QAction* actExport;
  QAction* actExcel;
  QAction* actAutoFormat;
  QAction* actIncSearch;
  QAction* actFind;

  void PrintActn();
  void PreviewActn();
  void ExportActn();
  void ExcelActn();

 private:
  TGridTableModel* FModel;
  TGridSortProxy* FProxy;
  TReadOnlyGrid* FGrid;
  QToolBar* FBar;
  QMenu* FMenu;
  QWidget* FSearchPanel;
  QLineEdit* FSearch;
  QString FTitle;
};

}  // namespace vyro
