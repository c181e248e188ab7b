// TQvDocument: one open file, without any user interface. It owns the table
// model, the QVD object that holds the dictionaries of every document type,
// and the QVX reader, and loads files into them. Progress, step texts and the
// chance to process pending window messages reach the view through
// TDocumentEvents.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "CsvInput.h"
#include "DatArray.h"
#include "FileSys.h"
#include "QVDLib.h"
#include "UndoHistory.h"

namespace vyro {

struct TStatusInfo {
  bool CurrentObject = false;
  std::string Source;
  std::string Target;
  std::string Started;
  std::string OperationType;
  std::string TimeL;
  // As the status bar shows them before the first load or save.
  std::string Time = "00:00:00";  // elapsed, "hh:nn:ss"
  std::string RecSec = "0";       // records per second, "#,##0.00"
  std::string Records = "0";      // records done, "#,##0"
  std::string Inserted;
  std::string Updated;
  std::string Deleted;
  std::string Rejected;
  std::string Filtered;
  std::string Errors;
  std::int64_t Max = 0;
  std::int64_t Position = 0;
};

// The answer to a text that a field's kind of number or date does not take.
enum class TTextAnswer {
  Refuse,       // the conversion error stands (raised; a command is taken back)
  StoreAsText,  // the text becomes a text symbol of the field
  KeepCell,     // the cell keeps its value; a command goes on with the others
};

// What a document tells its view. Every method may be left as it is.
class TDocumentEvents {
 public:
  virtual ~TDocumentEvents() = default;
  // The current step of a load ("Reading Header", ..., "Done!").
  virtual void ShowStep(const std::string& /*Text*/) {}
  // Elapsed time, rate and records (Time, RecSec, Records) and the progress
  // bar (Max, Position).
  virtual void ShowCounters(const TStatusInfo& /*Info*/) {}
  // The progress bar alone, from a report of the format library.
  virtual void ShowBar(std::int64_t /*Max*/, std::int64_t /*Position*/) {}
  // The document's file name changed.
  virtual void ChangeFile(const std::string& /*FileName*/) {}
  // An error shown with an OK button (the user is told, nothing is raised).
  virtual void ShowError(const std::string& /*Text*/) {}
  // Makes a displayed column the grid's current one.
  virtual void SetCurrentColumn(std::int32_t /*Col*/) {}
  // A text the field does not take as a number (or date): Question is what
  // to ask. Asked at most once per command; the answer holds for every
  // such text of the command. May be called on the thread of a command.
  virtual TTextAnswer AskStoreAsText(const std::string& /*Question*/) {
    return TTextAnswer::Refuse;
  }
};

class TQVXFile;

// The objects of one table: the QVD object with the fields and their
// dictionaries, the model over it, and the QVX reader. They come and go
// together: the model refers to the QVD object, so it is declared last and
// goes first, and a new table replaces all three in one swap.
struct TTableParts {
  TTableParts();
  ~TTableParts();
  TTableParts(const TTableParts&) = delete;
  TTableParts& operator=(const TTableParts&) = delete;
  void Swap(TTableParts& Other) noexcept;
  // Frees the three, model first.
  void Release();

  std::unique_ptr<TQVXFile> QVX;
  std::unique_ptr<TQvdFile> QVD;
  std::unique_ptr<TDatArray> DD;
};

// A load or save that the user stopped. The document or target stays as it was.
class ECancelled : public std::runtime_error {
 public:
  ECancelled() : std::runtime_error("Cancelled") {}
};

// The commands that change a document, for the one rule of which of them
// set the modified flag (SetsModifiedFlag) and for the names of undo entries.
enum class TEditCommand {
  CellEdit,
  Cut,
  Paste,
  InsertRow,
  AppendRow,
  DeleteRows,
  InsertColumn,
  DeleteColumns,
  DeleteMarked,
  MoveColumn,
  ChangeSize,
  Replace,
  Clear,
  Sort,
  RenameTable,
  RenameField,
  Mark,
  UnMark,
};
// True for the commands that make the data differ from the file's: cell
// edits, Cut, Paste, rows and columns inserted or deleted, Delete Marked, a
// column move, Change Size and every replacement. Sort, renames and marks
// leave the flag as it was.
bool SetsModifiedFlag(TEditCommand Command);
// What the user reads in "Undo <name>".
const char* EditCommandName(TEditCommand Command);

// A block of cells in model coordinates (rows and displayed columns from 0),
// both ends included.
struct TCellRange {
  std::int64_t Top = 0;
  std::int32_t Left = 0;
  std::int64_t Bottom = 0;
  std::int32_t Right = 0;
};

// How a data cell lines up in the grid: dates centred, numbers on the right.
enum class TCellKind { Text, Number, Date };

// Lines of a clipboard text: CR LF, CR and LF each end one; a break at the
// very end adds no empty line.
std::vector<std::string> SplitLines(const std::string& Text);

class TQvDocument {
 public:
  // A new document: a blank table of 4 fields and 9 rows, every cell NULL.
  explicit TQvDocument(TDocumentEvents* Events = nullptr);
  ~TQvDocument();
  TQvDocument(const TQvDocument&) = delete;
  TQvDocument& operator=(const TQvDocument&) = delete;

