// TQvFrame: the view of one document in a tab of the main window. It owns
// the UI-free document, shows it in a grid, a ribbon strip and a status bar,
// and forwards every command to it. Loads and saves run on the thread pool;
// their progress comes back as queued calls, and the grid keeps showing the
// table it had until a load has succeeded.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <QHash>
#include <QPointer>
#include <QTimer>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "QvActions.h"
#include "QvCommands.h"
#include "QvDocument.h"
#include "QvRibbon.h"
#include "RowFilter.h"
#include "Search.h"
#include "StatusPanel.h"
#include "VyroOptions.h"

class QAction;
class QLabel;
class QMenu;
class QProgressBar;
class QStatusBar;
class QTableView;
class QToolButton;

namespace vyro {

class TQvGrid;
class TQvTableModel;
class TFilterPopup;

// The save dialog's filters in order, and the name with the extension of the
// 1-based filter (".qvd" for an index out of range).
const QStringList& SaveFilters();
QString ForceExtension(const QString& Name, int FilterIndex);
// The 1-based filter of a name's extension when it is one of the seven
// formats (in any case), else 0.
int FilterOfName(const QString& Name);
// The name Save As writes: a typed extension of the seven formats chooses
// the format; any other name takes the filter's extension.
QString SaveAsName(const QString& Name, int FilterIndex);

// The progress bar counts in int; large counts are scaled down together.
void SetProgressBar(QProgressBar* Bar, std::int64_t Max, std::int64_t Pos);

class TQvFrame : public QWidget, public TDocumentEvents {
  Q_OBJECT
 public:
  explicit TQvFrame(QWidget* Parent = nullptr);
  ~TQvFrame() override;

  QString Filename() const;
  // The file this view holds, or the one it is loading: a file counts as
  // taken from the moment its load starts.
  QString FileInView() const;
  // Starts reading the file on the thread pool and returns at once; the
  // document takes the file's name only when the load succeeds. Errors are
  // shown and leave the document as it was. LoadFinished tells the end.
  // False when no load started (busy, no name). A failed load's message
  // names the file; it goes to LoadErrorSink when one is set (taken for
  // that one load), else to the user.
  bool LoadData(const QString& Filename);
  std::function<void(const QString& Message)> LoadErrorSink;
  // LoadData after the question about unsaved work (Open, a recent
  // document, a dropped file into this tab); false when no load started
  // nor waits for the save the user asked for first. When that save fails,
  // LoadFinished(false) tells the end all the same.
  bool OpenFile(const QString& Filename);
  // Open asks this first: true when another tab holds the file (and has
  // been made the current one), so that it is not opened twice.
  std::function<bool(const QString& Filename)> OpenElsewhere;
  // What the tab shows: the file's name (the one loading, too), or
  // "Unknown", with "*" while there are unsaved edits.
  QString Caption() const;
  // Looks whether another program changed the document's file since it was
  // loaded or saved, and shows or hides the bar above the grid that says so.
  void CheckFileOnDisk();
  QWidget* ChangedBar() const { return FChangedBar; }
  // An open cell editor writes its text (or shows why it cannot) before
  // anything else runs; false when the editor is still open.
  bool CommitEdit();
  bool LoadingData() const { return FDoc.LoadingData(); }
  // A load or a save runs: commands wait.
  bool Busy() const { return FDoc.Busy(); }
  // Stops the running load or save (the "Cancel" button).
  void CancelWork();
  // Work that a save would write and that is not in the file yet.
  bool HasUnsavedEdits() const { return FDoc.HasUnsavedChanges(); }
  // Asks "Save changes to <file>?" when there is unsaved work; Yes saves.
  // Then gets true when the document may go (No, or the save succeeded):
  // at once after an answer, after the save once it has ended.
  void ConfirmClose(std::function<void(bool)> Then);
  // A load, save, command or search, replace or filter job is under way or
  // its ending has not run yet.
  bool Working() const;
  // Runs Fn once nothing is Working any more: at once when idle, else
  // after the ending of the work under way (and of any it starts).
  void WhenIdle(std::function<void()> Fn);

  void SetPartial(bool Down);
  bool Partial() const;

  // The program's options as the main window last handed them over.
  // The number display follows at once: the grid and the status bar repaint.
  void SetOptions(const TVyroOptions& Value);
  const TVyroOptions& Options() const { return FOptions; }

  // Commands; each does nothing while a load or save runs.
  void OpenActn();
  void ReloadActn();
  void PartialActn();
  // Start the save on the thread pool; false when it did not start.
  // SaveFinished tells the end.
  bool SaveActn();
  bool SaveAsActn();
  // Save As once the dialog has given a name and a filter (1-based, in the
  // dialog's order): the name SaveAsName gives is written. A QVD or QVX
  // target becomes the document's file.
  bool SaveAsTo(const QString& Name, int FilterIndex);
  // Before SaveAsTo: when the name written is not the one the dialog
  // confirmed and exists, "Replace <name>?"; false on No.
  bool ConfirmSaveAsName(const QString& Chosen, int FilterIndex);

