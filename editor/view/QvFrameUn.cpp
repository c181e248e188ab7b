#include "QvFrameUn.h"

#include <QApplication>
#include <QDesktopServices>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QShortcut>
#include <QStatusBar>
#include <QThread>
#include <QThreadPool>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <exception>

#include "About.h"
#include "MessageBoxes.h"
#include "QvGrid.h"
#include "QvTableModel.h"

namespace vyro {

namespace {

QString Q(const std::string& s) {
  return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

// The progress bar counts in int; large counts are scaled down together.
void SetBar(QProgressBar* bar, std::int64_t max, std::int64_t pos) {
  while (max > std::numeric_limits<int>::max()) {
    max /= 2;
    pos /= 2;
  }
  // An empty range would turn the bar into a busy indicator.
  if (max <= 0) {
    bar->setRange(0, 1);
    bar->setValue(0);
    return;
  }
  bar->setRange(0, static_cast<int>(max));
  bar->setValue(static_cast<int>(std::clamp<std::int64_t>(pos, 0, std::max<std::int64_t>(max, 0))));
}

}  // namespace

const QStringList& SaveFilters() {
  static const QStringList filters = {QStringLiteral("QlikView QVD File (*.qvd)"),
                                      QStringLiteral("QlikView QVX File (*.qvx)"),
                                      QStringLiteral("Text File (*.txt)"),
                                      QStringLiteral("Excel File (xls) (*.xls)"),
                                      QStringLiteral("Excel File (xlsx) (*.xlsx)"),
                                      QStringLiteral("SQL Insert (*.sql)"),
                                      QStringLiteral("XML File (*.xml)")};
  return filters;
}

QString ForceExtension(const QString& Name, int FilterIndex) {
  static const char* const exts[] = {".qvd", ".qvx", ".txt", ".xls", ".xlsx", ".sql", ".xml"};
  const char* ext = FilterIndex >= 1 && FilterIndex <= 7 ? exts[FilterIndex - 1] : exts[0];
  const QFileInfo fi(Name);
  const QString base = fi.suffix().isEmpty() ? fi.fileName() : fi.completeBaseName();
  const QString folder = Name.left(Name.size() - fi.fileName().size());
  return folder + base + QString::fromLatin1(ext);
}

TQvFrame::TQvFrame(QWidget* Parent) : QWidget(Parent), FDoc(this) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  BuildRibbon();
  FGrid = new TQvGrid(this);
  FGrid->setObjectName(QStringLiteral("DataGrid"));
  FModel = new TQvTableModel(FDoc, this);
  FModel->ErrorParent = this;
  FGrid->SetModel(FModel);
  layout->addWidget(FGrid, 1);
  BuildStatusBar();
  layout->addWidget(FStatus);
  connect(FGrid->selectionModel(), &QItemSelectionModel::currentChanged, this,
          [this] { CurrentCellChanged(); });
  // An edit of the described cell changes its description.
  connect(FModel, &QAbstractItemModel::dataChanged, this, [this] { CurrentCellChanged(); });
  connect(&FWork, &QFutureWatcher<void>::finished, this, [this] {
    // The job's outcome, handed over once the worker has let go of it.
    auto done = std::move(FWorkDone);
    const std::exception_ptr error = std::exchange(FWorkError, nullptr);
    FWorkDone = nullptr;
    if (done) done(error);
  });
  // Statistics passes go to the pool too; the document never waits for
  // them before the first screen.
  FDoc.SetExecutor(
      [](std::function<void()> Job) { QThreadPool::globalInstance()->start(std::move(Job)); });
}

TQvFrame::~TQvFrame() {
  // A worker still reading or writing must let go of the document first.
  FDoc.Cancel();
  FWork.waitForFinished();
}

QTableView* TQvFrame::Grid() const { return FGrid; }

void TQvFrame::BuildRibbon() {
  auto* strip = new QWidget(this);
  strip->setObjectName(QStringLiteral("Ribbon"));
  auto* stripLayout = new QHBoxLayout(strip);
  stripLayout->setContentsMargins(2, 2, 2, 0);
  stripLayout->setSpacing(6);
  auto group = [&](const QString& caption) {
    auto* box = new QWidget(strip);
    auto* v = new QVBoxLayout(box);
    v->setContentsMargins(0, 0, 0, 0);
    v->setSpacing(0);
    auto* bar = new QToolBar(box);
    bar->setToolButtonStyle(Qt::ToolButtonTextOnly);
    v->addWidget(bar);
    auto* label = new QLabel(caption, box);
    label->setAlignment(Qt::AlignCenter);
    label->setStyleSheet(QStringLiteral("color: palette(mid);"));
    v->addWidget(label);
    stripLayout->addWidget(box);
    return bar;
  };
  auto button = [](QToolBar* bar, const QString& text, const QString& hint, const char* name) {
    auto* b = new QToolButton(bar);
    b->setText(text);
    b->setToolTip(hint);
    b->setObjectName(QString::fromLatin1(name));
    b->setAutoRaise(true);
    bar->addWidget(b);
    return b;
  };
  QToolBar* file = group(tr("File"));
  tbOpen = button(file, tr("Open"), tr("Open"), "tbOpen");
  tbSave = button(file, tr("Save"), tr("Save"), "tbSave");
  tbSaveAs = button(file, tr("Save As"), tr("Save As"), "tbSaveAs");
  tbAddTab = button(file, tr("New"), tr("New Tab"), "tbAddTab");
  QToolBar* load = group(tr("Load"));
  tbPartial = button(load, tr("Partial"), tr("Load 1000 Records Only"), "tbPartial");
  tbPartial->setCheckable(true);
  tbReload = button(load, tr("Reload"), tr("Reload Data"), "tbReload");
  QToolBar* help = group(tr("Help"));
  tbAbout = button(help, tr("About"), tr("About"), "tbAbout");
  tbHelp = button(help, tr("Help"), tr("Help"), "tbHelp");
  tbDonate = button(help, tr("Donate"), tr("Donate"), "tbDonate");
  stripLayout->addStretch(1);
  static_cast<QVBoxLayout*>(layout())->addWidget(strip);

  connect(tbOpen, &QToolButton::clicked, this, &TQvFrame::OpenActn);
  connect(tbSave, &QToolButton::clicked, this, [this] { SaveActn(); });
  connect(tbSaveAs, &QToolButton::clicked, this, [this] { SaveAsActn(); });
  auto* ctrlS = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
  ctrlS->setContext(Qt::WidgetWithChildrenShortcut);
  connect(ctrlS, &QShortcut::activated, this, [this] { SaveActn(); });
  connect(tbReload, &QToolButton::clicked, this, &TQvFrame::ReloadActn);
  connect(tbPartial, &QToolButton::clicked, this, &TQvFrame::PartialActn);
  connect(tbAbout, &QToolButton::clicked, this, [this] {
    TAboutFrm about(this);
    about.exec();
  });
  connect(tbHelp, &QToolButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpUrl))); });
  connect(tbDonate, &QToolButton::clicked, this,
          [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kDonateUrl))); });
}