  // Reads a file into the document (QVD or QVX by TableFileKindOf, delimited
  // text by InputFileKindOf and the CSV options). On
  // success the document takes the file's name; on any error, or when
  // cancelled, it stays exactly as it was (table, name, modified state,
  // status texts) and the error reaches the caller. Nothing happens for an
  // empty name or while the document is busy.
  void LoadData(const std::string& Filename);
  void Reload() { LoadData(FFileName); }

  // The same load in three steps, so that the reading can run on a worker
  // thread while the old table stays on screen. BeginLoad and FinishLoad run
  // on the thread that owns the document; RunLoad on any thread, touching
  // only the job and the progress reports.
  struct TLoadJob;
  struct TLoadJobDeleter {
    void operator()(TLoadJob* Job) const;
  };
  using TLoadJobPtr = std::unique_ptr<TLoadJob, TLoadJobDeleter>;
  TLoadJobPtr BeginLoad(const std::string& Filename);
  void RunLoad(TLoadJob& Job);
  // Swaps the new table in when Error is null; otherwise restores what the
  // status bar showed before.
  void FinishLoad(TLoadJobPtr Job, std::exception_ptr Error);

  // How the next loads read a delimited text file (.csv, .tsv, .txt):
  // what is left unset is guessed from the file.
  const TCsvOptions& CsvOptions() const { return FCsvOptions; }
  void SetCsvOptions(const TCsvOptions& Options) { FCsvOptions = Options; }

  const std::string& Filename() const { return FFileName; }
  // The file a running load reads (empty when none runs).
  const std::string& LoadingFilename() const { return FLoadingFilename; }
  void SetFilename(const std::string& Value);
  // The "Partial" button: load at most 1000 QVD records (1001 QVX records).
  bool PartialLoad() const { return FPartial; }
  void SetPartialLoad(bool v) { FPartial = v; }
  // Flips the mode and reloads the current file in it.
  void TogglePartial();
  // The last load left records of the file out (a partial load of a longer file).
  bool RowsLeftOut() const { return FRowsLeftOut; }
  // The document's file is no longer the one it loaded or last saved:
  // another program rewrote, truncated, replaced or deleted it. False for a
  // document without a file.
  bool FileChangedOnDisk() const;
  // The file's state when the document last loaded or saved it.
  const fs::FileIdentity& FileIdentity() const { return FFileIdentity; }
  // After a successful save to Name (owner thread, after EndSave): the
  // document is that file from now on, with its data, history, marks and
  // every row it holds; nothing is read back.
  void TakeSavedFile(const std::string& Name);
  // The table is the blank one of a new document, not a file's: its rows
  // whose cells are all NULL at the end of the table are not saved.
  bool NewTable() const { return FNewTable; }

  bool LoadingData() const { return FLoadingData; }
  bool SavingData() const { return FSavingData; }
  // A load, a save or a command on a worker runs: other commands do nothing.
  bool Busy() const { return FLoadingData || FSavingData || FCommandRunning; }
  // Stops the running load, save or command at its next progress report.
  // Any thread.
  void Cancel() { FCancel = true; }

  // A long editing command runs on a worker in three steps: BeginCommand
  // (owner thread; false while busy) marks the document busy, RunCommand
  // (any one thread) runs the command, which alone may touch the document
  // meanwhile, and EndCommand (owner thread) clears the mark. Cancel stops
  // the command at its next progress report with ECancelled, and the
  // document is left exactly as it was, with no new undo entry.
  bool BeginCommand();
  void RunCommand(const std::function<void()>& Command);
  void EndCommand();
  bool CommandRunning() const { return FCommandRunning; }
  // The document refuses changes now: a load or save runs, or a command
  // runs and the caller is not the thread inside RunCommand.
  bool Refused() const;
  // The long loops of the commands report here: the progress bar and, while
  // a command runs through RunCommand, the chance to stop it (ECancelled).
  void CommandProgress(std::int64_t Done, std::int64_t Total) const;
  // Runs on the command's thread at each progress report (tests hold a
  // command there).
  void SetProgressHook(std::function<void()> Hook) { FProgressHook = std::move(Hook); }