  // The editing commands of the ribbon, the context menu and the grid's
  // keys. Each works on the grid's selection (its bounding rectangle; the
  // current cell when nothing is selected) and does nothing while a load or
  // save runs, except Select All.
  void CopyActn(bool WithNames = false);
  void CutActn();
  void PasteActn();
  void SelectAllActn();
  void InsertRowActn();
  void DeleteRowsActn();
  void InsertColumnActn();
  void DeleteColumnsActn();
  void DeleteMarkedActn();
  void MarkActn();
  void UnMarkActn();
  void SortActn();
  // Sorts by the current column, the largest text first (NULLs last).
  void SortDescendingActn();
  // A click on a column's title: sorts by it, and a second click on the
  // same title sorts it the other way (filter mode: the column's drop-down).
  void HeaderClicked(int Col);
  // Empties the selected cells (Delete), one undo step.
  void ClearCellsActn();
  // The title editor of the current column.
  void RenameFieldActn();
  // The grid's text larger (positive steps) or smaller; ZoomReset goes
  // back to the size of the options.
  void ZoomBy(int Steps);
  void ZoomReset();
  void FitActn();
  void RenameTableActn();
  void ChangeSizeActn();
  void GoToRowActn();
  // Makes the row (from 1, as the grid numbers it) current and visible.
  void GoToRow(qint64 Row);
  void UndoActn();
  void RedoActn();
  // The metadata dialog of the document (toolbar, F5, context menu).
  void MetadataActn();
  // The displayed columns in the next free Tmp<n>.xlsx of the temporary
  // folder, opened with the desktop's spreadsheet program when written.
  void ExcelActn();
  // Search and replace (QvFrameFind.cpp): Search (Ctrl+F), Replace
  // (Ctrl+R), Repeat Search (F3); each does nothing while a load or save
  // runs.
  void SearchActn();
  void ReplaceActn();
  void RepeatSearchActn();
  TQvSearch& SearchState() { return FSearch; }
  // The field metadata dialog for the current cell (F6) or a grid cell (a
  // double click); nothing for a cell outside the data or while busy.
  void FieldMetadataActn();
  void ShowFieldMetadata(const QModelIndex& Cell);
  // The "Filter" button: the header's drop-downs and the filtering, on or off.
  void FilterActn();
  // Opens the drop-down of a displayed column (filter mode only).
  void ShowFilterPopup(int Col);
  TFilterPopup* FilterPopup() const;
  const TRowFilter& RowFilter() const { return FFilter; }
  // Sets or clears (nullopt) the filter of a displayed column and shows the rows.
  void SetColumnFilter(int Col, std::optional<TColumnFilter> Filter);
  // Commands whose work passes this cost (about the rows or cells they
  // visit) run on the thread pool; smaller ones at once.
  void SetInlineLimit(std::int64_t Cost);
  // The view's commands, one action each; the ribbon, the context menu and
  // the grid's keys are made of them. By name: the command's name in
  // [Shortcuts] ("Search", "DeleteRows"), null for a name that is none.
  QAction* Action(TCmd Id) const;
  QAction* Action(const QString& Name) const;
  TQvActions& Actions() const;
  // The controller: the actions and the runner of every long job.
  TQvCommands& Commands() const { return *FCommands; }
  // The grid's context menu (built once; shown on a right click).
  QMenu* ContextMenu() const { return FMenu; }

  TQvDocument& Document() { return FDoc; }
  // The document as its jobs hold it: it outlives the view while one runs.
  std::weak_ptr<const TQvDocument> HeldDocument() const {
    return std::shared_ptr<const TQvDocument>(FShared, &FDoc);
  }
  TQvTableModel* Model() const { return FModel; }
  QTableView* Grid() const;
  QLabel* Panel(int Index) const { return FPanels[static_cast<size_t>(Index)]; }
  // The filter's "n of N rows", beside the load mode.
  QLabel* FilterPanel() const { return FFilterPanel; }
  // Panels 4 and 5 read the Num Lock and Caps Lock states again (a timer
  // does this while the view is shown).
  void UpdateLockPanels();
  QProgressBar* ProgressBar() const { return FProgress; }
  QToolButton* CancelButton() const { return FCancel; }

 signals:
  void FileChanged(const QString& FileName);
  // The caption (name, "*", loading) may have changed.
  void CaptionChanged();
  // A load succeeded; the name is absolute. The recent documents list only
  // files that opened.
  void FileLoaded(const QString& AbsoluteFileName);
  void LoadFinished(bool Ok);
  void SaveFinished(bool Ok);

 protected:
  // TDocumentEvents
  void ShowStep(const std::string& Text) override;
  void ShowCounters(const TStatusInfo& Info) override;
  void ShowBar(std::int64_t Max, std::int64_t Position) override;
  void ChangeFile(const std::string& FileName) override;
  void ShowError(const std::string& Text) override;
  void SetCurrentColumn(std::int32_t Col) override;
  TTextAnswer AskStoreAsText(const std::string& Question) override;

