// TQvFrame: the view of one document in a tab of the main window. It owns
// the UI-free document, shows it in a grid, a ribbon strip and a status bar,
// and forwards every command to it; a load lets window messages through at
// the document's progress reports, so the window never freezes.
#pragma once

#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <array>
#include <functional>
#include <memory>

#include "QvDocument.h"
#include "VyroOptions.h"

class QLabel;
class QProgressBar;
class QStatusBar;
class QTableView;
class QToolButton;

namespace vyro {

class TQvGrid;
class TQvTableModel;

// The save dialog's filters in order, and the name with the extension of the
// 1-based filter (".qvd" for an index out of range).
const QStringList& SaveFilters();
QString ForceExtension(const QString& Name, int FilterIndex);

class TQvFrame : public QWidget, public TDocumentEvents {
  Q_OBJECT
 public:
  explicit TQvFrame(QWidget* Parent = nullptr);
  ~TQvFrame() override;

  QString Filename() const;
  // Records the name and announces it (tab caption, recent documents), also
  // when the load that follows fails.
  void SetFilename(const QString& Value);
  // Reads the file; errors are shown and leave the previous table.
  void LoadData(const QString& Filename);
  bool LoadingData() const { return FDoc.LoadingData(); }
  // Edits made since the file was loaded (or the blank table was made).
  bool HasUnsavedEdits() const { return FEdited; }
  // Asks about unsaved edits before the view goes; false: keep it.
  bool ConfirmClose();

  void SetPartial(bool Down);
  bool Partial() const;

  // The program's options as the main window last handed them over.
  void SetOptions(const TVyroOptions& Value) { FOptions = Value; }
  const TVyroOptions& Options() const { return FOptions; }

  // Commands; each does nothing while a load runs.
  void OpenActn();
  void ReloadActn();
  void PartialActn();
  // True when the document was written.
  bool SaveActn();
  bool SaveAsActn();
  // Save As once the dialog has given a name and a filter (1-based, in the
  // dialog's order): the extension is forced to the filter's.
  bool SaveAsTo(const QString& Name, int FilterIndex);

  TQvDocument& Document() { return FDoc; }
  TQvTableModel* Model() const { return FModel; }
  QTableView* Grid() const;
  QLabel* Panel(int Index) const { return FPanels[static_cast<size_t>(Index)]; }
  QProgressBar* ProgressBar() const { return FProgress; }

  QToolButton* tbOpen;
  QToolButton* tbSave;
  QToolButton* tbSaveAs;
  QToolButton* tbAddTab;
  QToolButton* tbPartial;
  QToolButton* tbReload;
  QToolButton* tbAbout;
  QToolButton* tbHelp;
  QToolButton* tbDonate;

 signals:
  void FileChanged(const QString& FileName);
  // A load succeeded; the name is absolute. The recent documents list only
  // files that opened.
  void FileLoaded(const QString& AbsoluteFileName);

 protected:
  // TDocumentEvents
  void ShowStep(const std::string& Text) override;
  void ShowCounters(const TStatusInfo& Info) override;
  void ShowBar(std::int64_t Max, std::int64_t Position) override;
  void ProcessMessages() override;
  void ChangeFile(const std::string& FileName) override;
  void ShowError(const std::string& Text) override;
  void SetCurrentColumn(std::int32_t Col) override;

 private:
  void BuildRibbon();
  void BuildStatusBar();
  void CurrentCellChanged();
  bool Write(const QString& Name);

  TQvDocument FDoc;
  TQvTableModel* FModel;
  TQvGrid* FGrid;
  QStatusBar* FStatus;
  std::array<QLabel*, 8> FPanels{};
  QProgressBar* FProgress;
  bool FEdited = false;
  TVyroOptions FOptions;
};

}  // namespace vyro