  // The document holds data that is not the file's as read (a new document,
  // or an edit of the cells or of the table's shape). Renaming, sorting,
  // marking and fitting leave it as it is; the metadata shown for the file
  // stays true while it is clear.
  bool ModifiedData() const { return FModifiedData; }
  void SetModifiedData(bool v) { FModifiedData = v; }
  // Anything that a save would write differently than the file holds,
  // renames and sorting included: closing or reloading asks first.
  bool HasUnsavedChanges() const { return FRevision != FSavedRevision; }
  // Changes with every change of the table (a load, an edit, its undo);
  // one value is one table, so a view that keeps places in the table knows
  // whether they still hold.
  std::uint64_t Revision() const { return FRevision; }
  // A change made outside the operations below (rows and columns of the
  // table model): sets the modified flag when Modifies, and always counts
  // as unsaved.
  void Changed(bool Modifies = true);

  // "Not Loaded", "Partial Load" or "Full Load".
  const std::string& LoadModeText() const { return FLoadMode; }
  const std::string& XML() const { return FXML; }
  const TStatusInfo& StatusInfo() const { return FStatusInfo; }
  const std::string& StepText() const { return FStepText; }
  std::int64_t RecordsDone() const { return FRecords; }
  std::int32_t UpdateFrequency() const { return FUpdateFrequency; }

  TDatArray& DD() { return *FTable.DD; }
  const TDatArray& DD() const { return *FTable.DD; }
  TQvdFile& QVD() { return *FTable.QVD; }
  TQVXFile& QVX() { return *FTable.QVX; }
  // Readers of field statistics call this first: it waits for the passes a
  // load started.
  void WaitForStatistics() { FTable.DD->WaitForStatistics(); }

  // Where the statistics passes run (none: at once, on the loading thread).
  void SetExecutor(TExecutor Executor);
  const TExecutor& Executor() const { return FExecutor; }
  // Seconds on a steady clock; tests replace it.
  void SetClock(std::function<double()> Now) { FClock = std::move(Now); }

  // ---- the grid's operations (displayed columns, model rows) ----
  // "Show numbers in their field's format" (on by default): the grid, the
  // status bar, `cat --model` and the text export show a number without a
  // text of its own as its field's number format does, and an edit of such
  // a cell is read by that format; off, they show the stored texts.
  bool NumbersInFieldFormat() const { return FNumbersInFieldFormat; }
  void SetNumbersInFieldFormat(bool v) { FNumbersInFieldFormat = v; }
  // A cell's text as the grid shows it.
  std::string DisplayText(std::int64_t Row, std::int32_t Col) const;
  // A column's symbol as the grid shows it (GetRows' symbols).
  std::string SymbolDisplayText(std::int32_t Col, std::uint32_t Symbol) const;
  // The status bar's description of a cell, its value as shown.
  std::string CellMetaData(std::int64_t Row, std::int32_t Col) const;
  // Stores a cell's text (an empty text makes it NULL); raises the
  // conversion error of the field's kind and then changes nothing. A cell
  // that shows a number in its field's format reads Text by that format.
  void SetCellText(std::int64_t Row, std::int32_t Col, const std::string& Text);
  void RenameField(std::int32_t Col, const std::string& Name);
  // The displayed column From goes to place To; the columns between shift
  // one place towards From.
  void MoveColumn(std::int32_t From, std::int32_t To);
  // A row of NULLs after the last one; on a filtered view it shows (it is
  // where the user types).
  void AppendRow();

  // The rows a filter lets through, in order: the view's rows, which a
  // search walks and a job may read; none while every row shows. Changed
  // only while no job runs.
  const std::vector<std::int64_t>* RowMap() const { return FRowMap ? &*FRowMap : nullptr; }
  void SetRowMap(std::optional<std::vector<std::int64_t>> Rows) { FRowMap = std::move(Rows); }
  TCellKind CellKind(std::int64_t Row, std::int32_t Col) const;
  const std::string& FieldName(std::int32_t Col) const;

  // The table's name; RenameTable changes it as a step of the history.
  const std::string& TableName() const { return FTableName; }