 private:
  // Binds each action to its command (QvFrameEdit.cpp).
  void BindActions();
  // The selection as a block of model cells; false when there is no cell.
  bool Selection(TCellRange& Range) const;
  // Runs an editing command: at once when its work is small (Cost: about
  // the rows or cells it visits), else on the thread pool with the status
  // bar's progress and Cancel while the grid shows a still picture of the
  // cells in sight and takes no edits. Columns keep their widths (by field)
  // and the current cell its place. Then runs here once the command has
  // ended, with true when it completed; an error or Cancel has left the
  // document as it was. Work gets the document it changes and must reach
  // nothing else of the view, which may be gone before the worker returns.
  void RunCommand(const QString& Step, std::int64_t Cost, TCommandKind Kind,
                  std::function<void(TQvDocument& Doc)> Work, std::function<void(bool)> Then = {});
  // Ends the model's reset around a command that changed the table.
  void EndReshape();
  std::int64_t UndoCost(bool Redo);
  // Selects the block (model rows and columns, clamped to the table) with
  // its top-left cell current.
  void SelectBlock(std::int64_t Top, int Left, std::int64_t Bottom, int Right);
  // A command's error, shown; the document is as it was.
  void CommandError(const std::exception& E);
  void UpdateCommands();
  void BuildStatusBar();
  void CurrentCellChanged();
  // Starts writing Name on the thread pool; Then runs on this thread with
  // the outcome once the save has ended.
  bool StartSave(const QString& Name, std::function<void(bool)> Then = {});
  void SetBusyLook(bool Busy);
  // The status bar while the controller's jobs run.
  void WorkStarted(const QString& Step, bool Cancellable);
  void WorkEnded();
  std::optional<QString> FStepBefore;
  // Runs F on this view's thread: at once when called there, else queued.
  template <class F>
  void OnGui(F&& Fn);
  // The question about unsaved work before it is replaced; Then(true): go
  // on (No, or the save the user chose has succeeded), at once or when the
  // save has ended.
  void ConfirmDiscard(std::function<void(bool)> Then);
  // Freezes the model on the cells in sight: the grid paints them while a
  // worker changes the document.
  void FreezeSight();
  // Search and replace, the filter (QvFrameFind.cpp).
  void ShowSearchReplaceDialog();
  void FindNext();
  // Shows the rows the filter lets through (every row when none), once the
  // filter has run.
  void ApplyFilter();
  void ShowFilteredRows(std::optional<std::vector<std::int64_t>> Rows);
  std::int64_t SearchCost() const;
  void ShowFilterCount();
  // The model rows of the selection's grid rows, in grid order.
  std::vector<std::int64_t> SelectedModelRows(const TCellRange& Range) const;

  // What a worker may touch: the document, which reports to this view
  // through a relay, and the search, filter and value orders kept over its
  // table. Each job holds it until its worker returns (the runner's
  // document shares its keeping), so that the view may close while a job
  // runs and never waits for it. A job's work therefore reaches these
  // through references of its own (`[&Doc = FDoc]`), never through `this`.
  class TRelay;
  struct TShared;
  std::shared_ptr<TShared> FShared;
  TQvDocument& FDoc;
  // The save to the document's own file, after the question about a file
  // another program changed.
  bool SaveOwnFile();
  void SetLoadingLook(bool Loading);
  QWidget* FChangedBar = nullptr;
  QLabel* FChangedText = nullptr;
  QLabel* FLoadingLabel = nullptr;
  QString FLastCaption;
  QMenu* FMenu = nullptr;
  TQvCommands* FCommands = nullptr;
  TRibbonButtons FButtons{};
  // The column the titles last sorted and how, for the second click.
  int FSortedCol = -1;
  // Column widths by field position, kept over the commands of one table.
  QHash<std::int32_t, int> FFieldWidths;
  bool FSortedDown = false;
  QTimer* FHeaderClick = nullptr;
  int FClickedCol = -1;
  void SortColumn(int Col, bool Descending);
  TQvTableModel* FModel;
  TQvGrid* FGrid;
  QStatusBar* FStatus;
  std::array<TStatusPanel*, 8> FPanels{};
  TStatusPanel* FFilterPanel = nullptr;
  QTimer* FLockTimer = nullptr;
  QProgressBar* FProgress;
  QToolButton* FCancel;
  TVyroOptions FOptions;
  TQvSearch& FSearch;
  TRowFilter& FFilter;
  QPointer<TFilterPopup> FPopup;
  // The fields' values in text order for the filter's drop-down, made in
  // the background; a drop-down opened before its field's is ready fills
  // in when it is (FListTimer looks).
  TValueOrders& FOrders;
  QTimer* FListTimer = nullptr;
  int FListCol = -1;
  void FillFilterPopup();
};

}  // namespace vyro
