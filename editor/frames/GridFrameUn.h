// TGridFrame: a read-only grid over a small table held in memory, with a
// toolbar (print, preview, export, the spreadsheet, fitting, incremental
// search) and a context menu. Titles sort on a click (numbers as numbers,
// texts case-sensitively); the search panel keeps the rows that hold its
// text while it is typed; a filter row under the titles keeps the rows each
// column's filter accepts; titles dragged into the group panel (or grouped
// from the title's menu) group the rows under collapsible group rows; Ctrl+F
// opens the grid's find dialog.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QPointer>
#include <QSet>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QWidget>

#include <vector>

#include "GridTable.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QToolBar;
class QToolButton;

namespace vyro {

class TGridFindDlg;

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

// Whether a cell passes a column's filter. A filter that starts with "=",
// "<>", "<", ">", "<=" or ">=" compares: by number when the rest is a number
// and the cell holds one, else by text ("=" and "<>" ignoring case, the
// others as the titles sort); any other filter keeps the cells that contain
// it, ignoring case. An empty filter keeps every cell.
bool CellPassesFilter(const QString& Filter, const QVariant& SortValue, const QString& Text);

class TGridSortProxy : public QSortFilterProxyModel {
  Q_OBJECT
 public:
  using QSortFilterProxyModel::QSortFilterProxyModel;
  // Rows that hold the text in any cell (case-insensitive); "" shows all.
  void SetSearchText(const QString& Text);
  // The filter row's text of one column; "" drops that column's filter.
  void SetColumnFilter(int Column, const QString& Filter);
  QString ColumnFilter(int Column) const;
  // The title order: numbers before texts, numbers by value, texts
  // case-sensitively.
  static bool SortsBefore(const QVariant& A, const QVariant& B);

 protected:
  bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override;
  bool filterAcceptsRow(int Row, const QModelIndex& Parent) const override;

 private:
  QString FSearch;
  std::vector<QString> FFilters;  // by source column
};

// The rows as the grid shows them: the sorted and filtered rows, grouped
// by the grouping columns with a group row above each group. A collapsed
// group shows only its group row. The group rows span the whole grid.
class TGridGroupModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  static constexpr int GroupRowRole = Qt::UserRole + 2;

  explicit TGridGroupModel(TGridSortProxy* Rows, QObject* Parent = nullptr);

  void SetGroupColumns(QList<int> Columns);
  QList<int> GroupColumns() const { return FGroupColumns; }
  bool IsGroupRow(int Row) const;
  // The sort proxy's row of a grid row; -1 for a group row.
  int ProxyRow(int Row) const;
  void Toggle(int Row);
  void SetAllCollapsed(bool Collapsed);
  bool IsCollapsed(int Row) const;
  // Every data row in the grid's order, collapsed groups' rows too, as
  // rows of the sort proxy.
  std::vector<int> AllRows() const;
  // The grid row of a sort proxy row, expanding the groups that hide it.
  int ShowProxyRow(int ProxyRow);

  int rowCount(const QModelIndex& Parent = {}) const override;
  int columnCount(const QModelIndex& Parent = {}) const override;
  QVariant data(const QModelIndex& Index, int Role) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  void sort(int Column, Qt::SortOrder Order) override;

 private:
  struct TEntry {
    int Level = 0;
    int ProxyRow = -1;  // -1: a group row
    QString Key;        // a group row's value, as shown
    QString Path;       // the group's values from the outer level in
    int Count = 0;      // a group row's data rows
  };
  void Rebuild();
  void Reshow();

  TGridSortProxy* FRows;
  QList<int> FGroupColumns;
  QSet<QString> FCollapsed;  // paths
  std::vector<TEntry> FAll;
  std::vector<int> FShown;  // indexes into FAll
};

// The titles with a filter row beneath them, one line edit per column. A
// title dragged off the header carries its column to the group panel.
class TFilterHeader : public QHeaderView {
  Q_OBJECT
 public:
  static constexpr const char* ColumnMime = "application/x-vyro-grid-column";