void TQvFrame::BuildStatusBar() {
  FStatus = new QStatusBar(this);
  FStatus->setSizeGripEnabled(false);
  const char* texts[8] = {"Run", "00:00:00", "0", "0", "", "", "Not Loaded", ""};
  const char* hints[8] = {"", "Time Taken", "Records Per Second", "Records Loaded", "", "", "", ""};
  const int widths[8] = {160, 70, 90, 90, 40, 40, 90, 0};
  for (size_t i = 0; i < FPanels.size(); ++i) {
    auto* l = new QLabel(QString::fromLatin1(texts[i]), FStatus);
    l->setObjectName(QStringLiteral("Panel%1").arg(i));
    l->setToolTip(QString::fromLatin1(hints[i]));
    if (widths[i]) l->setMinimumWidth(widths[i]);
    FStatus->addWidget(l, i == 7 ? 1 : 0);
    FPanels[i] = l;
  }
  FProgress = new QProgressBar(FStatus);
  FProgress->setObjectName(QStringLiteral("Panel8"));
  FProgress->setMaximumWidth(200);
  FProgress->setTextVisible(false);
  FProgress->setRange(0, 1);
  FProgress->setValue(0);
  FStatus->addWidget(FProgress);
  FCancel = new QToolButton(FStatus);
  FCancel->setObjectName(QStringLiteral("tbCancel"));
  FCancel->setText(tr("Cancel"));
  FCancel->setToolTip(tr("Stop the running load or save"));
  FCancel->setAutoRaise(true);
  FCancel->setVisible(false);
  FStatus->addWidget(FCancel);
  connect(FCancel, &QToolButton::clicked, this, &TQvFrame::CancelWork);
}

QString TQvFrame::Filename() const { return Q(FDoc.Filename()); }

QString TQvFrame::FileInView() const { return FDoc.LoadingData() ? FLoadingName : Filename(); }

void TQvFrame::ChangeFile(const std::string& FileName) {
  const QString name = Q(FileName);
  OnGui([this, name] { emit FileChanged(name); });
}

template <class F>
void TQvFrame::OnGui(F&& Fn) {
  if (QThread::currentThread() == thread())
    Fn();
  else
    QMetaObject::invokeMethod(this, std::forward<F>(Fn), Qt::QueuedConnection);
}