  // ---- editing commands (DocEdit.cpp) ----
  // Each does nothing while Busy(), is one entry of the undo history, and
  // either completes or, when a cell text does not convert, leaves the
  // document exactly as it was and raises the error.
  //
  // The cells of Range, tab between cells and CR LF between rows; NULL is
  // the empty text. WithNames puts the field names of the columns first.
  std::string CopyText(const TCellRange& Range, bool WithNames = false) const;
  // CopyText, then every non-empty cell of Range becomes NULL.
  std::string Cut(const TCellRange& Range);
  // Every cell of Range that holds a value becomes NULL: one undo step
  // ("Clear"), nothing on the clipboard.
  void Clear(const TCellRange& Range);
  // Lines (CR LF, CR or LF; a break at the end adds none) of tab-separated
  // pieces from (Top, Left); the table grows rows and columns as far as the
  // block needs.
  void Paste(std::int64_t Top, std::int32_t Left, const std::string& Text);
  // A row of NULLs that becomes model row At.
  void InsertRow(std::int64_t At);
  // Nothing on a table of one row. False when nothing was deleted.
  bool DeleteRows(std::int64_t From, std::int64_t Count);
  // A new column of NULLs at display place At, named "F" + the new number of
  // columns.
  void InsertColumn(std::int32_t At);
  // Refused when it would leave no column.
  bool DeleteColumns(std::int32_t From, std::int32_t Count);
  // Nothing on a table of one row or when nothing is marked.
  bool DeleteMarked();
  // Marks the value of every non-NULL cell of Range in its column.
  void Mark(const TCellRange& Range);
  void UnMark();
  // Stable, ascending by the texts (UTF-16 code units; NULL and empty
  // first), or descending (NULL and empty last).
  void Sort(std::int32_t Col, bool Descending = false);
  void RenameTable(const std::string& Name);
  // Rows and columns at least 1; counts that differ change the table.
  void ChangeSize(std::int64_t Rows, std::int32_t Cols);
  // Fit to content: the column's width in characters, the greater of the
  // name's length + 3 and the longest value's + 2.
  std::int32_t FitChars(std::int32_t Col) const;

  // ---- undo and redo ----
  bool CanUndo() const { return !Refused() && FHistory.CanUndo(); }
  bool CanRedo() const { return !Refused() && FHistory.CanRedo(); }
  const std::string& UndoName() const { return FHistory.UndoName(); }
  const std::string& RedoName() const { return FHistory.RedoName(); }
  bool Undo();
  bool Redo();
  TUndoHistory& History() { return FHistory; }
  // Groups everything done until it ends into one entry of the history
  // (a search and replace wraps its replacements in one). Groups nest; the
  // outermost one commits. Destroyed without Commit (an error), it takes
  // back what was done inside it.
  // What the steps of the history may change besides the model: defined
  // with the editing commands.
  struct TStepAccess;

  class TEditGroup {
   public:
    TEditGroup(TQvDocument& Doc, TEditCommand Command);
    ~TEditGroup();
    TEditGroup(const TEditGroup&) = delete;
    TEditGroup& operator=(const TEditGroup&) = delete;
    void Commit();

   private:
    TQvDocument& FDoc;
    bool FOuter;
    bool FDone = false;
  };
  // Records a step of the open group (the steps of TDatArray calls made
  // outside the operations above, such as a replacement's cell edits).
  void Record(std::unique_ptr<TUndoStep> Step);
  // What to do with a text the displayed column's field does not take
  // (Error: the conversion's message): the running command's answer,
  // asked the first time.
  TTextAnswer AnswerForText(const std::string& Text, std::int32_t Col, const std::string& Error);

