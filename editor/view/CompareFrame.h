// The compare tab: two open documents side by side, their rows aligned by
// the comparison's match, changed cells highlighted, added and removed rows
// tinted, a walk over the differences, a summary line and an export of the
// differences. The comparison runs on the first document's runner (its
// view's TQvCommands) with progress and Cancel; the tab keeps row pairs and
// marks (TCompareResult) and reads every cell from the two documents.
#pragma once

#include <QAbstractTableModel>
#include <QDialog>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CompareResult.h"

class QAction;
class QLabel;
class QListWidget;
class QProgressBar;
class QRadioButton;
class QTableView;
class QToolButton;

namespace vyro {

class TQvFrame;
class TCompareFrame;

// The rows of one side of the compare tab (Side 0: the first table).
class TCompareModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  TCompareModel(const TCompareFrame& Frame, int Side, QObject* Parent = nullptr);
  int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
  QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;
  void BeginReset() { beginResetModel(); }
  void EndReset() { endResetModel(); }
  // The tab is going: its views may still ask while they go.
  void Detach() { FFrame = nullptr; }

 private:
  const TCompareFrame* FFrame;
  int FSide;
};

// "Compare": how the rows pair up, by key fields (a list of the fields both
// tables have) or in order.
class TCompareKeyDlg : public QDialog {
  Q_OBJECT
 public:
  // Fields: the fields of both tables; DefaultKey empty: in order.
  TCompareKeyDlg(const std::vector<std::string>& Fields, const std::vector<std::string>& DefaultKey,
                 QWidget* Parent = nullptr);
  // The key chosen; empty: in order.
  std::vector<std::string> Key() const;
  QRadioButton* ByKey() const { return FByKey; }
  QRadioButton* InOrder() const { return FInOrder; }
  QListWidget* FieldList() const { return FList; }

 private:
  QRadioButton* FByKey;
  QRadioButton* FInOrder;
  QListWidget* FList;
};

// The fields of the first table that the second has too, in its order.
std::vector<std::string> CommonFields(const TDatArray& A, const TDatArray& B);

class TCompareFrame : public QWidget {
  Q_OBJECT
 public:
  // Key empty: rows pair by their place.
  TCompareFrame(TQvFrame* A, TQvFrame* B, std::vector<std::string> Key, QWidget* Parent = nullptr);
  ~TCompareFrame() override;

  // Starts the comparison on the first view's runner: at once for small
  // tables, else on the thread pool. False when it could not start (a view
  // is gone or busy; the user has been told).
  bool Start();
  // The tab's caption: the two files' names.
  QString Caption() const;
  // The comparison runs, or its ending has not run yet.
  bool Working() const { return FWorking; }
  void CancelWork();
  // Runs Fn once no comparison runs.
  void WhenIdle(std::function<void()> Fn);
  // The tab shows one of the views' documents.
  bool Uses(const TQvFrame* Frame) const { return Frame && (Frame == FA || Frame == FB); }

  // "Next difference" / "Previous difference": the current cell moves to
  // the next (previous) changed cell or added or removed row; false at the
  // end.
  bool NextDifference();
  bool PreviousDifference();
  // Writes the differences (key, field, old, new, kind) through the grid
  // export's save dialog.
  void ExportDifferences();

  QTableView* View(int Side) const { return FViews[Side]; }
  TCompareModel* Model(int Side) const { return FModels[Side]; }
  QLabel* SummaryLabel() const { return FSummary; }
  QAction* NextAction() const { return FNext; }
  QAction* PreviousAction() const { return FPrevious; }
  QAction* ExportAction() const { return FExport; }
  QAction* AgainAction() const { return FAgain; }
  QToolButton* CancelButton() const { return FCancel; }

  // What the models read; null before the first comparison has ended.
  const TCompareResult* Result() const { return FResult.get(); }
  const TTableCompare* Compare() const { return FCompare.get(); }
  // Both documents are there, idle and as they were compared: their cells
  // may be read.
  bool Valid() const;
  // Rows shown; a view counts rows in int.
  int ShownRows() const;

 signals:
  // The comparison has ended (false: an error or Cancel).
  void Finished(bool Ok);

 private:
  struct TJob;
  void Ended(const std::shared_ptr<TJob>& Job, std::exception_ptr Error);
  void GoTo(const TDiffStop& Stop);
  TDiffStop CurrentStop(bool Forward) const;
  void CheckValid();

  QPointer<TQvFrame> FA, FB;
  std::vector<std::string> FKey;
  std::uint64_t FRevisionA = 0, FRevisionB = 0;
  std::shared_ptr<TJob> FJob;  // while the comparison runs
  std::unique_ptr<TTableCompare> FCompare;
  std::unique_ptr<TCompareResult> FResult;
  bool FWorking = false;
  bool FShownValid = false;
  std::vector<std::function<void()>> FIdleWaiters;

  TCompareModel* FModels[2] = {};
  QTableView* FViews[2] = {};
  QLabel* FTitles[2] = {};
  QLabel* FSummary;
  QLabel* FStale;
  QLabel* FStep;
  QProgressBar* FProgress;
  QToolButton* FCancel;
  QAction* FNext;
  QAction* FPrevious;
  QAction* FExport;
  QAction* FAgain;
  bool FSyncing = false;
};

}  // namespace vyro