void TQvFrame::RunWork(std::function<void()> Work, std::function<void(std::exception_ptr)> Done) {
  FWorkDone = std::move(Done);
  FWorkError = nullptr;
  SetBusyLook(true);
  FWork.setFuture(QtConcurrent::run([this, Work = std::move(Work)] {
    try {
      Work();
    } catch (...) {
      FWorkError = std::current_exception();
    }
  }));
}

void TQvFrame::SetBusyLook(bool Busy) {
  FCancel->setVisible(Busy);
  FCancel->setEnabled(Busy);
  for (QToolButton* b : {tbOpen, tbSave, tbSaveAs, tbReload}) b->setEnabled(!Busy);
}

void TQvFrame::CancelWork() {
  if (!FDoc.Busy()) return;
  FDoc.Cancel();
  FCancel->setEnabled(false);
  FPanels[0]->setText(tr("Cancelling..."));
}

void TQvFrame::WaitForWork() {
  // A finished job may start the next one (a Save As reads the new file back).
  while (FWork.isRunning() || FWorkDone) {
    QEventLoop loop;
    connect(&FWork, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit,
            Qt::QueuedConnection);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
  }
}

void TQvFrame::LoadData(const QString& Filename) {
  TQvDocument::TLoadJobPtr job = FDoc.BeginLoad(Filename.toStdString());
  if (!job) return;
  FLoadingName = Filename;
  // The worker owns the job until it is done; then this thread swaps it in.
  auto shared = std::make_shared<TQvDocument::TLoadJobPtr>(std::move(job));
  RunWork([this, shared] { FDoc.RunLoad(**shared); },
          [this, shared, Filename](std::exception_ptr Error) {
            const bool ok = !Error;
            if (ok) FModel->BeginSwap();
            FDoc.FinishLoad(std::move(*shared), Error);
            if (ok) FModel->EndSwap();
            SetBusyLook(false);
            if (ok) {
              // The cell described belongs to the table that went.
              FPanels[7]->clear();
              FPanels[6]->setText(Q(FDoc.LoadModeText()));
              tbPartial->setChecked(FDoc.PartialLoad());
              if (FOptions.AutoFormatGrid) FGrid->resizeColumnsToContents();
              FGrid->setFocus();
              emit FileLoaded(QFileInfo(Filename).absoluteFilePath());
            } else {
              tbPartial->setChecked(FDoc.PartialLoad());
              try {
                std::rethrow_exception(Error);
              } catch (const ECancelled&) {
              } catch (const std::exception& e) {
                vyro::ShowError(this, QString::fromUtf8(e.what()));
              }
            }
            emit LoadFinished(ok);
          });
}

bool TQvFrame::ConfirmDiscard() {
  if (!FDoc.HasUnsavedChanges()) return true;
  const QString name = FDoc.Filename().empty() ? tr("Unknown") : Filename();
  switch (AskQuestion(this, tr("Save changes to %1?").arg(name),
                      QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel)) {
    case QMessageBox::Yes: {
      if (!SaveActn()) return false;
      // The caller goes on only once the save has succeeded.
      QProgressDialog wait(tr("Saving %1").arg(name), tr("Cancel"), 0, 0, this);
      wait.setWindowTitle(tr("Saving"));
      wait.setWindowModality(Qt::WindowModal);
      wait.setMinimumDuration(300);
      bool ok = false;
      bool ended = false;
      QEventLoop loop;
      auto c = connect(this, &TQvFrame::SaveFinished, &loop, [&](bool Ok) {
        ok = Ok;
        ended = true;
        loop.quit();
      });
      connect(&wait, &QProgressDialog::canceled, this, &TQvFrame::CancelWork);
      if (!ended) loop.exec(QEventLoop::ExcludeUserInputEvents);
      disconnect(c);
      return ok;
    }
    case QMessageBox::No:
      return true;
    default:
      return false;
  }
}

bool TQvFrame::ConfirmClose() {
  if (FDoc.Busy()) return false;
  return ConfirmDiscard();
}

void TQvFrame::OpenFile(const QString& Filename) {
  if (Filename.isEmpty() || FDoc.Busy() || !ConfirmDiscard()) return;
  LoadData(Filename);
}

void TQvFrame::OpenActn() {
  if (FDoc.Busy()) return;
  QFileDialog dlg(this, tr("Open"));
  dlg.setNameFilter(tr("QlikView Files (*.qvd *.qvx)"));
  dlg.setDefaultSuffix(QStringLiteral("qvd"));
  dlg.setFileMode(QFileDialog::ExistingFile);
  if (!FDoc.Filename().empty()) dlg.setDirectory(QFileInfo(Filename()).absolutePath());
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return;
  OpenFile(dlg.selectedFiles().constFirst());
}

