// The document view's file commands: open, reload, the partial load, save
// and Save As, and the question about unsaved work.
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QToolButton>
#include <iterator>

#include <memory>

#include "MessageBoxes.h"
#include "QvFrameUn.h"
#include "QvGrid.h"
#include "QvTableModel.h"
#include "keltools.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

}  // namespace

const QStringList& SaveFilters() {
  static const QStringList filters = {QStringLiteral("QlikView QVD File (*.qvd)"),
                                      QStringLiteral("QlikView QVX File (*.qvx)"),
                                      QStringLiteral("Text File (*.txt)"),
                                      QStringLiteral("Excel File (xls) (*.xls)"),
                                      QStringLiteral("Excel File (xlsx) (*.xlsx)"),
                                      QStringLiteral("SQL Insert (*.sql)"),
                                      QStringLiteral("XML File (*.xml)"),
                                      QStringLiteral("CSV File (*.csv)"),
                                      QStringLiteral("TSV File (*.tsv)"),
                                      QStringLiteral("JSON Lines (*.jsonl)"),
                                      QStringLiteral("SQLite Database (*.sqlite *.db)"),
                                      QStringLiteral("Parquet File (*.parquet)")};
  return filters;
}

QString ForceExtension(const QString& Name, int FilterIndex) {
  static const char* const exts[] = {".qvd", ".qvx", ".txt", ".xls",   ".xlsx",   ".sql",
                                     ".xml", ".csv", ".tsv", ".jsonl", ".sqlite", ".parquet"};
  constexpr int n = static_cast<int>(std::size(exts));
  const char* ext = FilterIndex >= 1 && FilterIndex <= n ? exts[FilterIndex - 1] : exts[0];
  const QFileInfo fi(Name);
  const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  const QString folder = Name.left(Name.size() - fi.fileName().size());
  return folder + base + QString::fromLatin1(ext);
}

int FilterOfName(const QString& Name) {
  static const char* const exts[] = {"qvd", "qvx", "txt", "xls",   "xlsx",   "sql",
                                     "xml", "csv", "tsv", "jsonl", "sqlite", "parquet"};
  const QString ext = QFileInfo(Name).suffix().toLower();
  for (int i = 0; i < static_cast<int>(std::size(exts)); ++i)
    if (ext == QLatin1String(exts[i])) return i + 1;
  // A database under either of its names.
  if (ext == QLatin1String("db")) return 11;
  return 0;
}

QString SaveAsName(const QString& Name, int FilterIndex) {
  // "x.qvx" typed under the QVD filter is a QVX file named x.qvx: forcing
  // the filter's extension would write x.qvd, which the dialog never
  // confirmed.
  return FilterOfName(Name) != 0 ? Name : ForceExtension(Name, FilterIndex);
}

