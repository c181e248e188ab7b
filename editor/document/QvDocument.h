// TQvDocument: one open file, without any user interface. It owns the table
// model, the QVD object that holds the dictionaries of every document type,
// and the QVX reader, and loads files into them. Progress, step texts and the
// chance to process pending window messages reach the view through
// TDocumentEvents.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "DatArray.h"
#include "QVDLib.h"

namespace vyro {

struct TStatusInfo {
  bool CurrentObject = false;
  std::string Source;
  std::string Target;
  std::string Started;
  std::string OperationType;
  std::string TimeL;
  std::string Time;     // elapsed, "hh:nn:ss"
  std::string RecSec;   // records per second, "#,##0.00"
  std::string Records;  // records done, "#,##0"
  std::string Inserted;
  std::string Updated;
  std::string Deleted;
  std::string Rejected;
  std::string Filtered;
  std::string Errors;
  std::int64_t Max = 0;
  std::int64_t Position = 0;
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
  // Lets pending window messages through.
  virtual void ProcessMessages() {}
  // The document's file name changed.
  virtual void ChangeFile(const std::string& /*FileName*/) {}
  // An error shown with an OK button (the user is told, nothing is raised).
  virtual void ShowError(const std::string& /*Text*/) {}
  // Makes a displayed column the grid's current one.
  virtual void SetCurrentColumn(std::int32_t /*Col*/) {}
};

class TQVXFile;

class TQvDocument {
 public:
  // A new document: a blank table of 4 fields and 9 rows, every cell NULL.
  explicit TQvDocument(TDocumentEvents* Events = nullptr);
  ~TQvDocument();
  TQvDocument(const TQvDocument&) = delete;
  TQvDocument& operator=(const TQvDocument&) = delete;

  // Reads a file into the document: ".qvd" (any case) as QVD, anything else
  // as QVX. On any error the document keeps the table it had and the error
  // reaches the caller; nothing happens for an empty name or while a load runs.
  void LoadData(const std::string& Filename);
  void Reload() { LoadData(FFileName); }

  const std::string& Filename() const { return FFileName; }
  void SetFilename(const std::string& Value);
  // The "Partial" button: load at most 1000 QVD records (1001 QVX records).
  bool PartialLoad() const { return FPartial; }
  void SetPartialLoad(bool v) { FPartial = v; }
  // Flips the mode and reloads the current file in it.
  void TogglePartial();

  bool LoadingData() const { return FLoadingData; }
  bool ModifiedData() const { return FModifiedData; }
  void SetModifiedData(bool v) { FModifiedData = v; }
  // "Not Loaded", "Partial Load" or "Full Load".
  const std::string& LoadModeText() const { return FLoadMode; }
  const std::string& XML() const { return FXML; }
  const TStatusInfo& StatusInfo() const { return FStatusInfo; }
  std::int64_t RecordsDone() const { return FRecords; }
  std::int32_t UpdateFrequency() const { return FUpdateFrequency; }

  TDatArray& DD() { return *FDD; }
  const TDatArray& DD() const { return *FDD; }
  TQvdFile& QVD() { return *FQVD; }
  TQVXFile& QVX() { return *FQVX; }
  // Readers of field statistics call this first: it waits for the passes a
  // load started.
  void WaitForStatistics() { FDD->WaitForStatistics(); }

  // Statistics passes on worker threads (default) or at once.
  void SetBackgroundStatistics(bool v);
  // Seconds on a steady clock; tests replace it.
  void SetClock(std::function<double()> Now) { FClock = std::move(Now); }

  std::string TableName = "Table";

  // ---- saving and export (DocSave.cpp) ----
  // Writes the displayed columns, in display order, and every row to FileName
  // in the format its extension names (.qvd .qvx .txt .xml .sql .xls .xlsx;
  // any other: QVD). False when nothing was written because a load runs or
  // CheckFieldNames refused; every failure to open or write raises, and the
  // document can be saved again afterwards.
  bool SaveToFile(const std::string& FileName);
  // False, after telling the user through ShowError, when two displayed
  // columns share a name; the first of them becomes the current column.
  bool CheckFieldNames();
  // "Make a backup": the file a save replaces is first renamed to
  // FileName.YYYYMMDDHHNNSS.bak.
  bool MakeBackup = false;
  // An export target is open (only while SaveToFile runs).
  bool ExportFileOpen() const { return FExportFileOpen; }
  // Local wall-clock time of the backup name; tests replace it.
  void SetBackupClock(std::function<std::string()> Stamp) { FBackupStamp = std::move(Stamp); }

 private:
  bool FExportFileOpen = false;
  std::function<std::string()> FBackupStamp;
  // ---- end of saving and export ----

 private:
  struct TLoad;
  void LoadQvd(TLoad& L);
  void LoadQvx(TLoad& L);
  void ReadQvdRecords(TLoad& L, std::int64_t Records);
  void ReadQvxRecords(TLoad& L);
  void CountQvxRecord(TLoad& L);
  // Position follows the records unless the caller has set it.
  void ShowProgress(bool KeepPosition = false);
  void Step(const std::string& Text);
  void ProcessMessages();
  TCallBackProc LibraryProgress();

  TDocumentEvents* FEvents;
  TDocumentEvents FNoEvents;
  // Declared before the model: the model refers to the QVD object and must go first.
  std::unique_ptr<TQVXFile> FQVX;
  std::unique_ptr<TQvdFile> FQVD;
  std::string FXML;
  std::unique_ptr<TDatArray> FDD;
  double FTimeStart = 0;
  TStatusInfo FStatusInfo;
  std::int64_t FRecords = 0;
  std::int32_t FUpdateFrequency = 1;
  std::int32_t FRecordsToLoad = 1000;
  std::string FFileName;
  bool FModifiedData = false;
  bool FLoadingData = false;
  bool FPartial = false;
  bool FBackgroundStats = true;
  std::string FLoadMode = "Not Loaded";
  std::function<double()> FClock;
};

}  // namespace vyro