  // ---- saving and export (DocSave.cpp) ----
  // Writes the displayed columns, in display order, and every row to FileName
  // in the format its extension names (.qvd .qvx .txt .xml .sql .xls .xlsx;
  // any other: QVD). False when nothing was written because a load runs or
  // CheckFieldNames refused; every failure to open or write raises, and the
  // document can be saved again afterwards.
  bool SaveToFile(const std::string& FileName);
  // The same save in steps, so that the writing can run on a worker thread:
  // BeginSave (owner thread: false when busy or a name repeats) marks the
  // document busy, WriteFile (any thread) writes or raises, EndSave clears
  // the mark. A save to the document's own file counts as saved.
  bool BeginSave();
  void WriteFile(const std::string& FileName);
  void EndSave();
  // False, after telling the user through ShowError, when two displayed
  // columns share a name; the first of them becomes the current column.
  bool CheckFieldNames();
  // "Make a backup": the file a save replaces is kept as
  // FileName.YYYYMMDDHHNNSS.bak, a second name of it (or a copy), made once
  // the new file is complete and before it takes the name.
  bool MakeBackup() const { return FMakeBackup; }
  void SetMakeBackup(bool Value) { FMakeBackup = Value; }
  // The format a save writes, as one of WrittenFormatExtensions() (".txt");
  // empty: the target's own extension chooses, as in the editor.
  const std::string& SaveFormatName() const { return FSaveFormatName; }
  void SetSaveFormatName(std::string Value) { FSaveFormatName = std::move(Value); }
  // A Parquet save compresses its pages with ZSTD; false stores them as they are.
  bool CompressParquet = true;
  std::int64_t ParquetRowGroupRows = 1 << 20;
  // An export target is open (only while SaveToFile runs).
  bool ExportFileOpen() const { return FExportFileOpen; }
  // Local wall-clock time of the backup name; tests replace it.
  void SetBackupClock(std::function<std::string()> Stamp) { FBackupStamp = std::move(Stamp); }

 private:
  bool FExportFileOpen = false;
  std::function<std::string()> FBackupStamp;
  // ---- end of saving and export ----

 private:
  using TLoad = TLoadJob;
  void LoadQvd(TLoad& L);
  void LoadQvx(TLoad& L);
  void LoadCsv(TLoad& L);
  void ReadQvdRecords(TLoad& L, std::int64_t Records);
  void ReadQvxRecords(TLoad& L);
  void CountQvxRecord(TLoad& L);
  void CheckCancel() const;
  // Position follows the records unless the caller has set it.
  void ShowProgress(bool KeepPosition = false);
  void Step(const std::string& Text);
  TCallBackProc LibraryProgress();

  TDocumentEvents* FEvents;
  TDocumentEvents FNoEvents;
  TTableParts FTable;
  std::optional<std::vector<std::int64_t>> FRowMap;
  std::string FTableName = "Table";
  std::string FXML;
  bool FMakeBackup = false;
  std::string FSaveFormatName;
  double FTimeStart = 0;
  TStatusInfo FStatusInfo;
  std::int64_t FRecords = 0;
  std::int32_t FUpdateFrequency = 1;
  std::int32_t FRecordsToLoad = 1000;
  std::string FFileName;
  bool FModifiedData = false;
  std::uint64_t FRevision = 0;
  // Revisions are never reused, so a revision taken back and a new change
  // never look like the saved state.
  std::uint64_t FLastRevision = 0;
  TUndoHistory FHistory;
  // The entry being built by the open group.
  std::unique_ptr<TUndoEntry> FOpen;
  std::int32_t FGroupDepth = 0;
  void Changed(TEditCommand Command);
  // Cut and Clear: the non-NULL cells of Range become NULL.
  void Empty(const TCellRange& Range, TEditCommand Command);
  void RollBack(TUndoEntry& Entry);
  std::uint64_t FSavedRevision = 0;
  bool FLoadingData = false;
  std::string FLoadingFilename;
  bool FSavingData = false;
  bool FSavedOwnFile = false;
  std::atomic<bool> FCancel = false;
  bool FCommandRunning = false;
  std::function<void()> FProgressHook;
  // The next position worth a report, so that a loop may call
  // CommandProgress on every row.
  mutable std::int64_t FNextReport = 0;
  // Steps being taken back or done again: no report stops them half way.
  std::int32_t FUndoing = 0;
  struct TUndoing {
    TQvDocument& Doc;
    explicit TUndoing(TQvDocument& D) : Doc(D) { ++Doc.FUndoing; }
    ~TUndoing() { --Doc.FUndoing; }
    TUndoing(const TUndoing&) = delete;
    TUndoing& operator=(const TUndoing&) = delete;
  };
  bool FPartial = false;
  bool FNumbersInFieldFormat = true;
  std::string FLoadedFrom;  // the file the table on screen was read from
  bool FRowsLeftOut = false;
  bool FNewTable = true;
  fs::FileIdentity FFileIdentity;
  // The target's state right after the last save wrote it (any thread).
  fs::FileIdentity FWrittenIdentity;
  // The answer of the running command about texts its fields do not take.
  std::optional<TTextAnswer> FTextAnswer;
  TEditCommand FGroupCommand = TEditCommand::CellEdit;
  std::string FStepText = "Run";
  TExecutor FExecutor;
  std::string FLoadMode = "Not Loaded";
  TCsvOptions FCsvOptions;
  std::function<double()> FClock;
};

}  // namespace vyro