  explicit TFilterHeader(QWidget* Parent = nullptr);
  QLineEdit* FilterEdit(int Column) const;
  void ClearFilters();
  // Puts the filter row under the titles as they lie now.
  void PlaceEdits();
  QSize sizeHint() const override;

 signals:
  void FilterChanged(int Column, const QString& Text);

 protected:
  void updateGeometries() override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;

 private:
  void MakeEdits();
  int EditHeight() const;

  std::vector<QLineEdit*> FEdits;
  QPoint FPressPos;
  int FPressSection = -1;
};

// The strip above the grid that takes dragged titles: the grouping columns
// as buttons (a click drops that grouping), or a hint while there are none.
class TGroupPanel : public QWidget {
  Q_OBJECT
 public:
  explicit TGroupPanel(QWidget* Parent = nullptr);
  void SetColumns(const QStringList& Names);
  QLabel* Hint() const { return FHint; }

 signals:
  void ColumnDropped(int Column);
  void UngroupRequested(int Index);

 protected:
  void dragEnterEvent(QDragEnterEvent* Event) override;
  void dropEvent(QDropEvent* Event) override;

 private:
  QLabel* FHint;
  QList<QToolButton*> FButtons;
};

// The grid: "<No Records>" over an empty table.
class TReadOnlyGrid : public QTableView {
  Q_OBJECT
 public:
  using QTableView::QTableView;

 protected:
  void paintEvent(QPaintEvent* Event) override;
};

// What the grid's find dialog looks for.
struct TGridFindOptions {
  enum class TMatch { AnyPart, WholeField, FromBeginning };
  enum class TDirection { All, Down, Up };
  QString Text;
  int Column = -1;  // a source column, -1: every column
  TMatch Match = TMatch::AnyPart;
  TDirection Direction = TDirection::All;
  bool CaseSensitive = false;
};

class TGridFrame : public QWidget {
  Q_OBJECT
 public:
  explicit TGridFrame(QWidget* Parent = nullptr);
  ~TGridFrame() override;

  void SetTable(TGridTable Table);
  // The rows in the grid's order and filter, as printed and exported; rows
  // of collapsed groups too, group rows not.
  TGridTable DisplayedTable() const;
  TGridTableModel* Model() const { return FModel; }
  TGridSortProxy* Proxy() const { return FProxy; }
  TGridGroupModel* GroupModel() const { return FGroups; }
  QTableView* TmpGrid() const { return FGrid; }
  TFilterHeader* FilterHeader() const { return FHeader; }
  TGroupPanel* GroupPanel() const { return FGroupPanel; }
  QLineEdit* SearchEdit() const { return FSearch; }
  QWidget* SearchPanel() const { return FSearchPanel; }
  QToolBar* ToolBar() const { return FBar; }
  QMenu* ContextMenu() const { return FMenu; }
  // The title of prints and previews.
  void SetPrintTitle(const QString& Title) { FTitle = Title; }
  // The source table's row of a grid index; -1 for a group row.
  int SourceRow(const QModelIndex& GridIndex) const;

  // Groups by the column as the next level (nothing when it groups already);
  // Ungroup drops one level, UngroupAll every level.
  void GroupBy(int Column);
  void Ungroup(int Level);
  void UngroupAll();

  // The next cell after the current one that matches; it becomes current
  // (its group expanded). False when none matches.
  bool FindNext(const TGridFindOptions& Options);
  // The find dialog, opened by Find (Ctrl+F); null until first opened.
  TGridFindDlg* FindDialog() const;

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
  void FindActn();

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void GroupsChanged();
  void ToggleGroup(int Row);
  void TitleMenu(const QPoint& Pos);

  TGridTableModel* FModel;
  TGridSortProxy* FProxy;
  TGridGroupModel* FGroups;
  TReadOnlyGrid* FGrid;
  TFilterHeader* FHeader;
  TGroupPanel* FGroupPanel;
  QToolBar* FBar;
  QMenu* FMenu;
  QWidget* FSearchPanel;
  QLineEdit* FSearch;
  QString FTitle;
  QPointer<TGridFindDlg> FFindDlg;
};

}  // namespace vyro