void TQvFrame::ReloadActn() {
  if (FDoc.Busy() || FDoc.Filename().empty() || !ConfirmDiscard()) return;
  LoadData(Filename());
}

void TQvFrame::PartialActn() {
  // The button toggled itself; it shows the mode of the table on screen
  // until a load in the new mode has succeeded.
  const bool wanted = tbPartial->isChecked();
  tbPartial->setChecked(FDoc.PartialLoad());
  if (FDoc.Busy()) return;
  if (FDoc.Filename().empty()) {
    // Nothing to reload: the mode waits for the next load.
    FDoc.SetPartialLoad(wanted);
    tbPartial->setChecked(wanted);
    return;
  }
  if (!ConfirmDiscard()) return;
  FDoc.SetPartialLoad(wanted);
  LoadData(Filename());
  if (!FDoc.LoadingData()) FDoc.SetPartialLoad(!wanted);
}

void TQvFrame::SetPartial(bool Down) {
  tbPartial->setChecked(Down);
  FDoc.SetPartialLoad(Down);
}

bool TQvFrame::Partial() const { return tbPartial->isChecked(); }

bool TQvFrame::StartSave(const QString& Name, std::function<void(bool)> Then) {
  FDoc.MakeBackup = FOptions.Backup;
  if (!FDoc.BeginSave()) return false;
  const std::string name = Name.toStdString();
  RunWork([this, name] { FDoc.WriteFile(name); },
          [this, Then = std::move(Then)](std::exception_ptr Error) {
            FDoc.EndSave();
            SetBusyLook(false);
            bool ok = !Error;
            if (Error) {
              try {
                std::rethrow_exception(Error);
              } catch (const ECancelled&) {
                FPanels[0]->setText(tr("Cancelled"));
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
  if (FDoc.Busy()) return false;
  if (FDoc.RowsLeftOut() && AskQuestion(this, tr("The file was only partually loaded, continue?"),
                                        QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
    return false;
  if (FDoc.Filename().empty()) return SaveAsActn();
  return StartSave(Filename());
}

bool TQvFrame::SaveAsActn() {
  if (FDoc.Busy() || !FDoc.CheckFieldNames()) return false;
  QFileDialog dlg(this, tr("Save As"));
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  dlg.setNameFilters(SaveFilters());
  dlg.setDefaultSuffix(QStringLiteral("qvd"));
  if (!FDoc.Filename().empty()) dlg.selectFile(Filename());
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return false;
  return SaveAsTo(dlg.selectedFiles().constFirst(),
                  static_cast<int>(SaveFilters().indexOf(dlg.selectedNameFilter())) + 1);
}

bool TQvFrame::SaveAsTo(const QString& Name, int FilterIndex) {
  if (FDoc.Busy() || !FDoc.CheckFieldNames()) return false;
  const QString name = ForceExtension(Name, FilterIndex);
  return StartSave(name, [this, name](bool Ok) {
    if (!Ok) return;
    const QString ext = QFileInfo(name).suffix().toLower();
    if (ext == u"qvd" || ext == u"qvx") {
      // The document now is the new file, read back in full.
      SetPartial(false);
      LoadData(name);
    }
  });
}

void TQvFrame::ShowError(const std::string& Text) {
  const QString t = Q(Text);
  OnGui([this, t] { vyro::ShowError(this, t); });
}

void TQvFrame::SetCurrentColumn(std::int32_t Col) {
  OnGui([this, Col] {
    if (Col < 0 || Col >= FModel->columnCount()) return;
    FGrid->setCurrentIndex(FModel->index(std::max(FGrid->currentIndex().row(), 0), Col));
  });
}

void TQvFrame::CurrentCellChanged() {
  const QModelIndex i = FGrid->currentIndex();
  if (!i.isValid() || FDoc.Busy()) return;
  FPanels[7]->setText(FModel->data(i, Qt::StatusTipRole).toString());
}

void TQvFrame::ShowStep(const std::string& Text) {
  const QString t = Q(Text);
  OnGui([this, t] { FPanels[0]->setText(t); });
}

void TQvFrame::ShowCounters(const TStatusInfo& Info) {
  const QString time = Q(Info.Time), rate = Q(Info.RecSec), records = Q(Info.Records);
  const std::int64_t max = Info.Max, pos = Info.Position;
  OnGui([this, time, rate, records, max, pos] {
    FPanels[1]->setText(time);
    FPanels[2]->setText(rate);
    FPanels[3]->setText(records);
    SetBar(FProgress, max, pos);
  });
}

void TQvFrame::ShowBar(std::int64_t Max, std::int64_t Position) {
  OnGui([this, Max, Position] { SetBar(FProgress, Max, Position); });
}

}  // namespace vyro