void TQvFrame::ConfirmDiscard(std::function<void(bool)> Then) {
  if (!FDoc.HasUnsavedChanges()) {
    Then(true);
    return;
  }
  const QString name = FDoc.Filename().empty() ? tr("Unknown") : Filename();
  switch (AskQuestion(this, tr("Save changes to %1?").arg(name),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes: {
      // The caller goes on only once the save has succeeded; the status
      // bar shows the save with its Cancel meanwhile.
      auto c = std::make_shared<QMetaObject::Connection>();
      *c = connect(this, &TQvFrame::SaveFinished, this, [c, Then](bool Ok) {
        disconnect(*c);
        Then(Ok);
      });
      if (!SaveActn()) {
        disconnect(*c);
        Then(false);
      }
      return;
    }
    case QMessageBox::No:
      Then(true);
      return;
    default:
      Then(false);
      return;
  }
}

void TQvFrame::ConfirmClose(std::function<void(bool)> Then) {
  if (FDoc.Busy() || !CommitEdit()) {
    Then(false);
    return;
  }
  ConfirmDiscard(std::move(Then));
}

bool TQvFrame::OpenFile(const QString& Filename) {
  if (Filename.isEmpty() || FDoc.Busy() || !CommitEdit()) return false;
  struct TState {
    bool Returned = false;
    bool Started = false;
  };
  auto state = std::make_shared<TState>();
  ConfirmDiscard([this, Filename, state](bool Ok) {
    const bool loading = Ok && LoadData(Filename);
    if (!state->Returned) {
      state->Started = loading;
      return;
    }
    // After the save the user asked for: the caller was told a load
    // would come, so a load that does not start still tells its end.
    if (!loading) emit LoadFinished(false);
  });
  if (FDoc.SavingData() && !state->Started) {
    state->Returned = true;
    return true;
  }
  state->Returned = true;
  return state->Started;
}

void TQvFrame::OpenActn() {
  if (FDoc.Busy() || !CommitEdit()) return;
  QFileDialog dlg(this, tr("Open"));
  dlg.setNameFilter(tr("QlikView Files (*.qvd *.qvx)"));
  dlg.setDefaultSuffix(QStringLiteral("qvd"));
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (!FDoc.Filename().empty()) dlg.setDirectory(QFileInfo(Filename()).absolutePath());
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  const QString name = dlg.selectedFiles().constFirst();
  if (OpenElsewhere && OpenElsewhere(name)) return;
  OpenFile(name);
}

void TQvFrame::ReloadActn() {
  if (FDoc.Busy() || FDoc.Filename().empty() || !CommitEdit()) return;
  ConfirmDiscard([this](bool Ok) {
    if (Ok) LoadData(Filename());
  });
}

void TQvFrame::PartialActn() {
  // The button toggled itself; it shows the mode of the table on screen
  // until a load in the new mode has succeeded.
  const bool wanted = Action(TCmd::Partial)->isChecked();
  Action(TCmd::Partial)->setChecked(FDoc.PartialLoad());
  if (FDoc.Busy() || !CommitEdit()) return;
  if (FDoc.Filename().empty()) {
    // Nothing to reload: the mode waits for the next load.
    FDoc.SetPartialLoad(wanted);
    Action(TCmd::Partial)->setChecked(wanted);
    return;
  }
  ConfirmDiscard([this, wanted](bool Ok) {
    if (!Ok) return;
    FDoc.SetPartialLoad(wanted);
    LoadData(Filename());
    if (!FDoc.LoadingData()) FDoc.SetPartialLoad(!wanted);
  });
}

void TQvFrame::SetPartial(bool Down) {
  Action(TCmd::Partial)->setChecked(Down);
  FDoc.SetPartialLoad(Down);
}

bool TQvFrame::Partial() const { return Action(TCmd::Partial)->isChecked(); }

bool TQvFrame::StartSave(const QString& Name, std::function<void(bool)> Then) {
  FDoc.SetMakeBackup(FOptions.Backup);
  if (!FDoc.BeginSave()) return false;
  const std::string name = Name.toStdString();
  FCommands->RunWork([&Doc = FDoc, name] { Doc.WriteFile(name); },
                     [this, Then = std::move(Then)](std::exception_ptr Error) {
                       FDoc.EndSave();
                       SetBusyLook(false);
                       bool ok = !Error;
                       if (Error) {
                         try {
                           std::rethrow_exception(Error);
                         } catch (const ECancelled&) {
                           FPanels[0]->setText(tr("Cancelled"));
                         } catch (const EReadOnlyFile& e) {
                           // The work is still unsaved; another name may take it.
                           vyro::ShowError(this, QString::fromUtf8(e.what()));
                           QMetaObject::invokeMethod(
                               this, [this] { SaveAsActn(); }, Qt::QueuedConnection);
                         } catch (const std::exception& e) {
                           vyro::ShowError(this, QString::fromUtf8(e.what()));
                         }
                       }
                       if (Then) Then(ok);
                       emit SaveFinished(ok);
                     });
  return true;
}

bool TQvFrame::SaveActn() {
  if (FDoc.Busy() || !CommitEdit()) return false;
  if (FDoc.RowsLeftOut() && AskQuestion(this, tr("The file was only partually loaded, continue?"),
                                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  if (FDoc.Filename().empty()) return SaveAsActn();
  return SaveOwnFile();
}

bool TQvFrame::SaveOwnFile() {
  // A scheduled reload may have written the file again since it was read:
  // saving over it would drop that work without a word.
  if (FDoc.FileChangedOnDisk()) {
    const QString name = QFileInfo(Filename()).fileName();
    switch (AskQuestion(
        this, tr("%1 was changed by another program after it was opened. Overwrite it?").arg(name),
        QMessageBox::Yes | QMessageBox::Save | QMessageBox::Cancel,
        {{QMessageBox::Yes, tr("Overwrite")}, {QMessageBox::Save, tr("Save As…")}})) {
      case QMessageBox::Yes:
        break;
      case QMessageBox::Save:
        return SaveAsActn();
      default:
        return false;
    }
  }
  return StartSave(Filename(), [this](bool Ok) {
    if (Ok) CheckFileOnDisk();
  });
}

bool TQvFrame::SaveAsActn() {
  if (FDoc.Busy() || !CommitEdit() || !FDoc.CheckFieldNames()) return false;
  QString start = Filename();
  int filter = FilterOfName(start);
  for (;;) {
    QFileDialog dlg(this, tr("Save As"));
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setNameFilters(SaveFilters());
    dlg.setDefaultSuffix(QStringLiteral("qvd"));
    if (filter > 0) dlg.selectNameFilter(SaveFilters().at(filter - 1));
    if (!start.isEmpty()) dlg.selectFile(start);
    if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
    const QString chosen = dlg.selectedFiles().constFirst();
    filter = static_cast<int>(SaveFilters().indexOf(dlg.selectedNameFilter())) + 1;
    // The dialog asked about the name it confirmed; a name it never saw
    // is asked about here. No goes back to the dialog.
    if (ConfirmSaveAsName(chosen, filter)) return SaveAsTo(chosen, filter);
    start = SaveAsName(chosen, filter);
  }
}

bool TQvFrame::ConfirmSaveAsName(const QString& Chosen, int FilterIndex) {
  const QString name = SaveAsName(Chosen, FilterIndex);
  if (name == Chosen || !QFileInfo::exists(name)) return true;
  return AskQuestion(this, tr("Replace %1?").arg(name), QMessageBox::Yes | QMessageBox::No) ==
         QMessageBox::Yes;
}

bool TQvFrame::SaveAsTo(const QString& Name, int FilterIndex) {
  if (FDoc.Busy() || !CommitEdit() || !FDoc.CheckFieldNames()) return false;
  const QString name = SaveAsName(Name, FilterIndex);
  return StartSave(name, [this, name](bool Ok) {
    if (!Ok) return;
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == u"qvd" || ext == u"qvx") {
      // The document now is the new file, with everything it held: data,
      // history, marks, filter and the place in the grid. Reading it back
      // would lose all but the data.
      FDoc.TakeSavedFile(name.toStdString());
      Action(TCmd::Partial)->setChecked(false);
      FPanels[6]->setText(Q(FDoc.LoadModeText()));
      CheckFileOnDisk();
      UpdateCommands();
      emit FileLoaded(QFileInfo(name).absoluteFilePath());
    }
  });
}

}  // namespace vyro
